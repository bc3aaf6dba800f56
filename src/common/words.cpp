// The word dictionary and the cut of a text into words.
#include "common/words.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include <unicode/brkiter.h>
#include <unicode/unistr.h>

#include "common/files.h"
#include "common/log.h"
#include "common/words_internal.h"

namespace zerafin {

// Loads a frequency-tagged word list into a hash table and uses it to split runs of ideographs,
// with ICU stepping in when no words were loaded. Loading decodes the lines into one character
// buffer, then builds a table whose entries point into that buffer by offset. Cutting walks the
// text once, sending ideographs to the dictionary or ICU path and handling Latin runs and single
// symbols itself. The words come out in text order and without gaps, and the boundary and position
// lookups at the end rely on that order for binary search.
const char* const WORD_DICT_PATH = "/usr/lib/python3/dist-packages/jieba/dict.txt";

namespace {

// Longest key in code points; the loader drops longer words, so lookups and the cut need not try
// beyond it.
constexpr size_t kMaxWordLen = 16;

uint64_t hash_chars(const char32_t* p, size_t n) {
  uint64_t h = 1469598103934665603ull;
  for (size_t i = 0; i < n; ++i) {
    h ^= static_cast<uint64_t>(p[i]);
    h *= 1099511628211ull;
  }
  // Mixing in the length varies the start slot for keys of different size. The hash only picks
  // where probing begins; equality is settled by comparing length and characters.
  return h ^ (n * 0x9E3779B97F4A7C15ull);
}

WordTag parse_tag(std::string_view t) {
  if (t.empty()) return WordTag::Other;
  // Full tags are tested before the first-letter switch, which would otherwise turn "nr" or "ns"
  // into a plain Noun. A tag such as "ng" falls through to that switch.
  if (t == "nr" || t == "nrt" || t == "nrfg") return WordTag::Person;
  if (t == "ns") return WordTag::Place;
  if (t == "nt") return WordTag::Org;
  if (t == "nz") return WordTag::Proper;
  if (t == "j") return WordTag::Abbrev;
  if (t == "vn" || t == "an") return WordTag::Noun;  // verbal and adjectival nouns
  switch (t[0]) {
    case 'n': return WordTag::Noun;
    case 'v': return WordTag::Verb;
    case 'a': return WordTag::Adj;
    case 'd': return WordTag::Adverb;
    case 'r': return WordTag::Pronoun;
    case 'm': return WordTag::Numeral;
    case 'q': return WordTag::Measure;
    case 'p': return WordTag::Prep;
    case 'c': return WordTag::Conj;
    case 'u':
    case 'y':
    case 'e':
    case 'o': return WordTag::Particle;
    case 'f':
    case 's': return WordTag::Place_word;
    case 't': return WordTag::Time;
    default: return WordTag::Other;
  }
}

}  // namespace

// Open addressing over (offset, length) keys into one character buffer. Every prefix of a
// word is an entry too (frequency 0), so the cut can stop extending a word as soon as no
// dictionary word starts with the characters seen.
const WordDict::Entry* WordDict::find(const char32_t* p, size_t n) const {
  if (table.empty() || n == 0 || n > kMaxWordLen) return nullptr;
  const size_t mask = table.size() - 1;
  // Linear probing wraps with the mask, which needs a power-of-two table, and ends only at a match
  // or an empty slot, so one slot must stay free.
  for (size_t i = hash_chars(p, n) & mask;; i = (i + 1) & mask) {
    const Entry& e = table[i];
    if (e.len == 0) return nullptr;
    if (e.len == n && std::memcmp(&chars[e.off], p, n * sizeof(char32_t)) == 0) return &e;
  }
}

// Returns the existing entry untouched when the key is present, so adding a prefix that is already
// a word keeps its frequency and tag. The key's characters must already be in the buffer.
WordDict::Entry* WordDict::insert(uint32_t off, size_t n) {
  const size_t mask = table.size() - 1;
  const char32_t* p = &chars[off];
  for (size_t i = hash_chars(p, n) & mask;; i = (i + 1) & mask) {
    Entry& e = table[i];
    if (e.len == 0) {
      e.off = off;
      e.len = static_cast<uint8_t>(n);
      ++used;
      return &e;
    }
    if (e.len == n && std::memcmp(&chars[e.off], p, n * sizeof(char32_t)) == 0) return &e;
  }
}

void WordDict::grow() {
  std::vector<Entry> old(table.size() * 2);
  // After the swap the old entries are reinserted, because a larger mask changes their slots.
  // Pointers to entries from before the call no longer hold; buffer offsets do.
  old.swap(table);
  used = 0;
  for (const Entry& e : old) {
    if (!e.len) continue;
    Entry* n = insert(e.off, e.len);
    n->tag = e.tag;
    n->freq = e.freq;
  }
}

std::shared_ptr<const WordDict> load_word_dict(const std::string& path) {
  auto d = std::make_shared<WordDict>();
  const auto raw = read_file(path);
  if (!raw || raw->empty()) return d;
  const std::string& s = *raw;

  // First pass: decode the words into one buffer.
  struct Line {
    uint32_t off;
    uint8_t len;
    uint32_t freq;
    WordTag tag;
  };
  std::vector<Line> lines;
  lines.reserve(400000);
  d->chars.reserve(s.size() / 2);
  size_t pos = 0;
  while (pos < s.size()) {
    size_t eol = s.find('\n', pos);
    if (eol == std::string::npos) eol = s.size();
    std::string_view line(s.data() + pos, eol - pos);
    pos = eol + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const size_t sp1 = line.find(' ');
    if (sp1 == 0 || line.empty()) continue;
    // A line without a space is taken whole as the word, with frequency 1 and tag Other.
    const std::string_view word = line.substr(0, sp1);
    uint32_t freq = 1;
    WordTag tag = WordTag::Other;
    if (sp1 != std::string_view::npos) {
      std::string_view rest = line.substr(sp1 + 1);
      const size_t sp2 = rest.find(' ');
      const std::string_view f = rest.substr(0, sp2);
      uint64_t v = 0;
      // Capping at 2^31 after every digit keeps the product within 64 bits and the result within
      // 32, however long the number.
      for (char c : f)
        if (c >= '0' && c <= '9') v = std::min<uint64_t>(v * 10 + static_cast<uint64_t>(c - '0'), 1u << 31);
      // At least 1, since frequency 0 marks an entry that is only a prefix.
      freq = static_cast<uint32_t>(std::max<uint64_t>(v, 1));
      if (sp2 != std::string_view::npos) tag = parse_tag(rest.substr(sp2 + 1));
    }
    const u32 w = from_utf8(word);
    // Length 0 must not get in either, because it marks an empty slot.
    if (w.empty() || w.size() > kMaxWordLen) continue;
    lines.push_back({static_cast<uint32_t>(d->chars.size()), static_cast<uint8_t>(w.size()), freq, tag});
    d->chars.insert(d->chars.end(), w.begin(), w.end());
  }
  if (lines.empty()) return d;

  // Rounds up to a power of two at least twice the line count: 5 lines give 16 slots.
  size_t cap = 1;
  while (cap < lines.size() * 2) cap <<= 1;
  d->table.assign(cap, WordDict::Entry{});
  int64_t total = 0;
  for (const Line& l : lines) {
    // Growth has to come before the inserts, as it would invalidate the entry pointer used below.
    if ((d->used + l.len) * 4 > d->table.size() * 3) d->grow();
    for (size_t k = 1; k < l.len; ++k) d->insert(l.off, k);  // prefixes
    WordDict::Entry* e = d->insert(l.off, l.len);
    // A repeated line counts once; its last frequency wins.
    total += static_cast<int64_t>(l.freq) - static_cast<int64_t>(e->freq);
    e->freq = l.freq;
    e->tag = l.tag;
  }
  d->log_total = std::log(static_cast<double>(std::max<int64_t>(total, 1)));
  return d;
}

const WordDict& shared_word_dict() {
  // Built once, on first use, and shared afterwards; a failed load is kept too, so the message is
  // logged once and the file is not retried.
  static const std::shared_ptr<const WordDict> d = [] {
    std::shared_ptr<const WordDict> w = load_word_dict(WORD_DICT_PATH);
    if (!has_words(*w)) log_print("[words] 未找到分词词典", WORD_DICT_PATH, "，改用ICU分词，人名地名只按字形识别");
    return w;
  }();
  return *d;
}

bool has_words(const WordDict& d) { return d.used > 0; }

uint32_t word_freq(u32v word, const WordDict& d) {
  const WordDict::Entry* e = d.find(word.data(), word.size());
  return e ? e->freq : 0;
}

WordTag word_tag(u32v word, const WordDict& d) {
  const WordDict::Entry* e = d.find(word.data(), word.size());
  // A bare prefix reports None, like an absent word, instead of the tag held in its entry.
  return e && e->freq ? e->tag : WordTag::None;
}

bool is_dict_word(u32v word, const WordDict& d) { return word_freq(word, d) > 0; }

namespace {

bool latin_run_char(char32_t c) { return is_ascii_alnum(c); }

// ICU's dictionary-based word break over a run of ideographs (the fallback without the file).
void icu_cut(u32v text, size_t base, std::vector<Word>& out) {
  static const std::unique_ptr<icu::BreakIterator> prototype = [] {
    UErrorCode st = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> bi(icu::BreakIterator::createWordInstance(icu::Locale("zh"), st));
    if (U_FAILURE(st)) bi.reset();
    return bi;
  }();
  // Each thread clones its own iterator, because setting the text and stepping change its state.
  thread_local std::unique_ptr<icu::BreakIterator> bi(prototype ? prototype->clone() : nullptr);
  if (!bi) {
    for (size_t i = 0; i < text.size(); ++i) out.push_back({base + i, base + i + 1});
    return;
  }
  icu::UnicodeString u;
  std::vector<size_t> cp_of;  // UTF-16 index -> code point index
  for (size_t i = 0; i < text.size(); ++i) {
    u.append(static_cast<UChar32>(text[i]));
    // Fills every UTF-16 unit just appended with the current index. One basic character followed
    // by one needing a surrogate pair gives 0, 1, 1, and the push below adds the end, 2.
    cp_of.resize(static_cast<size_t>(u.length()), i);
  }
  cp_of.push_back(text.size());
  bi->setText(u);
  size_t prev = 0;
  bi->first();
  for (int32_t q = bi->next(); q != icu::BreakIterator::DONE; q = bi->next()) {
    const size_t cp = cp_of[std::min(static_cast<size_t>(q), cp_of.size() - 1)];
    if (cp > prev) {
      out.push_back({base + prev, base + cp});
      prev = cp;
    }
  }
  if (prev < text.size()) out.push_back({base + prev, base + text.size()});
}

// The most probable route through the dictionary words of a run of ideographs: every
// character may stand alone (as a word of frequency 1 when the dictionary lacks it).
void dict_cut(u32v text, size_t base, const WordDict& d, std::vector<Word>& out) {
  const size_t n = text.size();
  std::vector<double> best(n + 1, 0.0);
  std::vector<size_t> next(n + 1, n);
  std::vector<const WordDict::Entry*> entry(n + 1, nullptr);
  // Runs right to left so that best[j], the score of the rest of the run, is final before any word
  // ending at j uses it.
  for (size_t i = n; i-- > 0;) {
    const WordDict::Entry* one = d.find(&text[i], 1);
    const double f1 = one && one->freq ? one->freq : 1.0;
    // Logarithms turn the product of word probabilities into a sum. With a total of 1000, two
    // characters of frequency 10 score log(0.0001), so a two-character word of frequency 1, at
    // log(0.001), beats them.
    best[i] = std::log(f1) - d.log_total + best[i + 1];
    next[i] = i + 1;
    entry[i] = one && one->freq ? one : nullptr;
    for (size_t j = i + 2; j <= n && j - i <= kMaxWordLen; ++j) {
      const WordDict::Entry* e = d.find(&text[i], j - i);
      if (!e) break;  // no word starts with these characters
      // A prefix is no word itself, but a longer one may still follow.
      if (!e->freq) continue;
      const double score = std::log(static_cast<double>(e->freq)) - d.log_total + best[j];
      // Ties go to the longer word, as jieba's route does.
      if (score >= best[i]) {
        best[i] = score;
        next[i] = j;
        entry[i] = e;
      }
    }
  }
  for (size_t i = 0; i < n; i = next[i]) {
    Word w{base + i, base + next[i]};
    // Without an entry, the character keeps Word's default tag and frequency.
    if (entry[i]) {
      w.tag = entry[i]->tag;
      w.freq = entry[i]->freq;
    }
    out.push_back(w);
  }
}

}  // namespace

std::vector<Word> cut_words(u32v text, const WordDict& d) {
  std::vector<Word> out;
  out.reserve(text.size());
  const bool dict = has_words(d);
  size_t i = 0;
  while (i < text.size()) {
    const char32_t c = text[i];
    if (is_cjk(c)) {
      size_t j = i;
      while (j < text.size() && is_cjk(text[j])) ++j;
      if (dict)
        dict_cut(text.substr(i, j - i), i, d, out);
      else
        icu_cut(text.substr(i, j - i), i, out);
      i = j;
    } else if (latin_run_char(c)) {
      size_t j = i + 1;
      // A dot, hyphen or plus joins the run only when a Latin letter or digit follows: "3.14"
      // stays whole, while "c++" becomes "c", "+", "+".
      while (j < text.size() && (latin_run_char(text[j]) || ((text[j] == U'.' || text[j] == U'-' || text[j] == U'+') &&
                                                             j + 1 < text.size() && latin_run_char(text[j + 1]))))
        ++j;
      out.push_back({i, j, WordTag::Other, 0});
      i = j;
    } else {
      out.push_back({i, i + 1, WordTag::Other, 0});
      ++i;
    }
  }
  return out;
}

std::vector<size_t> word_bounds(u32v text, const WordDict& d) {
  // Starts with 0 and adds each word's end, so words 0-2 and 2-3 give 0, 2, 3; empty text gives
  // just 0.
  std::vector<size_t> b{0};
  for (const Word& w : cut_words(text, d))
    if (w.end > b.back()) b.push_back(w.end);
  return b;
}

size_t word_at(const std::vector<Word>& words, size_t pos) {
  // Finds the first word ending after pos: with words 0-2 and 2-3, position 2 belongs to the
  // second. Positions past the end get the last word; an empty list gives 0, which is not a valid
  // index there.
  auto it = std::upper_bound(words.begin(), words.end(), pos, [](size_t p, const Word& w) { return p < w.end; });
  if (it == words.end()) return words.empty() ? 0 : words.size() - 1;
  return static_cast<size_t>(it - words.begin());
}

// Needs sorted bounds. The range may span several words: with 0, 2, 3, the range 0-3 passes and
// 1-3 does not.
bool on_bounds(const std::vector<size_t>& bounds, size_t begin, size_t end) {
  return std::binary_search(bounds.begin(), bounds.end(), begin) &&
         std::binary_search(bounds.begin(), bounds.end(), end);
}

}  // namespace zerafin
