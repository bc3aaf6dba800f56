// Constant tables of the post-review repairs (the tweak table) and the hard-error mining.
#include "review/review.h"

namespace zerafin::review {

// Pairs run in order, each on the previous one's output, so 另一方面 must precede 一方面: reversed, it
// would become 另一来 instead of 同时.
const std::vector<std::pair<u32, u32>> TWEAK_REP = {
    {U"但是", U"不过"},
    {U"但苹果", U"可苹果"},
    {U"而且", U"并且"},
    {U"或者", U"或是"},
    {U"另一方面", U"同时"},
    {U"一方面", U"一来"},
    {U"现在确实比之前值钱了", U"如今价值相比过去明显上涨"},
    {U"确实比之前值钱了", U"价值相比过去明显上涨"},
    {U"比之前值钱了", U"较过去价值上涨"},
    {U"比之前更值钱", U"比过去更有价值"},
    {U"翻新再卖", U"翻新后二次出售"},
    {U"翻新再出售", U"翻新后再售卖"},
    {U"拆零件用", U"拆解零部件来用"},
    {U"拆零件", U"拆解零件"},
    {U"赚得更多一些", U"收益会更高"},
    {U"赚得更多", U"获利更高"},
    {U"这里有个细节值得琢磨", U"有个细节需要留意"},
    {U"回收价普遍比", U"回收价相比"},
    {U"普遍比iPhone", U"相比iPhone"},
    {U"同样是旗舰机", U"即便是旗舰机"},
    {U"同样是旗舰机型", U"即便是旗舰机型"},
    {U"能抵几千块", U"也能抵扣几千块"},
    {U"价格差异", U"价差"},
    {U"还是我家的设备保值", U"自家设备依旧更保值"},
    {U"你手里那台", U"你那台"},
    {U"你手里的那台", U"你那台"},
    {U"用了两三年", U"使用了两三年"},
};

// classify_hard_error compares only presence, not count: going from one of these to two is no
// reversal, from none to one is.
const std::vector<u32> NEG_WORDS = {U"不", U"没", U"未", U"非", U"无", U"别", U"莫", U"毋", U"勿"};

// One hit in either sentence is enough, but number and negation changes are classified first.
const u32 PN_CHARS = U"督抚州县省品官衙院寺府部阁司监道";

}  // namespace zerafin::review
