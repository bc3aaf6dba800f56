// The whole-article paragraph repairs on long articles of many paragraphs: the time of
// _fix_paragraph_order, _repair_missing_paragraphs and _fix_verbatim_paragraphs, each on a
// rewrite of the article that needs it (two paragraphs swapped; one paragraph left out; the
// last paragraphs copied), the model answered at once by a stand-in; and for comparison one
// similarity ratio of the whole article against its rewrite.
//
//   build/bench/bench_paragraph_repairs [kilobytes...]   (default 8 64 256)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "common/similarity.h"
#include "common/text.h"
#include "pipeline/generation.h"
#include "pipeline/pipeline.h"

namespace {

using zerafin::u32;
using Clock = std::chrono::steady_clock;

// Paragraphs of 60 to 160 ideographs in sentences, from a vocabulary of 3,000 characters,
// until the article holds `bytes` bytes of UTF-8.
std::vector<u32> article(size_t bytes, std::mt19937& rng) {
  std::uniform_int_distribution<int> ch(0x4E00, 0x4E00 + 3000), len(60, 160), sent(12, 30);
  std::vector<u32> paras;
  size_t total = 0;
  while (total < bytes) {
    u32 p;
    const int n = len(rng);
    int next_mark = sent(rng);
    for (int i = 0; i < n; ++i) {
      p.push_back(static_cast<char32_t>(ch(rng)));
      if (--next_mark == 0) {
        p += (i + 1 < n) ? U"，" : U"。";
        next_mark = sent(rng);
      }
    }
    if (p.back() != U'。') p += U"。";
    total += zerafin::to_utf8(p).size() + 2;
    paras.push_back(std::move(p));
  }
  return paras;
}

// A rewrite of one paragraph: about a third of its characters replaced.
u32 rewrite(const u32& p, std::mt19937& rng) {
  std::uniform_int_distribution<int> ch(0x4E00 + 3001, 0x4E00 + 6000), coin(0, 2);
  u32 out = p;
  for (char32_t& c : out)
    if (c >= 0x4E00 && coin(rng) == 0) c = static_cast<char32_t>(ch(rng));
  return out;
}

double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

}  // namespace

int main(int argc, char** argv) {
  std::vector<size_t> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(static_cast<size_t>(std::atol(argv[i])));
  if (sizes.empty()) sizes = {8, 64, 256};
  zerafin::pipeline::set_thread_generator(
      [](zerafin::u32v, const zerafin::engine::GenerateOptions&) { return u32(U"重新生成的一段。"); });

  std::printf("%8s %8s %12s %12s %12s %14s\n", "KB", "paras", "order ms", "missing ms", "verbatim ms", "article ratio");
  for (size_t kb : sizes) {
    std::mt19937 rng(20261226);
    const std::vector<u32> src = article(kb * 1024, rng);
    std::vector<u32> out;
    for (const u32& p : src) out.push_back(rewrite(p, rng));
    const u32 source = zerafin::join(src, U"\n\n");

    std::vector<u32> swapped = out;
    std::swap(swapped[1], swapped[swapped.size() / 2]);
    std::vector<u32> dropped = out;
    dropped.erase(dropped.begin() + static_cast<long>(dropped.size() / 2));
    std::vector<u32> copied = out;
    for (size_t i = copied.size() - 3; i < copied.size(); ++i) copied[i] = src[i];

    auto t0 = Clock::now();
    const u32 a = zerafin::pipeline::_fix_paragraph_order(source, zerafin::join(swapped, U"\n\n"));
    const double order_ms = ms_since(t0);
    t0 = Clock::now();
    const u32 b = zerafin::pipeline::_repair_missing_paragraphs(source, zerafin::join(dropped, U"\n\n"), 2);
    const double missing_ms = ms_since(t0);
    t0 = Clock::now();
    const u32 c = zerafin::pipeline::_fix_verbatim_paragraphs(source, zerafin::join(copied, U"\n\n"), 2);
    const double verbatim_ms = ms_since(t0);
    // For comparison: one similarity ratio of the whole article against its rewrite, as the
    // road's acceptance test and variation check take it.
    t0 = Clock::now();
    const double whole = zerafin::similarity_ratio(source, zerafin::join(out, U"\n\n"));
    const double ratio_ms = ms_since(t0);
    // The repaired texts, so the work is not optimised away and a broken repair shows.
    const bool ok = a == zerafin::join(out, U"\n\n") && zerafin::block_list(b).size() == src.size() &&
                    zerafin::block_list(c).size() == src.size();
    std::printf("%8zu %8zu %12.1f %12.1f %12.1f %11.1f ms%s\n", kb, src.size(), order_ms, missing_ms, verbatim_ms,
                ratio_ms, ok && whole > 0 ? "" : "  (unexpected result)");
  }
  return 0;
}
