// Direction words of the fact guard, by kind, each kind's two directions together.
#include "guard/direction_tables.h"

namespace zerafin::guard {

namespace {

DirectionWord up(u32v w, int kind = kAmount) { return {w, kind, true}; }
DirectionWord down(u32v w, int kind = kAmount) { return {w, kind, false}; }
DirectionWord cmp(u32v w, bool is_up) { return {w, kBound, is_up, true}; }
DirectionWord post(u32v w, int kind, bool is_up, bool comparative = false) {
  return {w, kind, is_up, comparative, true};
}
DirectionWord one(u32v w, bool is_up) { return {w, kAmount, is_up, false, false, true}; }

}  // namespace

const std::vector<DirectionWord> DIRECTION_WORDS = {
    // amounts that grow or shrink
    up(U"增长"), up(U"增加"), up(U"新增"), up(U"增多"), up(U"增至"), up(U"增幅"), up(U"上升"),
    up(U"升至"), up(U"升到"), up(U"升高"), up(U"回升"), up(U"攀升"), up(U"跃升"), up(U"飙升"),
    up(U"上涨"), up(U"涨了"), up(U"涨到"), up(U"涨至"), up(U"涨幅"), up(U"走高"), up(U"提高"),
    up(U"提升"), up(U"抬升"), up(U"上调"), up(U"上浮"), up(U"调高"), up(U"激增"), up(U"大增"),
    up(U"猛增"), up(U"递增"), up(U"扩大"), up(U"加快"), up(U"快了"), up(U"加大"), up(U"延长"),
    up(U"多了"), up(U"多出"), up(U"多花"), up(U"高了"), up(U"高出"), up(U"偏高"), up(U"贵了"),
    up(U"走强"), up(U"跑赢"), up(U"反弹"), up(U"升温"), up(U"涨价"), up(U"提价"), up(U"加价"),
    up(U"加速"), up(U"提速"), up(U"扩张"), up(U"上行"), up(U"翻番"), up(U"翻倍"),
    down(U"下降"), down(U"降低"), down(U"降至"), down(U"降到"), down(U"降了"), down(U"降幅"),
    down(U"下跌"), down(U"跌了"), down(U"跌至"), down(U"跌到"), down(U"跌幅"), down(U"回落"),
    down(U"下滑"), down(U"走低"), down(U"减少"), down(U"减至"), down(U"减到"), down(U"减了"),
    down(U"缩减"), down(U"锐减"), down(U"骤降"), down(U"大跌"), down(U"递减"), down(U"下调"),
    down(U"下浮"), down(U"调低"), down(U"缩小"), down(U"收窄"), down(U"放缓"), down(U"减缓"),
    down(U"慢了"), down(U"缩短"), down(U"少了"), down(U"低了"), down(U"偏低"), down(U"便宜了"),
    down(U"走弱"), down(U"跑输"), down(U"萎缩"), down(U"降温"), down(U"降价"), down(U"减价"),
    down(U"减速"), down(U"降速"), down(U"收缩"), down(U"下行"),
    // amounts compared with a bound
    cmp(U"超过", true), cmp(U"超出", true), cmp(U"高于", true), cmp(U"多于", true), cmp(U"大于", true),
    cmp(U"不低于", true), cmp(U"不少于", true), cmp(U"不止", true), cmp(U"至少", true), cmp(U"最少", true),
    cmp(U"逾", true),
    cmp(U"不到", false), cmp(U"不足", false), cmp(U"低于", false), cmp(U"少于", false), cmp(U"小于", false),
    cmp(U"不超过", false), cmp(U"不高于", false), cmp(U"不多于", false), cmp(U"至多", false),
    cmp(U"最多", false), cmp(U"未满", false), cmp(U"不满", false), cmp(U"不及", false),
    {U"超", kBound, true, true, false, true},
    // comparisons, which read as a change and as a bound alike (高出平均水平2个百分点 against
    // 低于平均水平2个百分点)
    cmp(U"高出", true), cmp(U"多出", true), cmp(U"高了", true), cmp(U"偏高", true), cmp(U"跑赢", true),
    cmp(U"低了", false), cmp(U"偏低", false), cmp(U"跑输", false),
    {U"高", kBound, true, true, false, true}, {U"低", kBound, false, true, false, true},
    post(U"以上", kBound, true, true), post(U"之上", kBound, true, true),
    post(U"以下", kBound, false, true), post(U"之下", kBound, false, true),
    post(U"以内", kBound, false, true), post(U"之内", kBound, false, true),
    // one character right before its number
    one(U"涨", true), one(U"升", true), one(U"增", true), one(U"多", true), one(U"高", true),
    one(U"快", true), one(U"贵", true),
    one(U"跌", false), one(U"降", false), one(U"减", false), one(U"少", false), one(U"低", false),
    one(U"慢", false),
    // a currency's value
    up(U"升值", kValue), up(U"走强", kValue), down(U"贬值", kValue), down(U"走弱", kValue),
    // trade and budget balances
    up(U"顺差", kBalance), up(U"盈余", kBalance), down(U"逆差", kBalance), down(U"赤字", kBalance),
    post(U"顺差", kBalance, true), post(U"盈余", kBalance, true), post(U"逆差", kBalance, false),
    post(U"赤字", kBalance, false),
    // profit and loss
    up(U"盈利", kProfit), up(U"赚了", kProfit), up(U"赚", kProfit), up(U"扭亏", kProfit),
    down(U"亏损", kProfit), down(U"亏了", kProfit), down(U"净亏损", kProfit), down(U"亏", kProfit),
    post(U"盈利", kProfit, true), post(U"亏损", kProfit, false),
    // money flowing in or out
    up(U"净流入", kFlow), up(U"流入", kFlow), up(U"净买入", kFlow), up(U"买入", kFlow), up(U"增持", kFlow),
    up(U"加仓", kFlow),
    down(U"净流出", kFlow), down(U"流出", kFlow), down(U"净卖出", kFlow), down(U"卖出", kFlow), down(U"减持", kFlow),
    down(U"减仓", kFlow),
    // earlier or later
    up(U"提前", kTiming), up(U"提早", kTiming), up(U"早了", kTiming), up(U"早于", kTiming),
    down(U"推迟", kTiming), down(U"延后", kTiming), down(U"推后", kTiming), down(U"延迟", kTiming),
    down(U"晚了", kTiming), down(U"晚于", kTiming),
    {U"早", kTiming, true, false, false, true}, {U"晚", kTiming, false, false, false, true},
};

const std::vector<u32v> DIRECTION_BLOCKERS = {
    U"最高", U"最低", U"最快", U"最慢", U"最多的", U"最少的", U"多少", U"降水", U"降雨",
    U"降雪", U"升级", U"增值", U"减肥", U"高峰", U"低谷", U"高温", U"低温", U"高速", U"高铁",
    U"高校", U"高中", U"高考", U"高新", U"高层", U"高端", U"低端", U"多家", U"多个", U"多名",
    U"多地", U"多位", U"多项", U"多次", U"多年", U"少年", U"少数", U"快递", U"快车", U"超市", U"超级",
    U"超大", U"超高", U"超长",
};

const std::vector<u32v> DIRECTION_NEGATIONS = {
    U"不得", U"不能", U"不会", U"不可", U"不应", U"不宜", U"并未", U"没有", U"不", U"未", U"没",
};

const u32v DIRECTION_FILLERS = U"了约近达出至到将为";

const u32v COMPASS_MOTIONS = U"下上移进迁返归飞撤退推扩行";

const u32v INWARD_CHARS = U"进入";
const u32v OUTWARD_CHARS = U"出";
const u32v PASSAGE_PLACES = U"城港站境京关口岛园库厂";

// Longest first within each way's pair, so 高出 is read before 高.
const std::vector<ComparisonWord> COMPARED_ADJECTIVES = {
    {U"高出", true}, {U"多出", true}, {U"低出", false}, {U"少出", false},
    {U"高", true},   {U"多", true},   {U"快", true},    {U"大", true},   {U"贵", true},
    {U"低", false},  {U"少", false},  {U"慢", false},   {U"小", false},  {U"便宜", false},
};
const std::vector<ComparisonWord> COMPARING_VERBS = {
    {U"高于", true},  {U"多于", true},  {U"大于", true},  {U"快于", true},  {U"高出", true}, {U"多出", true},
    {U"低于", false}, {U"少于", false}, {U"小于", false}, {U"慢于", false},
};

}  // namespace zerafin::guard
