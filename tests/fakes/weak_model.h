// The fake inference server's "weak model" and "nonsense" behaviours (fake_llama.json keys
// "weak" and "nonsense"): replies that read like a small local model's, for the tests and
// benchmarks of what survives whatever the model writes.
//
//   "weak": {"seed": 1, "rate": 0.1, "rates": {"<kind>": r, ...}, "synonyms": 0.95,
//            "rotate": 0.9, "reorder": 0.8}
//     A seeded rewrite of the text to rewrite (the article of a whole-article prompt, else
//     the paragraph after the prompt's rule lines): synonyms (each hit taken with
//     probability "synonyms"), the clauses of a sentence rotated (probability "rotate"), the
//     first sentence of a paragraph of three or more moved to its end ("reorder"), and
//     the error kinds below, each with its own rate ("rates") or else "rate":
//       cn_numeral      an integer or percentage written in Chinese numerals (年份 digit by digit)
//       digit_change    one digit of a number changed
//       drop_clause     a clause holding a number dropped
//       preamble        a line "以下是改写后的文章：" (or a variant) in front
//       assurance       "（所有数字均保持不变，段落数量与原文一致。）" appended
//       traditional     a few characters in traditional form
//       english         an English phrase put in
//       drop_paragraph, swap_paragraphs, merge_paragraphs   (whole-article replies only)
//     Paragraph errors are drawn per paragraph. The draw depends on the seed, the text, the
//     temperature and the token budget, so a retry (other temperature or budget) gets another.
//   "nonsense": {"seed": 1, "kind": "kana" | "random"}
//     Every paragraph becomes repeated katakana, or random characters unrelated to the text.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/text.h"
#include "numbers/numbers.h"

namespace fakes {

using zerafin::u32;
using zerafin::u32v;

namespace weak_detail {

inline const std::vector<std::pair<u32v, u32v>>& synonyms() {
  static const std::vector<std::pair<u32v, u32v>> table = {
      {U"表示", U"称"},       {U"已经", U"已"},         {U"目前", U"眼下"},       {U"进行", U"开展"},
      {U"同时", U"与此同时"}, {U"预计", U"估计"},       {U"介绍", U"说"},         {U"其中", U"这里面"},
      {U"达到", U"达"},       {U"增加", U"增多"},       {U"提高", U"提升"},       {U"开始", U"着手"},
      {U"通过", U"借助"},     {U"需要", U"得"},         {U"能够", U"能"},         {U"非常", U"特别"},
      {U"显示", U"表明"},     {U"增长", U"上涨"},       {U"上涨", U"上扬"},       {U"下降", U"回落"},
      {U"重要", U"关键"},     {U"计划", U"打算"},       {U"相关", U"有关"},       {U"情况", U"状况"},
      {U"全面", U"全方位"},   {U"继续", U"接着"},       {U"今天", U"今日"},       {U"记者", U"笔者"},
      {U"发布", U"公布"},     {U"公布", U"发布"},       {U"举行", U"举办"},       {U"成为", U"变成"},
      {U"超过", U"多于"},     {U"负责人", U"主管"},     {U"市民", U"老百姓"},     {U"大约", U"差不多"},
      {U"约", U"大概"},       {U"主要", U"重点"},       {U"不断", U"持续"},       {U"明显", U"显著"},
      {U"随后", U"接着"},     {U"此外", U"另外"},       {U"因为", U"由于"},       {U"但是", U"不过"},
      {U"获得", U"拿到"},     {U"认为", U"觉得"},       {U"选择", U"挑选"},       {U"完成", U"做完"},
      {U"我们", U"咱们"},     {U"很多", U"不少"},       {U"不少", U"很多"},       {U"比较", U"相对"},
      {U"希望", U"盼着"},     {U"同比", U"比上年同期"}, {U"全国", U"全国范围内"}, {U"我国", U"咱们国家"},
      {U"全市", U"整个城市"}, {U"方面", U"层面"},       {U"企业", U"公司"},       {U"公司", U"企业"},
      {U"专家", U"业内人士"}, {U"居民", U"住户"},       {U"游客", U"旅客"},       {U"规模", U"体量"},
      {U"人员", U"人手"},     {U"出现", U"冒出"},       {U"保持", U"维持"},       {U"累计", U"合计"},
      {U"去年", U"上一年"},   {U"提醒", U"叮嘱"},       {U"新增", U"新添"},       {U"分析", U"研判"},
      {U"持续", U"一直"},     {U"政策", U"举措"},       {U"指出", U"提到"},       {U"基本", U"大体"},
      {U"提前", U"预先"},     {U"开通", U"通车"},       {U"接待", U"迎来"},       {U"资金", U"钱款"},
      {U"减少", U"缩减"},     {U"实现", U"做到"},       {U"截至", U"到"},         {U"此次", U"这次"},
      {U"突破", U"冲破"},     {U"还将", U"还会"},       {U"结束", U"落幕"},       {U"可能", U"或许"},
      {U"调整", U"调节"},     {U"需求", U"需要"},       {U"各地", U"各个地方"},   {U"覆盖", U"涵盖"},
      {U"研究", U"研讨"},     {U"保障", U"保证"},       {U"按照", U"依照"},       {U"反映", U"体现"},
      {U"每天", U"每日"},     {U"现在", U"如今"},       {U"建议", U"提议"},       {U"进入", U"步入"},
      {U"为了", U"为着"},     {U"创下", U"刷新"},       {U"有望", U"可望"},       {U"市场", U"行情"},
      {U"部门", U"单位"},     {U"统计", U"统算"},       {U"平均", U"平摊"},       {U"水平", U"水准"},
      {U"城市", U"城区"},     {U"影响", U"冲击"},       {U"服务", U"服务工作"},   {U"社会", U"社会上"},
      {U"投资", U"投入"},     {U"消费", U"花销"},       {U"标准", U"规格"},       {U"历史", U"以往"},
      {U"左右", U"上下"},     {U"改造", U"改建"},       {U"明确", U"讲明"},       {U"采取", U"采用"},
      {U"推出", U"推行"},     {U"举办", U"举行"},       {U"参加", U"参与"},       {U"迅速", U"很快"},
      {U"立即", U"马上"},     {U"逐步", U"慢慢"},       {U"所有", U"全部"},       {U"每个", U"各个"},
      {U"已", U"已经"},       {U"并且", U"而且"},       {U"如果", U"要是"},       {U"可以", U"可"},
      {U"最终", U"最后"},     {U"决定", U"拍板"},       {U"发现", U"察觉"},       {U"造成", U"导致"},
      {U"提供", U"给出"},     {U"要求", U"规定"},       {U"组织", U"安排"},       {U"必须", U"一定要"},
  };
  return table;
}

inline const std::vector<std::pair<char32_t, char32_t>>& traditional() {
  static const std::vector<std::pair<char32_t, char32_t>> table = {
      {U'这', U'這'}, {U'个', U'個'}, {U'说', U'說'}, {U'时', U'時'}, {U'们', U'們'}, {U'来', U'來'},
      {U'会', U'會'}, {U'为', U'為'}, {U'发', U'發'}, {U'国', U'國'}, {U'车', U'車'}, {U'长', U'長'},
      {U'经', U'經'}, {U'业', U'業'}, {U'过', U'過'}, {U'开', U'開'}, {U'对', U'對'}, {U'场', U'場'},
  };
  return table;
}

inline const std::vector<u32v>& english_phrases() {
  static const std::vector<u32v> table = {U"in other words", U"as expected", U"by the way", U"overall",
                                          U"to be honest"};
  return table;
}

inline const std::vector<u32v>& preambles() {
  static const std::vector<u32v> table = {U"以下是改写后的文章：", U"好的，以下是改写后的内容：", U"改写后："};
  return table;
}

constexpr u32v kAssurance = U"（所有数字均保持不变，段落数量与原文一致。）";

inline std::vector<u32> split_on(u32v s, u32v sep) { return zerafin::split(s, sep); }

struct Weak {
  std::mt19937_64 rng;
  nlohmann::ordered_json cfg;

  double uniform() { return std::uniform_real_distribution<double>(0, 1)(rng); }
  size_t pick(size_t n) { return n ? std::uniform_int_distribution<size_t>(0, n - 1)(rng) : 0; }
  double rate(const char* kind) const {
    if (cfg.contains("rates") && cfg["rates"].is_object() && cfg["rates"].contains(kind) &&
        cfg["rates"][kind].is_number())
      return cfg["rates"][kind].get<double>();
    return cfg.contains("rate") && cfg["rate"].is_number() ? cfg["rate"].get<double>() : 0.1;
  }
  bool hit(const char* kind) { return uniform() < rate(kind); }
  double knob(const char* key, double def) const {
    return cfg.contains(key) && cfg[key].is_number() ? cfg[key].get<double>() : def;
  }

  u32 synonymise(u32v t) {
    const double p = knob("synonyms", 0.95);
    u32 out;
    for (size_t i = 0; i < t.size();) {
      bool done = false;
      for (const auto& [from, to] : synonyms()) {
        if (t.substr(i, from.size()) == from) {
          out += uniform() < p ? to : from;
          i += from.size();
          done = true;
          break;
        }
      }
      if (!done) out += t[i++];
    }
    return out;
  }

  // Moves the first sentence of a paragraph to its end now and then.
  u32 reorder(u32v para) {
    std::vector<u32> sents;
    for (const u32& piece : zerafin::sentence_cut(para))
      if (!piece.empty()) sents.push_back(piece);
    if (sents.size() < 3 || uniform() >= knob("reorder", 0.8)) return u32(para);
    std::rotate(sents.begin(), sents.begin() + 1, sents.end());
    return zerafin::join(sents, U"");
  }

  // Rotates the clauses of a sentence ("A，B，C。" -> "B，C，A。") now and then.
  u32 rotate(u32v para) {
    const double p = knob("rotate", 0.9);
    u32 out;
    for (const u32& piece : zerafin::sentence_cut(para)) {
      if (piece.empty()) continue;
      u32 body = piece;
      u32 end;
      if (!body.empty() && u32v(U"。！？").find(body.back()) != u32v::npos) {
        end = body.substr(body.size() - 1);
        body.pop_back();
      }
      std::vector<u32> clauses = split_on(body, U"，");
      if (clauses.size() >= 2 && uniform() < p && zerafin::find(body, U"“") < 0) {
        std::rotate(clauses.begin(), clauses.begin() + 1, clauses.end());
        body = zerafin::join(clauses, U"，");
      }
      out += body + end;
    }
    return out;
  }

  // Digit runs of a text: (start, end) of integers not part of a decimal.
  static std::vector<std::pair<size_t, size_t>> integers(u32v t) {
    std::vector<std::pair<size_t, size_t>> out;
    for (size_t i = 0; i < t.size();) {
      if (!zerafin::is_ascii_digit(t[i])) {
        ++i;
        continue;
      }
      size_t j = i;
      while (j < t.size() && zerafin::is_ascii_digit(t[j])) ++j;
      const bool decimal = (j + 1 < t.size() && t[j] == U'.' && zerafin::is_ascii_digit(t[j + 1])) ||
                           (i > 0 && (t[i - 1] == U'.' || t[i - 1] == U':' || t[i - 1] == U'-')) ||
                           (j < t.size() && (t[j] == U':' || t[j] == U'-'));
      if (!decimal && j - i <= 8) out.push_back({i, j});
      i = j;
    }
    return out;
  }

  u32 to_chinese(u32v t) {
    const auto ints = integers(t);
    if (ints.empty()) return u32(t);
    const auto [a, b] = ints[pick(ints.size())];
    const u32 digits(t.substr(a, b - a));
    long long v = 0;
    for (char32_t c : digits) v = v * 10 + (c - U'0');
    u32 cn;
    size_t end = b;
    if (b < t.size() && t[b] == U'年' && digits.size() == 4) {
      for (char32_t c : digits) cn += c == U'0' ? U'〇' : zerafin::numbers::CN[c - U'0'];
    } else if (b < t.size() && t[b] == U'%') {
      cn = U"百分之" + zerafin::numbers::num_to_cn_full(v);
      end = b + 1;
    } else {
      cn = zerafin::numbers::num_to_cn_full(v);
    }
    return u32(t.substr(0, a)) + cn + u32(t.substr(end));
  }

  u32 change_digit(u32v t) {
    std::vector<size_t> at;
    for (size_t i = 0; i < t.size(); ++i)
      if (zerafin::is_ascii_digit(t[i])) at.push_back(i);
    if (at.empty()) return u32(t);
    u32 out(t);
    const size_t i = at[pick(at.size())];
    out[i] = U'0' + (out[i] - U'0' + 1 + static_cast<int>(pick(8))) % 10;
    return out;
  }

  u32 drop_clause(u32v t) {
    std::vector<u32> sents;
    for (const u32& s : zerafin::sentence_cut(t))
      if (!s.empty()) sents.push_back(s);
    std::vector<std::pair<size_t, size_t>> options;  // (sentence, clause)
    std::vector<std::vector<u32>> clauses;
    for (size_t k = 0; k < sents.size(); ++k) {
      clauses.push_back(split_on(sents[k], U"，"));
      if (clauses[k].size() < 2) continue;
      for (size_t c = 0; c + 1 < clauses[k].size(); ++c) {
        bool digit = false;
        for (char32_t ch : clauses[k][c]) digit = digit || zerafin::is_ascii_digit(ch);
        if (digit) options.push_back({k, c});
      }
    }
    if (options.empty()) return u32(t);
    const auto [k, c] = options[pick(options.size())];
    clauses[k].erase(clauses[k].begin() + static_cast<long>(c));
    sents[k] = zerafin::join(clauses[k], U"，");
    return zerafin::join(sents, U"");
  }

  u32 make_traditional(u32v t) {
    u32 out(t);
    int changed = 0;
    for (char32_t& c : out) {
      if (changed >= 3) break;
      for (const auto& [s, tr] : traditional())
        if (c == s && uniform() < 0.5) {
          c = tr;
          ++changed;
          break;
        }
    }
    return out;
  }

  u32 add_english(u32v t) {
    const u32 phrase(english_phrases()[pick(english_phrases().size())]);
    const long at = zerafin::find(t, U"，");
    if (at < 0) return u32(t) + U" " + phrase;
    return u32(t.substr(0, static_cast<size_t>(at) + 1)) + phrase + U"，" + u32(t.substr(static_cast<size_t>(at) + 1));
  }

  u32 paragraph(u32v p, bool article) {
    u32 t = reorder(rotate(synonymise(p)));
    if (hit("cn_numeral")) t = to_chinese(t);
    if (hit("digit_change")) t = change_digit(t);
    if (hit("drop_clause")) t = drop_clause(t);
    if (hit("traditional")) t = make_traditional(t);
    if (hit("english")) t = add_english(t);
    if (!article) {
      if (hit("assurance")) t += kAssurance;
      if (hit("preamble")) t = u32(preambles()[pick(preambles().size())]) + U"\n" + t;
    }
    return t;
  }

  u32 article(u32v a) {
    std::vector<u32> blocks = split_on(a, U"\n\n");
    for (u32& b : blocks) b = paragraph(b, true);
    if (blocks.size() >= 2 && hit("drop_paragraph"))
      blocks.erase(blocks.begin() + 1 + static_cast<long>(pick(blocks.size() - 1)));
    if (blocks.size() >= 2 && hit("swap_paragraphs")) {
      const size_t i = pick(blocks.size() - 1);
      std::swap(blocks[i], blocks[i + 1]);
    }
    if (blocks.size() >= 2 && hit("merge_paragraphs")) {
      const size_t i = pick(blocks.size() - 1);
      blocks[i] += blocks[i + 1];
      blocks.erase(blocks.begin() + static_cast<long>(i) + 1);
    }
    u32 out = zerafin::join(blocks, U"\n\n");
    if (hit("assurance")) out += uniform() < 0.5 ? u32(U"\n\n") + u32(kAssurance) : u32(kAssurance);
    if (hit("preamble")) out = u32(preambles()[pick(preambles().size())]) + U"\n\n" + out;
    return out;
  }
};

// The text the prompt asks to rewrite: the user part without the rule lines a paragraph
// prompt puts before it (and without the context block).
inline u32 text_to_rewrite(u32v user) {
  u32 t(user);
  constexpr u32v kCurrent = U"【当前要改写的段落】\n";
  if (long at = zerafin::rfind(t, kCurrent); at >= 0) t = t.substr(static_cast<size_t>(at) + kCurrent.size());
  constexpr u32v kLockEnd = U"⟦/数字锁定⟧";
  if (long at = zerafin::rfind(t, kLockEnd); at >= 0) t = t.substr(static_cast<size_t>(at) + kLockEnd.size());
  constexpr u32v kSafeRules = U"段落完整输出。";
  if (long at = zerafin::find(t, kSafeRules); at >= 0 && at < 40)
    t = t.substr(static_cast<size_t>(at) + kSafeRules.size());
  return zerafin::strip(t);
}

inline uint64_t mix(uint64_t h, uint64_t v) {
  h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
  return h;
}

}  // namespace weak_detail

// The weak or nonsense reply to a completion request, or nullopt when neither behaviour is
// configured. `user` is the prompt's user part.
inline std::optional<std::string> weak_model_reply(const nlohmann::ordered_json& cfg, const std::string& prompt,
                                                   const std::string& user, const nlohmann::ordered_json& body) {
  const bool weak = cfg.contains("weak") && cfg["weak"].is_object();
  const bool nonsense = cfg.contains("nonsense") && cfg["nonsense"].is_object();
  if (!weak && !nonsense) return std::nullopt;
  const nlohmann::ordered_json& c = weak ? cfg["weak"] : cfg["nonsense"];
  const u32 text = weak_detail::text_to_rewrite(zerafin::from_utf8(user));
  uint64_t h = c.contains("seed") && c["seed"].is_number_integer() ? c["seed"].get<uint64_t>() : 1;
  h = weak_detail::mix(h, std::hash<std::string>{}(zerafin::to_utf8(text)));
  if (body.contains("temperature") && body["temperature"].is_number())
    h = weak_detail::mix(h, static_cast<uint64_t>(body["temperature"].get<double>() * 1000));
  if (body.contains("n_predict") && body["n_predict"].is_number())
    h = weak_detail::mix(h, static_cast<uint64_t>(body["n_predict"].get<long>()));
  weak_detail::Weak w{std::mt19937_64(h), c};
  const bool whole = prompt.find("【段落铁律】") != std::string::npos;
  if (nonsense) {
    const std::string kind = c.contains("kind") && c["kind"].is_string() ? c["kind"].get<std::string>() : "kana";
    static constexpr u32v kRandom = U"龘靐齉爩鱻麤灥骉羴猋赑嫑嘦嬲槑烎兲氼奣勥叒叕茻昍芔亖円仺";
    std::vector<u32> blocks = weak_detail::split_on(text, U"\n\n");
    for (u32& b : blocks) {
      const size_t n = std::max<size_t>(4, b.size() / 2);
      u32 out;
      for (size_t i = 0; i < n; ++i) out += kind == "random" ? kRandom[w.pick(kRandom.size())] : U'カ';
      b = out;
    }
    return zerafin::to_utf8(zerafin::join(blocks, U"\n\n"));
  }
  return zerafin::to_utf8(whole ? w.article(text) : w.paragraph(text, false));
}

}  // namespace fakes
