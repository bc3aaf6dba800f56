// Tables of the guard's name verdict: the usual short names of public bodies, and the kind
// words that name the same kind of thing.
#include "guard/guard_internal.h"

namespace zerafin::guard::detail {

const std::vector<std::pair<u32v, u32v>> NAME_ALIASES = {
    {U"中国人民银行", U"央行"},
    {U"中国人民银行", U"人民银行"},
    {U"中国人民银行", U"人行"},
    {U"国家发展和改革委员会", U"发改委"},
    {U"国家发展改革委", U"发改委"},
    {U"发展和改革委员会", U"发改委"},
    {U"发展改革委", U"发改委"},
    {U"住房和城乡建设委员会", U"住建委"},
    {U"住房城乡建设委员会", U"住建委"},
    {U"住房和城乡建设局", U"住建局"},
    {U"住房和城乡建设部", U"住建部"},
    {U"卫生健康委员会", U"卫健委"},
    {U"北京大学", U"北大"},
    {U"清华大学", U"清华"},
    {U"中国人民大学", U"人大"},
    {U"全国人民代表大会", U"全国人大"},
    {U"人民代表大会", U"人大"},
    {U"中国科学院", U"中科院"},
    {U"中国社会科学院", U"社科院"},
    {U"中国证券监督管理委员会", U"证监会"},
    {U"国家金融监督管理总局", U"金融监管总局"},
    {U"国家市场监督管理总局", U"市场监管总局"},
    {U"市场监督管理局", U"市场监管局"},
    {U"国家外汇管理局", U"外汇局"},
    {U"中央电视台", U"央视"},
    {U"新华通讯社", U"新华社"},
    {U"世界卫生组织", U"世卫组织"},
    {U"中国国际进口博览会", U"进博会"},
    {U"中国进出口商品交易会", U"广交会"},
    {U"亚洲运动会", U"亚运会"},
    {U"奥林匹克运动会", U"奥运会"},
    {U"香港联合交易所", U"港交所"},
    {U"香港联合交易所", U"联交所"},
    {U"中华人民共和国", U"中国"},
    {U"人民政府", U"政府"},
};

const std::vector<std::vector<u32v>> KIND_CLASSES = {
    // public bodies
    {U"部", U"委", U"局", U"厅", U"署", U"办", U"委员会", U"办公室", U"指挥部"},
    // schools
    {U"大学", U"学院", U"中学", U"小学", U"幼儿园", U"校"},
    // firms
    {U"公司", U"集团", U"有限公司", U"股份有限公司", U"有限责任公司", U"分公司", U"控股", U"科技", U"电子", U"通信"},
    // banks
    {U"银行", U"分行", U"支行"},
    // research
    {U"研究院", U"研究所", U"研究中心", U"实验室"},
    // courts
    {U"法院", U"检察院"},
    // divisions of a country
    {U"省", U"市", U"县", U"区", U"州", U"自治区", U"自治州", U"自治县", U"特别行政区"},
    {U"镇", U"乡", U"村", U"街道", U"社区"},
    // zones
    {U"园区", U"新区", U"开发区", U"高新区"},
    // roads and railways
    {U"路", U"街", U"大道", U"大街", U"巷"},
    {U"铁路", U"高铁", U"高速", U"高速铁路"},
    // venues
    {U"体育场", U"体育馆", U"体育中心", U"广场", U"公园"},
    // stops
    {U"站", U"火车站", U"机场", U"码头", U"港"},
    // waters and mountains
    {U"江", U"河", U"湖"},
    {U"山", U"峰", U"顶", U"岭"},
    // museums and theatres
    {U"博物馆", U"博物院", U"美术馆", U"图书馆", U"纪念馆", U"剧院", U"大剧院"},
    // plants
    {U"水电站", U"电站", U"水库"},
};

}  // namespace zerafin::guard::detail
