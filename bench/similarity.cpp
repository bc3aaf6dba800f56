// Calls per second of similarity_ratio on a paragraph against a light rewrite of it, at
// about 500 and about 5,000 characters, automatic junk rule on.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "common/similarity.h"
#include "common/text.h"

namespace {

using zerafin::u32;

// Adjacent literals join into one string, so only the commas separate the six paragraphs; dropping
// one would silently merge two of them.
const char32_t* const kParagraphs[] = {
    U"清朝的官员俸禄制度历来为人诟病。按照规定，一位正一品大员每年的俸银不过一百八十两，另有禄米若干，"
    U"这点收入要养活一大家子人，还要应付迎来送往的各种开销，实在是捉襟见肘。于是，雍正皇帝推行了养廉银制度，"
    U"让地方官员在正俸之外再拿一笔数额可观的补贴，希望借此遏制贪腐之风。",
    U"以两江总督为例，他的养廉银每年高达一万八千两，是正俸的一百多倍。不过，这笔钱并不是全部落入私囊，"
    U"总督衙门里的幕僚、师爷、长随都要从中支取薪水，各种公务开支也得从这里出。算下来，真正能留在手里的，"
    U"恐怕不到一半。",
    U"如果把当时的白银换算成今天的购买力，一两银子大约相当于人民币二百元到三百元之间。照这个标准，一位知县"
    U"一年四十五两的正俸，折合下来也就一万多元，还不如今天一个普通上班族一个月的工资。难怪有人说，清朝的县官"
    U"是“穷官”，不贪污就活不下去。",
    U"明朝的情况更加糟糕。朱元璋出身贫寒，对贪官污吏深恶痛绝，他给官员定的俸禄之低，在历代王朝中几乎绝无仅有。"
    U"一个七品知县，月俸只有七石五斗米，而且常常折成宝钞发放，宝钞又不断贬值，到手的实际收入少得可怜。",
    U"唐朝的官员待遇则要优厚得多。除了按品级发放的禄米之外，朝廷还会分给官员职分田，让他们收取地租作为补充。"
    U"此外，京官还有各种名目的赏赐和补贴，逢年过节，皇帝往往会赐下绢帛、钱币乃至酒食。",
    U"宋朝被不少史学家称为“官员的天堂”。宋太祖赵匡胤为了笼络士大夫，给了他们极高的俸禄。一位宰相的月俸"
    U"可达三百贯，另有春冬衣赐、禄粟、茶酒厨料、薪炭、马料等等，林林总总加起来，收入相当惊人。",
};

// Applied in order, each pair to the result of the one before. No replacement contains a word
// searched for later, so substitutions do not chain. Two pairs change the length: 实在是 loses a
// character and 几乎 gains one.
const std::pair<const char32_t*, const char32_t*> kRewrites[] = {
    {U"官员", U"官吏"},   {U"于是", U"因此"}, {U"不过", U"然而"},   {U"大约", U"大概"},
    {U"更加", U"更为"},   {U"此外", U"另外"}, {U"往往", U"常常"},   {U"不少", U"许多"},
    {U"实在是", U"确实"}, {U"恐怕", U"大概"}, {U"几乎", U"差不多"}, {U"希望", U"期望"},
};

// Source text of at least n characters, cut at n.
u32 source_text(size_t n) {
  u32 s;
  // The longer size needs far more text than the six paragraphs hold, so they repeat in a cycle.
  for (size_t k = 0; s.size() < n; ++k) s += kParagraphs[k % std::size(kParagraphs)];
  return s.substr(0, n);
}

// A light rewrite: synonyms, a clause moved, a few characters changed.
u32 rewrite(u32 s) {
  for (const auto& [from, to] : kRewrites) s = zerafin::replace(s, from, to);
  for (size_t i = 37; i < s.size(); i += 97) s[i] = U'的';
  const size_t cut = s.size() / 3, len = s.size() / 20;
  u32 moved = s.substr(cut, len);
  s.erase(cut, len);
  // The position is taken from the length after the erase, so it is always in range. With 500
  // characters, 25 are cut at 166 and go back in at 316 of the remaining 475.
  s.insert(s.size() * 2 / 3, moved);
  return s;
}

void run(size_t n) {
  const u32 a = source_text(n);
  const u32 b = rewrite(a);
  // Summing the ratios keeps the calls from being optimised away, and gives the mean that is
  // printed.
  double sink = 0;
  long calls = 0;
  const auto start = std::chrono::steady_clock::now();
  double elapsed = 0;
  // The clock is read once per ten calls to keep its cost out of the figure. The last batch may
  // end past two seconds, so the rate divides by the measured time: 10,000 calls in 2.0 s print as
  // 5,000 calls/s and 200 us/call.
  while (elapsed < 2.0) {
    for (int k = 0; k < 10; ++k) sink += zerafin::similarity_ratio(a, b);
    calls += 10;
    elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  std::printf("similarity_ratio %5zu vs %5zu chars: ratio %.4f, %10.0f calls/s (%.1f us/call)\n", a.size(), b.size(),
              sink / static_cast<double>(calls), static_cast<double>(calls) / elapsed,
              1e6 * elapsed / static_cast<double>(calls));
}

}  // namespace

int main() {
  run(500);
  run(5000);
  return 0;
}
