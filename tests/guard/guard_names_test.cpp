// The fact guard's name verdict: a name that became another name, or is no longer named in
// any form, fails its paragraph; short forms and usual aliases pass; a wrong name standing
// where the source's stood is written back.
#include <gtest/gtest.h>

#include <iostream>

#include "guard/fact_guard.h"
#include "guard/guard_internal.h"
#include "cleanup/cleanup.h"
#include "common/words.h"
#include "support/corpus.h"
#include "support/rewrite_corpus.h"

namespace zerafin::guard {
namespace {

using detail::name_fault;
using detail::repair_names;

class GuardNames : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!has_words(shared_word_dict())) GTEST_SKIP() << "no word dictionary at " << WORD_DICT_PATH;
  }
};

TEST_F(GuardNames, ChangedNamesFail) {
  const struct {
    u32 source, result;
  } cases[] = {
      {U"记者张伟说，今年的订单增长了两成。", U"今年的订单增长了两成，记者张炜说。"},
      {U"华为常务董事余承东表示，新机将在秋季发布。", U"新机将在秋季发布，华为常务董事余成东表示。"},
      {U"第68分钟，前锋武磊头球破门。", U"前锋张玉宁在第68分钟头球破门。"},
      {U"山东的小麦已经收完。", U"山西的小麦已经收完。"},
      {U"这批无人机将在深圳组装。", U"这批无人机将在广州组装。"},
      {U"海淀区新开了两所学校。", U"丰台区新开了两所学校。"},
      {U"今年第13号台风“海鸥”将在湛江登陆。", U"今年第13号台风“海燕”将在湛江登陆。"},
      {U"华锐电子集团上半年营收增长。", U"华瑞电子集团上半年营收增长。"},
      // the name stays elsewhere, but a new one took one of its places
      {U"广东省湛江市受灾，广东湛江一带停课。", U"广东省湛江市受灾，广东茂名一带停课。"},
      // named only in a short form while a name of the same kind word took its place
      {U"苏州新能源汽车增长快，苏州市有1100多家企业。", U"杭州市有1100多家企业，苏州新能源汽车增长快。"},
      // a mention no context marks, shaped like a person of the source
      {U"负责人周敏说，系统很好用。按周敏的说法，年底推广。", U"负责人周敏说，系统很好用。按周炜的说法，年底推广。"},
      // a certain name dropped without a trace
      {U"带队的退休教师吴桂芳今年66岁。", U"带队的是一位66岁的退休教师。"},
      // another body, school, station or firm of the same kind, certain or described
      {U"为方便群众就医，市人民医院从下月起开设夜间门诊。", U"为了方便市民看病，市中医院将开设夜间门诊。"},
      {U"首班车于8:00从文化宫站发出。", U"每天的首班车8:00由体育馆站开出。"},
      {U"工业和信息化部等七部门日前联合印发行动方案。", U"这是国家发展改革委等七部门日前共同发布的行动方案。"},
      {U"市实验小学今年秋季将新增一年级新生480人。", U"今年秋季，市育才小学将新增480名一年级新生。"},
      {U"招商银行今天发布公告，下调存款挂牌利率。", U"浦发银行今天公告，下调存款挂牌利率。"},
      {U"中国人民银行今天开展了2000亿元逆回购操作。", U"今天中国银行开展了2000亿元逆回购操作。"},
      // a place named in pieces whose proper head changed
      {U"中国科学院上海天文台的研究人员首次观测到一颗脉冲星。", U"中科院紫金山天文台的研究人员首次观测到一颗脉冲星。"},
      {U"云南省普洱市澜沧县今年种植咖啡12万亩。", U"澜沧县位于云南临沧，今年种了12万亩咖啡。"},
      {U"昆明长水国际机场今年旅客吞吐量有望突破5000万人次。",
       U"今年昆明巫家坝国际机场的旅客吞吐量可能超过5000万人次。"},
      {U"苏州工业园区管委会表示，今年园区将新增企业50家。", U"无锡工业园区管委会说，园区今年要新增50家企业。"},
      // firms and bodies that report, listed firms, crafts, foreign and unmarked people
      {U"据京东数据显示，家电销售额同比增长23%。", U"淘宝的数据表明，家电销售额比去年同期增长了23%。"},
      {U"中国移动今天公布，5G套餐用户达到7.9亿户。", U"中国联通的5G套餐用户已有7.9亿户，这是公司今天公布的数据。"},
      {U"贵州茅台（600519）收涨3.12%；五粮液（000858）上涨2.45%。",
       U"泸州老窖（000858）涨了2.45%，贵州茅台（600519）收盘上涨3.12%。"},
      {U"据美国国家航空航天局消息，“毅力号”火星车发现了新的有机分子。",
       U"美国国家航空航天局消息称，“好奇号”火星车发现了新的有机分子。"},
      {U"西班牙选手阿尔卡拉斯击败塞尔维亚名将德约科维奇。", U"西班牙选手阿尔卡拉斯战胜塞尔维亚名将梅德韦杰夫。"},
      {U"替补登场的韦世豪禁区外远射破门。", U"替补上场的韦世杰在禁区外一脚远射破门。"},
      {U"据县中医院院长赵国强介绍，医院去年门诊量达到45万人次。",
       U"县中医院院长赵国庆介绍，医院去年的门诊量有45万人次。"},
      {U"中国工程院院士钟南山团队研发的新药获批上市。", U"钟南海院士团队研发的新药获批上市。"},
      // places the dictionary reads as other words, places inside places, kinds of places
      {U"辽宁大连今天出现7级大风，大连港部分客运航线停航。", U"辽宁大连今天刮起7级大风，营口港的部分客运航线停航。"},
      {U"山东寿光的蔬菜基地今年新建智能温室1200座。", U"今年，山东兰陵蔬菜基地新建了1200座智能温室。"},
      {U"受强降雨影响，广西桂林漓江景区今天暂停游船运营。", U"强降雨导致广西桂林桃花江景区今天的游船暂停运营。"},
      {U"长沙市开福区人民法院对一起高空抛物案作出一审判决。",
       U"岳麓区人民法院一审判决了一起高空抛物案，该法院位于长沙市。"},
      {U"在加拿大温哥华举行的国际发明展上，中国学生获得金奖。", U"国际发明展在加拿大多伦多举行，中国学生拿到了金奖。"},
      {U"据国家文物局介绍，三星堆遗址今年新出土文物超过3000件。",
       U"国家文物局介绍说，今年金沙遗址新出土的文物有3000多件。"},
      {U"宁德时代与特斯拉续签了电池供货协议。", U"宁德时代和福特续签电池供货协议。"},
      // one character of a person marked by a role, a road, a titled work, a craft, the parent
      // body of a sub-unit, and the sub-unit under a body written in its short form
      {U"管理员陈家辉在夜里发现了火情，立即报警。", U"管理员陈家晖夜里发现了火情，立即报警。"},
      {U"封闭期间，过往车辆可以绕行泰山路。", U"过往车辆在封闭期间可以改走华山路。"},
      {U"《流浪地球：序章》昨天起在全国上映。", U"《流浪地球：终章》昨天起在全国上映。"},
      {U"“深海勇士”号日前完成了第500次下潜。", U"“海龙”号日前完成了第500次下潜。"},
      {U"北京大学口腔医院正畸科主任医师王磊介绍，矫正要趁早。",
       U"清华大学口腔医院正畸科主任医师王磊介绍，矫正要趁早。"},
      {U"中国人民银行苏州中心支行营业部表示，网点照常营业。", U"央行无锡中心支行营业部表示，网点照常营业。"},
      // a listed body for another that leaves out one block of it: no short form of it
      {U"这份调查由中国社会科学院牵头完成。", U"牵头完成这份调查的是中国科学院。"},
      {U"中国社会科学院今天发布了蓝皮书。", U"今天，中国科学院发布了蓝皮书。"},
      {U"中国社会科学院今天发布了蓝皮书。", U"今天，中国科学家发布了蓝皮书。"},
      // a country for another, in the same words or elsewhere in the sentence
      {U"今年上半年，我省对哈萨克斯坦的机电产品出口增长了三成。",
       U"机电产品是主力，今年上半年我省对乌兹别克斯坦的出口增长了三成。"},
      {U"这条中欧班列从西安出发，经伊拉克抵达欧洲。", U"从西安发出的这趟中欧班列途经伊朗，最终到达欧洲。"},
      {U"美国客商在展会上签下了12笔订单。", U"展会上，来自日本的客商签了12笔订单。"},
      // a brand the dictionary lists for one it does not know, in the very slot of the first
      {U"蚂蚁集团宣布，支付宝“扫一扫”功能今年升级。", U"据蚂蚁集团介绍，翼支付“扫一扫”功能今年升级。"},
      {U"今年，淘宝“双11”预售提前了一周。", U"今年，京东“双11”预售提前了一周。"},
  };
  for (const auto& c : cases) EXPECT_EQ(name_fault(c.source, c.result), "names") << to_utf8(c.result);
}

TEST_F(GuardNames, SameNamesPass) {
  const struct {
    u32 source, result;
  } cases[] = {
      {U"记者张伟说，今年的订单增长了两成。", U"今年的订单增长了两成，记者张伟说。"},
      // a contained short form: the province may go, the city may lose its kind word
      {U"记者从江苏省苏州市获悉。", U"记者从苏州获悉。"},
      {U"广东省湛江市东南方向。", U"广东湛江东南方向。"},
      // usual aliases
      {U"北京大学的研究团队发布了报告。", U"北大的研究团队发布了报告。"},
      {U"清华大学的研究团队发布了报告。", U"清华的研究团队发布了报告。"},
      // the second mention becomes a pronoun
      {U"杨丽华介绍，流感来得早。杨丽华提醒，要按时吃药。", U"杨丽华介绍，流感来得早，她还提醒要按时吃药。"},
      // rephrased common words, some of which the dictionary tags as names
      {U"城市的东西越来越贵。", U"都市里的物品越来越贵。"},
      {U"台风过后，全市恢复供电。", U"风暴过去后，全市恢复了供电。"},
      {U"", U"随便写点什么。"},
      {U"没有任何名字的一句话。", U""},
      // words the dictionary tags as places or names that are verbs, directions and common words
      {U"统计显示，一线城市新建商品住宅销售价格环比持平。", U"一线城市新房售价和前一个月相比保持持平。"},
      {U"笔记本电脑的过渡期则延长至2026年4月。", U"笔记本电脑可以晚一些，过渡期到2026年4月为止。"},
      {U"本地早熟蜜桃集中上市，果农老赵家的20亩桃园预计能收获4万斤鲜桃。",
       U"本地早熟蜜桃已经大批上市，老赵种了20亩桃树，估计能收4万斤。"},
      {U"台风将向西北方向移动，沿海地区需做好防风准备。", U"沿海一带要提前做好防风准备，台风正朝西北方向移动。"},
      {U"这款路由器配备4根高增益天线。", U"这款路由器装有4根天线，首发阶段买一台还送网线。"},
      {U"归属于上市公司股东的净利润9.2亿元。", U"归母净利润为9.2亿元。"},
      {U"景气水平有所改善。", U"景气度有所好转。"},
      // spans cut at a preposition, a verb or a time word before a name
      {U"据市轨道交通集团介绍，东延段开通后运营里程达到41.3公里。",
       U"市轨道交通集团表示，东延段投入运营以后总里程将达41.3公里。"},
      {U"受大雾天气影响，今天上午首都机场共有38个航班延误。", U"今天上午的大雾让首都机场38个航班延误。"},
      {U"县人民医院正式晋升为三级甲等综合医院。", U"县人民医院升格为三级甲等综合医院。"},
      {U"据县教育局介绍，资金将在10月底前发放到位。", U"钱款10月底前全部发放，据县教育局介绍。"},
      // usual aliases, abbreviations and contained forms
      {U"中国人民银行宣布，自2月5日起下调存款准备金率。", U"央行宣布，2月5日起降低存款准备金率。"},
      {U"据市住建委4月2日公布的数据，全市新建商品住宅成交面积下降。",
       U"全市新房成交面积下降，这是市住建委4月2日发布的数据。"},
      {U"国家发展和改革委员会今天发布通知，油价上调。", U"油价上调，国家发改委今天发出了这一通知。"},
      {U"北京师范大学心理学部发布的调查显示。", U"北师大心理学部的调查发现。"},
      {U"据国家林业和草原局介绍，大熊猫野外种群数量增长。", U"国家林草局介绍，野外大熊猫的数量增加了。"},
      {U"中国石油化工集团有限公司在新疆库车建成绿氢示范项目。", U"中国石化在新疆库车建成的绿氢示范项目。"},
      {U"本届中国国际进口博览会共有3486家企业参展。", U"本届进博会吸引了3486家企业参展。"},
      {U"日本丰田汽车公司宣布，将在美国投资建设电池工厂。", U"丰田汽车公司宣布，要在美国投资建设电池工厂。"},
      {U"长江三峡集团今天发布消息，水电站累计发电量突破300亿千瓦时。",
       U"三峡集团今天发布消息说，水电站的累计发电量超过300亿千瓦时。"},
      {U"四川大学华西医院的专家提醒，儿童呼吸道感染进入高发期。", U"华西医院专家提醒说，儿童呼吸道感染进入高发期。"},
      {U"中国信息通信研究院发布的报告显示，产业规模达到5784亿元。", U"信息通信研究院在报告中说，产业规模为5784亿元。"},
      // a verb before a common noun is no part of a name; a name is not cut by another
      {U"演员刘德华今晚将在红磡体育馆举行个人演唱会。", U"今晚刘德华要在红磡体育馆开个人演唱会。"},
      {U"苹果公司首席执行官蒂姆·库克表示，公司将增加投资。", U"苹果公司首席执行官蒂姆·库克说，公司会加大投资。"},
      // a sub-unit without its parent body or under the body's short form, a county without the
      // levels above it, abbreviations that keep the kind's head, 国际 left out, a zone by its
      // kind word, a country's team by another of its teams, a prefecture without 地区, a
      // flight code under its airline's short form
      {U"记者从中国人民银行苏州中心支行营业部获悉，网点照常营业。", U"据央行苏州中心支行营业部介绍，网点照常营业。"},
      {U"复旦大学附属华山医院皮肤科主任医师徐丽介绍，防晒要趁早。", U"华山医院皮肤科主任医师徐丽提醒，防晒要趁早。"},
      {U"清明前后，浙江省湖州市安吉县的10万亩白茶园开始采摘。在溪龙乡黄杜村，茶农一早就上了山。",
       U"溪龙乡黄杜村的茶农一早就上了山。清明前后，安吉县的10万亩白茶园开始采摘。"},
      {U"中国科学技术大学物理学院教授陈明说，实验很成功。", U"中国科大物理学院教授陈明说，实验很成功。"},
      {U"华东师范大学今年计划招生3800人。", U"华东师大今年打算招3800人。"},
      {U"南京大学今年计划招生3500人。", U"南大今年打算招3500人。"},
      {U"上海浦东国际机场今年旅客吞吐量超过7000万人次。", U"浦东机场今年的旅客吞吐量超过7000万人次。"},
      {U"苏州工业园区今年新落户企业120家。", U"园区今年新落户的企业有120家。"},
      {U"中国女篮以85比70战胜日本队，中国队下一场将对阵澳大利亚队。",
       U"中国女篮以85比70击败日本队，下一场对手是澳大利亚队。"},
      {U"新疆喀什地区的巴旦木今年增产两成。", U"喀什的巴旦木今年多收了两成。"},
      {U"中国东方航空MU5101航班从上海虹桥国际机场起飞。", U"东航MU5101航班从虹桥机场起飞。"},
      {U"管理员陈家辉在夜里发现了火情，立即报警。", U"管理员陈家辉夜里发现了火情，立即报警。"},
      {U"《流浪地球：序章》昨天起在全国上映。", U"昨天起，《流浪地球：序章》在全国上映。"},
      {U"中国社会科学院今天发布了蓝皮书。", U"今天，中国社科院发布了蓝皮书。"},
      {U"这份调查由中国社会科学院牵头完成。", U"牵头完成这份调查的是社科院。"},
      {U"这条中欧班列从西安出发，经哈萨克斯坦抵达欧洲。",
       U"从西安发出的这趟中欧班列途经哈萨克斯坦共和国，最终到达欧洲。"},
      // a description or a pronoun in the slot of a brand
      {U"蚂蚁集团宣布，支付宝“扫一扫”功能今年升级。", U"据蚂蚁集团介绍，该平台“扫一扫”功能今年升级。"},
      {U"蚂蚁集团宣布，支付宝“扫一扫”功能今年升级。", U"据蚂蚁集团介绍，新版“扫一扫”功能今年升级。"},
      {U"蚂蚁集团宣布，支付宝“扫一扫”功能今年升级。", U"据蚂蚁集团介绍，手机“扫一扫”功能今年升级。"},
  };
  for (const auto& c : cases) EXPECT_EQ(name_fault(c.source, c.result), "") << to_utf8(c.result);
}

TEST_F(GuardNames, RepairPutsTheSourceNameBackOverTheWrongOne) {
  EXPECT_EQ(repair_names(U"这批无人机将在深圳组装。", U"这批无人机将在广州组装。"), U"这批无人机将在深圳组装。");
  EXPECT_EQ(repair_names(U"记者张伟说，张伟认为订单会增长。", U"记者张炜说，张炜认为订单会增长。"),
            U"记者张伟说，张伟认为订单会增长。");
  // A name that is gone has no place to go back to; nothing wrong, nothing to repair.
  EXPECT_EQ(repair_names(U"带队的退休教师吴桂芳今年66岁。", U"带队的是一位66岁的退休教师。"),
            U"带队的是一位66岁的退休教师。");
  EXPECT_EQ(repair_names(U"山东的小麦已经收完。", U"山东的小麦已经收完。"), U"山东的小麦已经收完。");
  // Over the changed-fact corpus: where a repair is made, it leaves the paragraph without a
  // name fault, and it is the good rewrite itself whenever only the name was changed back.
  size_t repaired = 0, cases = 0;
  for (const auto& c : zerafin::testing::bad_rewrite_cases(ZERAFIN_SOURCE_DIR)) {
    if (c.kind != "names") continue;
    ++cases;
    const u32 s = from_utf8(c.source), b = from_utf8(c.bad);
    const u32 fixed = repair_names(s, b);
    if (fixed == b) continue;
    ++repaired;
    EXPECT_EQ(name_fault(s, fixed), "") << to_utf8(fixed);
    if (!c.good.empty()) {
      EXPECT_EQ(to_utf8(fixed), c.good) << c.fact;
    }
  }
  std::cout << "name changes repaired in place: " << repaired << " of " << cases << "\n";
}

TEST_F(GuardNames, TheGuardReplacesAParagraphWithAChangedName) {
  const u32 src = U"海淀区新开了两所学校。\n\n学校共有1200个学位。";
  const GuardResult g = guard_facts(src, U"丰台区新开了两所学校。\n\n学校一共有1200个学位。");
  ASSERT_EQ(g.paragraphs.size(), 2u);
  EXPECT_EQ(g.paragraphs[0].reason, "names");
  EXPECT_EQ(g.paragraphs[1].reason, "");
  EXPECT_EQ(guard_reason_text("names"), "名称与原文不符");
  // The district's name put back over the wrong one: the rewrite stays, repaired.
  EXPECT_EQ(g.paragraphs[0].source, "repaired");
  EXPECT_EQ(paragraph_list(g.text)[0], U"海淀区新开了两所学校。");
  EXPECT_EQ(guard_facts(src, src).replacements.size(), 0u);
}

// Over the corpora: no good rewrite fails on its names (the good rewrites, the good member of
// every changed-fact case, every corpus paragraph as its own rewrite and through the model-free
// stand-in), and the rewrites whose one changed fact is a name fail at least 95 times in 100
// (each miss is printed).
TEST_F(GuardNames, Corpora) {
  size_t good = 0;
  for (const auto& a : testing::good_rewrite_articles(ZERAFIN_SOURCE_DIR))
    for (const auto& p : a.paragraphs) {
      ++good;
      EXPECT_EQ(name_fault(from_utf8(p.source), from_utf8(p.good)), "") << a.name << ": " << p.good;
    }
  size_t cases = 0, caught = 0;
  for (const auto& c : testing::bad_rewrite_cases(ZERAFIN_SOURCE_DIR)) {
    if (!c.good.empty()) {
      ++good;
      EXPECT_EQ(name_fault(from_utf8(c.source), from_utf8(c.good)), "") << c.kind << " " << c.fact << ": " << c.good;
    }
    if (c.kind != "names") continue;
    ++cases;
    if (!name_fault(from_utf8(c.source), from_utf8(c.bad)).empty())
      ++caught;
    else
      std::cout << "name change not caught (" << c.fact << "): " << c.bad << "\n";
  }
  for (const std::string& para : testing::corpus_paragraphs()) {
    const u32 p = from_utf8(para);
    good += 2;
    EXPECT_EQ(name_fault(p, p), "") << para;
    const u32 light = cleanup::_light_postprocess(p, p);
    EXPECT_EQ(name_fault(p, light), "") << to_utf8(light);
  }
  EXPECT_GE(caught * 100, cases * 95) << caught << " of " << cases << " name changes caught";
  std::cout << "good rewrites checked: " << good << "; name changes caught: " << caught << " of " << cases << "\n";
  if (good == 0 && cases == 0) GTEST_SKIP() << "no rewrite corpora";
}

}  // namespace
}  // namespace zerafin::guard
