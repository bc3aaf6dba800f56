// Time of the final post-processing chain and of the whole-article checks on the committed
// 5,000-character, 12-paragraph article: median of many calls, per call.
//
//   build/bench/bench_final_chain [runs]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "checks/checks.h"
#include "cleanup/cleanup.h"
#include "common/files.h"
#include "common/text.h"
#include "numbers/numbers.h"

namespace {

using namespace zerafin;

volatile size_t g_sink = 0;

// Median wall time of one call, in microseconds.
double median_us(int runs, const std::function<size_t()>& fn) {
  for (int i = 0; i < 3; ++i) g_sink = g_sink + fn();  // warm-up: tables and JIT built
  std::vector<double> t;
  t.reserve(runs);
  for (int i = 0; i < runs; ++i) {
    const auto a = std::chrono::steady_clock::now();
    g_sink = g_sink + fn();
    const auto b = std::chrono::steady_clock::now();
    t.push_back(std::chrono::duration<double, std::micro>(b - a).count());
  }
  std::nth_element(t.begin(), t.begin() + t.size() / 2, t.end());
  return t[t.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
  const std::string path = std::string(ZERAFIN_SOURCE_DIR) + "/tests/fixtures/article_5000.txt";
  auto raw = read_file(path);
  if (!raw) {
    std::fprintf(stderr, "cannot read %s\n", path.c_str());
    return 1;
  }
  const u32 article = from_utf8(*raw);
  // A rewrite-like text: the model-free variation of the article.
  const u32 rewrite = cleanup::_light_postprocess(article, article);
  const u32 finished = cleanup::reduce_ai_post_process(rewrite);

  std::printf("article: %zu characters, %zu paragraphs; %d runs per figure, median per call\n", article.size(),
              block_list(article).size(), runs);
  std::printf("reduce_ai_post_process   %10.1f us\n",
              median_us(runs, [&] { return cleanup::reduce_ai_post_process(rewrite).size(); }));
  // The chain's larger steps on their own.
  std::printf("  reduce_ai_hard_replace %10.1f us\n",
              median_us(runs, [&] { return cleanup::reduce_ai_hard_replace(rewrite).size(); }));
  std::printf("  clean_english_punct.   %10.1f us\n",
              median_us(runs, [&] { return cleanup::clean_english_punctuation(rewrite).size(); }));
  std::printf("  strip_echo_blocks      %10.1f us\n",
              median_us(runs, [&] { return checks::strip_echo_blocks(rewrite).size(); }));
  std::printf("  cn_percent_to_arabic   %10.1f us\n",
              median_us(runs, [&] { return numbers::cn_percent_to_arabic(rewrite).size(); }));
  std::printf("_full_quality_ok         %10.1f us\n",
              median_us(runs, [&] { return size_t(checks::_full_quality_ok(article, finished)); }));
  std::printf("_detect_time_misread     %10.1f us\n",
              median_us(runs, [&] { return size_t(numbers::_detect_time_misread(article, finished)); }));
  return 0;
}
