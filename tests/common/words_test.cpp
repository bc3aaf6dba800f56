// Words and names: the cut of a text into words, and the people, places, organisations and
// quoted names found in it, with the dictionary and without it.
#include "common/words.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "support/corpus.h"

namespace zerafin {
namespace {

std::vector<u32> cut(u32v t, const WordDict& d = shared_word_dict()) {
  std::vector<u32> out;
  for (const Word& w : cut_words(t, d)) out.emplace_back(t.substr(w.begin, w.size()));
  return out;
}

std::vector<u32> names(u32v t, const WordDict& d = shared_word_dict()) {
  std::vector<u32> out;
  for (const Name& n : find_names(t, d))
    if (n.strong) out.emplace_back(t.substr(n.begin, n.size()));
  return out;
}

bool has(const std::vector<u32>& v, u32v s) { return std::find(v.begin(), v.end(), s) != v.end(); }

class Words : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!has_words(shared_word_dict())) GTEST_SKIP() << "no word dictionary at " << WORD_DICT_PATH;
  }
};

TEST_F(Words, CutCoversTheTextWordByWord) {
  const u32 t = U"苏州市新能源汽车产值2856亿元，iPhone 15 Pro和GPT-4o都来了。";
  const auto words = cut_words(t);
  size_t at = 0;
  for (const Word& w : words) {
    EXPECT_EQ(w.begin, at);
    at = w.end;
  }
  EXPECT_EQ(at, t.size());
  const auto c = cut(t);
  for (u32v w : {U"苏州市", U"新能源", U"2856", U"iPhone", U"GPT-4o", U"，"}) EXPECT_TRUE(has(c, w)) << to_utf8(w);
  EXPECT_TRUE(cut(U"").empty());
}

TEST_F(Words, BoundsAreWhereWordsMeet) {
  const u32 t = U"苏州大学的教授";
  const auto b = word_bounds(t);
  EXPECT_TRUE(on_bounds(b, 0, 4));   // 苏州大学
  EXPECT_FALSE(on_bounds(b, 0, 3));  // 苏州大 cuts 大学
  EXPECT_FALSE(on_bounds(b, 2, 4));  // 大学 is inside the word
}

TEST_F(Words, NamesInContext) {
  const struct {
    u32 text;
    std::vector<u32> want, not_names;
  } cases[] = {
      // people: a family name and a given name, with a role before or a verb of speech after
      {U"记者张伟说，余承东表示，前锋武磊打进一球。", {U"张伟", U"余承东", U"武磊"}, {}},
      {U"公司行政负责人周敏说，周敏认为。", {U"周敏"}, {U"周敏说"}},
      {U"带队的退休教师吴桂芳今年66岁。", {U"吴桂芳"}, {}},
      {U"冠军由肯尼亚选手基普托获得，中国选手李春燕夺得女子冠军。", {U"基普托", U"李春燕", U"肯尼亚"}, {}},
      // places and organisations with their kind words, and places the dictionary knows
      {U"记者从江苏省苏州市获悉，海淀区和丰台区，深圳和广州，山东和山西。",
       {U"江苏省", U"苏州市", U"海淀区", U"丰台区", U"深圳", U"广州", U"山东", U"山西"},
       {}},
      {U"华锐电子集团与浦江银行签约，青禾网络科技有限公司在成都。",
       {U"华锐电子集团", U"浦江银行", U"青禾网络科技有限公司", U"成都"},
       {}},
      {U"苏州大学能源学院和苏州市产业技术研究院。", {U"苏州大学", U"苏州市"}, {}},
      // a quoted name after a naming word
      {U"今年第13号台风“海鸥”逼近，代号为“青松”的平台上线。", {U"海鸥", U"青松"}, {U"台风"}},
      // a title with its subtitle, a craft named before 号, a person of three the cut splits
      // after a role; no brand of a common word before a code
      {U"《流浪地球：序章》上映，“深海勇士”号返航，管理员陈家辉在值班。",
       {U"流浪地球：序章", U"深海勇士", U"陈家辉"},
       {U"陈家"}},
      {U"全国城市PM2.5平均浓度下降。", {}, {U"城市PM2.5"}},
      // common words, some of which the dictionary tags as names, and runs across words
      {U"城市的东西取得了以上成绩，无人出现不适，运维人员应检查配置。",
       {},
       {U"城市", U"东西", U"取得", U"以上", U"无人", U"应检查"}},
      {U"苏州的新能源汽车产值，市新能源汽车产业。", {U"苏州"}, {U"市新能", U"能源汽", U"车产"}},
      // more marks of a person: 者 alone, a name of three after a dictionary word, 其 and 一
      // in a given name, a title in one word, a name of five
      {U"记者李娜报道，业余跑者张建国完成了比赛，院长赵国强介绍，周其林院士团队完成研究。",
       {U"李娜", U"张建国", U"赵国强", U"周其林"},
       {U"林院士", U"赵国"}},
      {U"患者家属张女士说，摆摊的老周说，捷克选手克雷吉茨科娃以2比1获胜。", {U"张女士", U"老周", U"克雷吉茨科娃"}, {}},
      // verbs after roles, words after a count, function words in a given name
      {U"法院审理查明，慢性病患者应优先接种，股东月内出手增持，订单增至186万单。",
       {},
       {U"查明", U"应优先", U"增持", U"万单"}},
      // words the dictionary tags as places or names that are verbs, directions, counted or
      // ordinary compounds
      {U"全市新建商品住宅，过渡期延长至4月，蜜桃集中上市，20亩桃园，向西北方向移动，4根高增益天线。",
       {},
       {U"新建", U"延长", U"上市", U"桃园", U"西北", U"高增益"}},
      {U"首发阶段买一台，景气度有所好转，一大早就来排队，新手一直学不会。",
       {},
       {U"买一台", U"度有所", U"来排队", U"学不会"}},
      // spans cut at a preposition, a time word or a verb before the name
      {U"据市住建委介绍，今天上午首都机场有航班延误，医院正式晋升为三级甲等综合医院。",
       {U"住建委"},
       {U"据市住建委", U"今天上午首都机场", U"晋升为三级甲等综合医院"}},
      {U"演员刘德华今晚在红磡体育馆举行个人演唱会。", {U"红磡体育馆"}, {U"红磡体育馆举行个人演唱会"}},
      // places and bodies of unknown characters, fairs, listed firms, crafts
      {U"雄安新区和浦发银行，第六届进博会，贵州茅台（600519）上涨，“毅力号”火星车。",
       {U"雄安新区", U"浦发银行", U"进博会", U"贵州茅台", U"毅力号"},
       {}},
      // the dictionary's countries before a player, firms that report
      {U"肯尼亚选手获得冠军。据京东数据显示，销量增长。中国移动今天公布用户数。",
       {U"肯尼亚", U"京东", U"中国移动"},
       {}},
      // countries by the state's forms the dictionary lists, whatever it tags the word itself
      {U"班列经哈萨克斯坦和伊拉克，货物运往泰国和美国。", {U"哈萨克斯坦", U"伊拉克", U"泰国", U"美国"}, {}},
  };
  for (const auto& c : cases) {
    const auto got = names(c.text);
    for (const auto& w : c.want) EXPECT_TRUE(has(got, w)) << to_utf8(c.text) << " lacks " << to_utf8(w);
    for (const auto& w : c.not_names) EXPECT_FALSE(has(got, w)) << to_utf8(c.text) << " has " << to_utf8(w);
  }
}

TEST_F(Words, KindsAndGroups) {
  const u32 t = U"江苏省苏州市的苏州大学能源学院，记者张伟，台风“海鸥”。";
  const auto found = find_names(t);
  auto find = [&](u32v s) {
    for (const Name& n : found)
      if (t.substr(n.begin, n.size()) == s) return n;
    ADD_FAILURE() << "no name " << to_utf8(s);
    return Name{};
  };
  EXPECT_EQ(find(U"江苏省").kind, NameKind::Place);
  EXPECT_EQ(find(U"苏州大学").kind, NameKind::Org);
  EXPECT_EQ(find(U"张伟").kind, NameKind::Person);
  EXPECT_EQ(find(U"海鸥").kind, NameKind::Proper);
  EXPECT_EQ(find(U"江苏省").group, find(U"苏州市").group);  // one place named in two pieces
  EXPECT_EQ(find(U"苏州大学").group, find(U"能源学院").group);
  EXPECT_NE(find(U"苏州市").group, find(U"苏州大学").group);
  // Ordinary words before a kind word make a description that names, never a certain name.
  const u32 d = U"市人民医院和文化宫站。";
  const auto described = find_names(d);
  ASSERT_EQ(described.size(), 2u);
  for (const Name& n : described) {
    EXPECT_TRUE(n.generic) << to_utf8(d.substr(n.begin, n.size()));
    EXPECT_FALSE(n.strong) << to_utf8(d.substr(n.begin, n.size()));
  }
}

TEST_F(Words, ShortForms) {
  EXPECT_EQ(name_short_forms(U"苏州市", NameKind::Place), std::vector<u32>{U"苏州"});
  EXPECT_EQ(name_short_forms(U"清华大学", NameKind::Org), std::vector<u32>{U"清华"});
  EXPECT_TRUE(name_short_forms(U"苏州大学", NameKind::Org).empty());  // the university is not the city
  EXPECT_TRUE(name_short_forms(U"张伟", NameKind::Person).empty());
  const std::vector<u32> prefecture = name_short_forms(U"喀什地区", NameKind::Place);
  EXPECT_NE(std::find(prefecture.begin(), prefecture.end(), U"喀什"), prefecture.end());
  EXPECT_EQ(name_suffix(U"海淀区"), U"区");
  EXPECT_EQ(name_suffix(U"华锐电子集团"), U"集团");
  EXPECT_EQ(name_suffix(U"深圳"), U"");
  EXPECT_TRUE(name_short_forms(U"工业园区", NameKind::Place).empty());  // a description is not its words
  EXPECT_EQ(kind_word(U"高新区"), U"新区");
  EXPECT_EQ(kind_word(U"中医院"), U"医院");
  EXPECT_EQ(kind_word(U"广州"), U"");
  // A place the dictionary lists with its administrative forms; a verb or a direction with a
  // rare county of its name is none.
  EXPECT_TRUE(is_place_name(U"苏州"));
  EXPECT_TRUE(is_place_name(U"信阳"));
  EXPECT_FALSE(is_place_name(U"新建"));
  EXPECT_FALSE(is_place_name(U"延长"));
  EXPECT_FALSE(is_place_name(U"西北"));
  EXPECT_FALSE(is_place_name(U"城市"));
}

TEST_F(Words, SharedAcrossThreadsAndDeterministic) {
  std::vector<std::string> paras = testing::corpus_paragraphs();
  if (paras.size() > 120) paras.resize(120);
  std::vector<std::vector<size_t>> want;
  for (const auto& p : paras) {
    std::vector<size_t> ends;
    for (const Name& n : find_names(from_utf8(p))) ends.push_back(n.begin * 1000 + n.end);
    want.push_back(ends);
  }
  std::vector<std::thread> pool;
  std::vector<int> bad(8, 0);
  for (int k = 0; k < 8; ++k)
    pool.emplace_back([&, k] {
      for (size_t i = 0; i < paras.size(); ++i) {
        std::vector<size_t> ends;
        for (const Name& n : find_names(from_utf8(paras[i]))) ends.push_back(n.begin * 1000 + n.end);
        if (ends != want[i]) ++bad[k];
      }
    });
  for (auto& t : pool) t.join();
  for (int k = 0; k < 8; ++k) EXPECT_EQ(bad[k], 0);
}

// Without the dictionary file the cut comes from ICU and the names from their shape.
TEST(WordsFallback, WithoutTheDictionary) {
  const std::shared_ptr<const WordDict> none = load_word_dict("/nonexistent/dict.txt");
  EXPECT_FALSE(has_words(*none));
  const u32 t = U"记者张伟说，华锐电子集团在苏州市。";
  const auto words = cut_words(t, *none);
  ASSERT_FALSE(words.empty());
  EXPECT_EQ(words.front().begin, 0u);
  EXPECT_EQ(words.back().end, t.size());
  EXPECT_FALSE(is_dict_word(U"苏州", *none));
  const auto got = names(t, *none);
  EXPECT_TRUE(has(got, U"张伟"));
  EXPECT_TRUE(has(got, U"华锐电子集团"));
  EXPECT_TRUE(names(U"", *none).empty());
}

}  // namespace
}  // namespace zerafin
