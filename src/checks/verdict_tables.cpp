// Constant tables of the badness, retry and copy checks.
#include "checks/checks.h"
#include "checks/verdict_tables.h"

namespace zerafin::checks {

// The global-term pass takes entries of two to four characters, so the single-character 斛 is
// skipped there.
const std::vector<u32v> CORE_KEYWORDS = {
    U"总督",   U"巡抚",   U"知府",     U"知县",     U"品级", U"俸禄", U"养廉银", U"银两", U"斛",
    U"正二品", U"从一品", U"兵部尚书", U"右都御史", U"清朝", U"明朝", U"唐朝",   U"宋朝", U"元代",
    U"年收入", U"购买力", U"换算",     U"毛收入",   U"幕僚", U"师爷", U"皇帝",   U"康熙", U"乾隆",
};

// severe_fault flags a paragraph opening with 魔君 only if the source lacks that word.
const std::array<u32v, 5> HALLUC_EXTRA_WORDS = {
    U"九寨沟", U"魔君", U"李侯爷", U"变形金刚", U"死去活来",
};

const u32v _ok_dup = U"渐明纷往常仅刚默悄缓迫繁新清深高高远远长长大小好好早早";

const u32v END_MARKS = U"。！？…\"\u201D";

}  // namespace zerafin::checks
