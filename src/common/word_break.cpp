// Word boundaries through ICU's dictionary-based break iterator, mapped to code points.
#include "common/word_break.h"

#include <algorithm>
#include <memory>

#include <unicode/brkiter.h>
#include <unicode/unistr.h>

namespace zerafin {

namespace {

// One iterator per thread: an ICU break iterator must not be shared between threads, and
// cloning the prototype is much cheaper than building it from the rules each time.
icu::BreakIterator* thread_iterator() {
  static const std::unique_ptr<icu::BreakIterator> prototype = [] {
    UErrorCode st = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> bi(icu::BreakIterator::createWordInstance(icu::Locale("zh"), st));
    if (U_FAILURE(st)) bi.reset();
    return bi;
  }();
  thread_local std::unique_ptr<icu::BreakIterator> mine(prototype ? prototype->clone() : nullptr);
  return mine.get();
}

}  // namespace

std::vector<size_t> word_boundaries(u32v text) {
  std::vector<size_t> out{0};
  if (text.empty()) return out;
  icu::BreakIterator* bi = thread_iterator();
  // UTF-16 offsets back to code points.
  icu::UnicodeString u;
  std::vector<size_t> cp_of;  // UTF-16 index -> code point index
  cp_of.reserve(text.size() * 2 + 1);
  for (size_t i = 0; i < text.size(); ++i) {
    const char32_t c = text[i] > 0x10FFFF ? U'\uFFFD' : text[i];
    u.append(static_cast<UChar32>(c));
    cp_of.resize(static_cast<size_t>(u.length()), i);
  }
  cp_of.push_back(text.size());
  if (!bi) {
    // Without the iterator every character is a word of its own.
    for (size_t i = 1; i <= text.size(); ++i) out.push_back(i);
    return out;
  }
  bi->setText(u);
  bi->first();
  for (int32_t q = bi->next(); q != icu::BreakIterator::DONE; q = bi->next()) {
    const size_t cp = cp_of[std::min(static_cast<size_t>(q), cp_of.size() - 1)];
    if (cp > out.back()) out.push_back(cp);
  }
  if (out.back() != text.size()) out.push_back(text.size());
  return out;
}

std::vector<WordSpan> word_spans(u32v text) {
  const std::vector<size_t> b = word_boundaries(text);
  std::vector<WordSpan> out;
  out.reserve(b.size());
  for (size_t i = 1; i < b.size(); ++i) out.push_back({b[i - 1], b[i]});
  return out;
}

size_t word_at(const std::vector<WordSpan>& spans, size_t pos) {
  auto it = std::upper_bound(spans.begin(), spans.end(), pos,
                             [](size_t p, const WordSpan& w) { return p < w.end; });
  if (it == spans.end()) return spans.empty() ? 0 : spans.size() - 1;
  return static_cast<size_t>(it - spans.begin());
}

}  // namespace zerafin
