// The fake inference server's "good model" (fake_llama.json key "good_rewrites"): for every
// prompt it answers the good rewrite a careful writer made of the text the prompt asks to
// rewrite, so that a test or benchmark can see what the service does to a rewrite that
// keeps every fact.
//
//   "good_rewrites": "<directory>"    every NN_topic.json of the directory, in the format of
//                                     tests/fixtures/good_rewrites (see rewrite_corpus.h)
//   "good_rewrites": [["source", "rewrite"], ...]   or [{"source": ..., "good": ...}, ...]
//
// The text to rewrite is the user part of the prompt without its rule line, number lock and
// context block (whatever the prompt form: the whole article, one paragraph, a chunk of a
// paragraph, the forced single-paragraph rewrite). Each of its non-blank lines is mapped on
// its own and replaced in place, the line breaks between them kept:
//   - a line that is a source paragraph answers that paragraph's rewrite;
//   - a line that is a run of whole sentences of a source paragraph (a chunk) answers the
//     same sentences of the rewrite (cut after 。！？； both; a rewrite with another number of
//     sentences gives the same share of its length, at sentence ends);
//   - otherwise the source paragraph most similar to the line, when the ratio is at least
//     0.75, answers its rewrite;
//   - a line that maps to nothing is echoed as it is.
// Both sides are compared as the prompt's input cleanup leaves them (full-width dot and middle
// dot read as ".", long English runs squeezed), with all white space removed.
//
// Below the model, what the tests and benchmarks expect a road to make of its answers: the
// good rewrite after the road's intended steps, the Latin tokens a paragraph must keep, and
// the characters by which two texts differ.
#pragma once

#include <algorithm>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "cleanup/cleanup.h"
#include "common/files.h"
#include "common/latin_tokens.h"
#include "common/similarity.h"
#include "common/text.h"
#include "numbers/numbers.h"
#include "pipeline/pipeline.h"

namespace fakes {

using zerafin::u32;
using zerafin::u32v;

namespace good_detail {

// Sentences of a paragraph: cut right after each 。！？；, blank pieces dropped, a piece of
// closing marks only (the ” after a 。) joined to the one before it.
inline std::vector<u32> sentences(u32v para) {
  std::vector<u32> out;
  u32 cur;
  for (char32_t c : para) {
    cur += c;
    if (u32v(U"。！？；").find(c) != u32v::npos) {
      out.push_back(std::move(cur));
      cur.clear();
    }
  }
  if (!cur.empty()) out.push_back(std::move(cur));
  std::vector<u32> merged;
  for (u32& s : out) {
    if (zerafin::strip(s).empty()) {
      if (!merged.empty()) merged.back() += s;
      continue;
    }
    if (!merged.empty() && zerafin::strip(s, U" 　”’」』）)】").empty()) {
      merged.back() += s;
      continue;
    }
    merged.push_back(std::move(s));
  }
  return merged;
}

// The text as compared: the prompt's input cleanup, then every white-space character removed.
inline u32 norm(u32v text) {
  u32 out;
  for (char32_t c : zerafin::pipeline::preprocess_input(text))
    if (!zerafin::is_space(c)) out += c;
  return out;
}

struct Entry {
  u32 source, good;
  std::vector<u32> src_sents, good_sents;
  u32 norm_source;          // the normalised sentences, concatenated
  std::vector<size_t> cum;  // cum[i]: offset of sentence i in norm_source; cum.back() its length
};

inline Entry make_entry(u32 source, u32 good) {
  Entry e;
  e.source = std::move(source);
  e.good = std::move(good);
  e.src_sents = sentences(e.source);
  e.good_sents = sentences(e.good);
  e.cum.push_back(0);
  for (const u32& s : e.src_sents) {
    e.norm_source += norm(s);
    e.cum.push_back(e.norm_source.size());
  }
  return e;
}

// Sentences first..last (inclusive) of the rewrite for sentences first..last of the source.
inline u32 same_sentences(const Entry& e, size_t first, size_t last) {
  const size_t n = e.src_sents.size(), m = e.good_sents.size();
  size_t a = first, b = last + 1;
  if (m != n) {
    // Another sentence count: the same share of the rewrite, rounded to its sentences.
    a = (first * m + n / 2) / n;
    b = ((last + 1) * m + n / 2) / n;
    if (b <= a) b = std::min(m, a + 1);
  }
  u32 out;
  for (size_t i = a; i < b && i < m; ++i) out += e.good_sents[i];
  return zerafin::strip(out);
}

}  // namespace good_detail

// A loaded corpus: source paragraphs with their good rewrites.
struct GoodCorpus {
  std::vector<good_detail::Entry> entries;
  std::unordered_map<u32, size_t> by_norm;  // normalised source paragraph -> entry

  void add(const std::string& source, const std::string& good) {
    good_detail::Entry e =
        good_detail::make_entry(zerafin::strip(zerafin::from_utf8(source)), zerafin::strip(zerafin::from_utf8(good)));
    if (e.norm_source.empty()) return;
    by_norm.emplace(e.norm_source, entries.size());
    entries.push_back(std::move(e));
  }
};

// The corpus a "good_rewrites" value names (a directory or a list of pairs); empty when it
// names nothing readable.
inline GoodCorpus load_good_corpus(const nlohmann::ordered_json& value) {
  GoodCorpus c;
  if (value.is_string()) {
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    for (const auto& f : std::filesystem::directory_iterator(value.get<std::string>(), ec))
      if (f.is_regular_file() && f.path().extension() == ".json") files.push_back(f.path());
    std::sort(files.begin(), files.end());
    for (const auto& f : files) {
      const nlohmann::json j = nlohmann::json::parse(zerafin::read_file(f.string()).value_or(""), nullptr, false);
      if (!j.is_object() || !j.contains("paragraphs") || !j["paragraphs"].is_array()) continue;
      for (const auto& p : j["paragraphs"])
        if (p.is_object() && p.value("source", "") != "" && p.value("good", "") != "")
          c.add(p["source"].get<std::string>(), p["good"].get<std::string>());
    }
  } else if (value.is_array()) {
    for (const auto& p : value) {
      if (p.is_array() && p.size() == 2 && p[0].is_string() && p[1].is_string())
        c.add(p[0].get<std::string>(), p[1].get<std::string>());
      else if (p.is_object() && p.value("source", "") != "" && p.value("good", "") != "")
        c.add(p["source"].get<std::string>(), p["good"].get<std::string>());
    }
  }
  return c;
}

// The corpus of a config value, loaded once per distinct value.
inline std::shared_ptr<const GoodCorpus> good_corpus_for(const nlohmann::ordered_json& value) {
  static std::mutex mu;
  static std::string key;
  static std::shared_ptr<const GoodCorpus> cached;
  const std::string k = value.dump();
  std::lock_guard<std::mutex> lk(mu);
  if (!cached || k != key) {
    cached = std::make_shared<const GoodCorpus>(load_good_corpus(value));
    key = k;
  }
  return cached;
}

// The rewrite of one line of the text to rewrite, or nullopt when it maps to no paragraph.
inline std::optional<u32> good_line(const GoodCorpus& c, u32v line) {
  const u32 n = good_detail::norm(line);
  if (n.empty()) return std::nullopt;
  if (auto it = c.by_norm.find(n); it != c.by_norm.end()) return c.entries[it->second].good;
  // A chunk: a run of sentences of one source paragraph.
  if (n.size() >= 4) {
    for (const auto& e : c.entries) {
      const long at = zerafin::find(e.norm_source, n);
      if (at < 0) continue;
      const size_t start = static_cast<size_t>(at), end = start + n.size();
      size_t first = 0, last = 0;
      while (first + 1 < e.src_sents.size() && e.cum[first + 1] <= start) ++first;
      last = first;
      while (last + 1 < e.src_sents.size() && e.cum[last + 1] < end) ++last;
      return good_detail::same_sentences(e, first, last);
    }
  }
  double best = 0.75;
  const good_detail::Entry* pick = nullptr;
  for (const auto& e : c.entries) {
    zerafin::SequenceMatcher m(n, e.norm_source);
    if (m.real_quick_ratio() < best || m.quick_ratio() < best) continue;
    const double r = m.ratio();
    if (r >= best) {
      best = r;
      pick = &e;
    }
  }
  if (pick) return pick->good;
  return std::nullopt;
}

struct GoodReply {
  std::string text;
  std::vector<std::string> unmapped;  // the lines echoed because they map to nothing
};

// The good model's answer to the text to rewrite `text` (see the header comment).
inline GoodReply good_model_reply(const GoodCorpus& c, u32v text) {
  GoodReply r;
  u32 out;
  size_t i = 0;
  while (i <= text.size()) {
    size_t j = i;
    while (j < text.size() && text[j] != U'\n') ++j;
    const u32v line = text.substr(i, j - i);
    if (!zerafin::strip(line).empty()) {
      if (std::optional<u32> g = good_line(c, line)) {
        out += *g;
      } else {
        out += line;
        r.unmapped.push_back(zerafin::to_utf8(line));
      }
    } else {
      out += line;
    }
    if (j < text.size()) out += U'\n';
    i = j + 1;
  }
  r.text = zerafin::to_utf8(out);
  return r;
}

// ---- what a road should make of a good rewrite ----

// The Latin tokens of a text (common/latin_tokens.h), each once, in order.
inline std::vector<u32> latin_tokens(u32v text) {
  std::vector<u32> out;
  for (const u32& t : zerafin::latin_tokens(text))
    if (std::find(out.begin(), out.end(), t) == out.end()) out.push_back(t);
  return out;
}

// The punctuation normalisation of the final chain as it is meant to work: the Latin tokens of
// the text stand aside while it runs, so a URL, a path or C++ keeps its marks.
inline u32 normalise_punctuation(u32v text) {
  return zerafin::with_latin_tokens_kept(text, [](u32v t) { return zerafin::cleanup::clean_english_punctuation(t); });
}

// What a road should answer for a source paragraph whose model answer is the good rewrite
// `good`: in paragraph mode a heading, summary line or short single sentence passes through as
// its source; otherwise the rewrite in the output number form where the road uses it
// (`mix_numbers`: the streamed paragraph road, and the synchronous one when it reviews), with
// the leader-word fix against its source, the punctuation normalisation, the final chain's
// thinning of full stops in long lines and its percentages in Arabic form.
inline u32 expected_after_intended_steps(u32v source, u32v good, bool paragraph_mode, bool mix_numbers) {
  if (paragraph_mode && zerafin::pipeline::passes_through(source)) return u32(source);
  u32 t(good);
  if (mix_numbers) t = zerafin::numbers::mix_cn_numbers(t);
  t = zerafin::cleanup::fix_leader_words(t, source);
  t = zerafin::cleanup::reduce_ai_stage4_visual(normalise_punctuation(t));
  return zerafin::numbers::cn_percent_to_arabic(t);
}

// Characters of a and of b outside their matching blocks (junk rule off): an added and a lost
// sentence count alike.
inline size_t differing_chars(u32v a, u32v b) {
  size_t same = 0;
  for (const auto& m : zerafin::matching_blocks(a, b, false)) same += static_cast<size_t>(m.size);
  return a.size() + b.size() - 2 * same;
}

// `expected` with the differences of `output` marked: [-expected-|+output+], [-lost-], [+added+].
inline std::string marked_difference(u32v expected, u32v output) {
  u32 out;
  for (const auto& op : zerafin::opcodes(expected, output, false)) {
    const u32 a(expected.substr(op.i1, op.i2 - op.i1)), b(output.substr(op.j1, op.j2 - op.j1));
    switch (op.tag) {
      case zerafin::OpTag::Equal: out += a; break;
      case zerafin::OpTag::Replace: out += U"[-" + a + U"-|+" + b + U"+]"; break;
      case zerafin::OpTag::Delete: out += U"[-" + a + U"-]"; break;
      case zerafin::OpTag::Insert: out += U"[+" + b + U"+]"; break;
    }
  }
  return zerafin::to_utf8(out);
}

}  // namespace fakes
