// Constant tables of the output checks: the rule-echo word sets, in the order the tests read them.
#include "checks/checks_tables.h"

namespace zerafin::checks {

// The keyword test compares only the first 40 code points, exactly the first literal line, so
// editing that line shifts the ratio for two-hit sentences.
const u32v FORCE_SAFE_RULES_TEXT =
    U"保持原文的段落和句子划分，禁止合并或拆分句子，禁止把句子拆成多行、禁止一句一行；"
    U"每个句子以原文的句末标点结尾（句号/感叹号/问号），不得丢失句号；段落必须完整输出，禁止中途截断。";

// Each entry counts once if it occurs anywhere, and overlapping entries add up: 模糊说法 also hits 模糊
// and 说法, reaching the three-hit limit alone.
const WordList ECHO_KEYWORDS = {
    U"保持原文",     U"段落",     U"句子划分", U"合并",     U"拆分",       U"多行",     U"句号",     U"感叹号",
    U"问号",         U"完整输出", U"中途",     U"只输出",   U"禁止",       U"不允许",   U"不得",     U"结尾标点",
    U"结尾符号",     U"原样保留", U"数字铁律", U"模糊说法", U"本段包含",   U"这些数字", U"原样出现", U"铁律",
    U"整体",         U"空白",     U"每一句",   U"每句话",   U"每一段",     U"每个句子", U"整个",     U"全部",
    U"都不能",       U"必须",     U"标点符号", U"独立成段", U"不能分开",   U"保留",     U"模糊",     U"一半",
    U"说法",         U"数据",     U"大部分",   U"代替",     U"多个句子",   U"句子组成", U"重新排列", U"重新组织",
    U"在不改变原意", U"重新组合", U"保持原意", U"句子顺序", U"原有的意思", U"不能添加", U"不能减少",
};

// Matched anywhere in the sentence, not just at its start; the hits add to those of the next four
// lists, and rule 8 needs four in total.
const WordList ECHO_START = {
    U"保持原文",   U"原文的段落",   U"原文的句子", U"原文的结构", U"原文的段落结构", U"不得改变原文", U"段落和句子",
    U"保持原来的", U"保持了原来的", U"所有的数字", U"直接对原文", U"对每一个数字",   U"对每个数字",   U"每一个数字",
};

const WordList ECHO_FORBID = {
    U"不能对", U"不能把",   U"不能将",   U"不允许",   U"禁止",   U"不得",   U"不可",
    U"不应",   U"没有改变", U"没有更改", U"不会改变", U"不改变", U"不进行", U"进行重写",
};

// Also read by rules 6 and 7, where one of these words beside 保持原文 or 句子划分 is enough, so a new
// entry widens three rules.
const WordList ECHO_ACTION = {
    U"合并",     U"拆分",     U"分割", U"重新排列", U"重排", U"分开", U"分界", U"分节",
    U"一句一行", U"两三句话", U"多行", U"拆开",     U"拆散", U"切断", U"删除",
};

// 结尾标点 also hits 结尾, so it alone supplies the two hits rule 10 asks for after an opener.
const WordList ECHO_PUNC = {
    U"句号", U"感叹号", U"问号", U"结尾符号", U"结尾标点", U"句末标点", U"末尾", U"结尾",
};

// The opener 每一段 already contains 一段, leaving rule 10 one hit short.
const WordList ECHO_OUTPUT = {
    U"完整输出", U"完整地输出", U"完整地呈现", U"中途", U"省略", U"截断", U"不得丢失", U"原样保留", U"一段",
};

const WordList RULE_START = {
    U"每个", U"所有", U"任何", U"每一",   U"本段",   U"这些",   U"整个",
    U"全部", U"以上", U"上述", U"改写后", U"修改后", U"原文中",
};

// Three hits are needed after a RULE_START opener: 每个段落必须完整输出 has four (段落, 必须, 完整, 输出).
const WordList RULE_FEAT = {
    U"保留", U"输出", U"出现", U"包含", U"不能", U"必须", U"禁止", U"不得", U"完整", U"原样",
    U"段落", U"句子", U"数字", U"结构", U"内容", U"组合", U"组成", U"排列", U"独立", U"空白",
    U"意思", U"原意", U"部分", U"整体", U"标点", U"句号", U"省略", U"缩减", U"压缩", U"缩短",
};

// Only a sentence that names the text itself (its paragraphs, sentences, marks, the source or
// the rewriting) can echo the rules; content about data, structures or parts never does.
const WordList ECHO_TEXT_WORDS = {
    U"段落",   U"句子", U"原文", U"原样", U"改写", U"重写", U"输出", U"标点", U"句号",
    U"感叹号", U"铁律", U"本段", U"文中", U"每句", U"每段", U"短语", U"小句",
};

// Marks containing 数字 or 保留 satisfy the second list themselves; others, such as 密度为, need a
// separate word.
const WordList STRONG_R2_MARKS = {
    U"数量限制", U"本段共有", U"个数字", U"这一部分要保留", U"密度为", U"冒出的数字", U"本段中冒出",
};
const WordList STRONG_R2_WORDS = {U"数字", U"保留", U"省略", U"原版", U"原样", U"修改", U"部分"};

const WordList STRONG_R3_MARKS = {U"数字锁定", U"本段包含以下数字", U"本段包含这些数字", U"本段所包含的数据"};

const WordList STRONG_R5_SUBJECTS = {U"数字", U"数据", U"数值"};
// Two hits are required because ordinary reporting uses 大约 or 一半 too.
const WordList STRONG_R5_WORDS = {
    U"保留", U"原样", U"模糊", U"大约", U"大概", U"含糊", U"说法", U"代替", U"一半", U"不得", U"不能",
};

const WordList STRONG_R10_OPENERS = {U"每个句子", U"每个段落",   U"整个段落", U"所有句子", U"全部句子",
                                     U"每一条",   U"每一个句子", U"每一段",   U"整个正文"};
const WordList STRONG_R10_WORDS = {U"结尾", U"完整", U"保持", U"结束", U"整体", U"输出", U"必须"};
// Openers naming 句子 or 段落 meet this condition themselves; 每一条, 每一段 and 整个正文 need the noun
// elsewhere.
const WordList STRONG_R10_NOUNS = {U"句子", U"段落"};

const WordList STRONG_R11_OPENERS = {U"段落", U"句子",   U"每句",     U"每一句",
                                     U"每段", U"每一个", U"每个短语", U"每一个短语"};
const WordList STRONG_R11_WORDS = {
    U"完整", U"输出",   U"写出",   U"中途",   U"截断", U"断掉", U"句号", U"结尾",
    U"结束", U"不能断", U"不能拆", U"不能把", U"不许", U"必须", U"短语", U"小句",
};

// Matched anywhere, unlike the openers of rules 10 and 11.
const WordList STRONG_R12_MARKS = {
    U"每一个短语", U"每个短语", U"短语要",     U"不能分割掉", U"段落也要", U"内容都输出",
    U"所有的内容", U"每句话要", U"完整地写完", U"写完",       U"分段断续",
};
const WordList STRONG_R12_WORDS = {
    U"完整", U"输出", U"写出", U"末尾",   U"结尾", U"分割", U"中断", U"不能", U"禁止", U"小句",
    U"断开", U"整体", U"句号", U"感叹号", U"问号", U"结束", U"断续", U"排列", U"整齐", U"打印",
};

// 保留 is in both weak lists, so with it only the text-word condition remains.
const WordList WEAK_ECHO_SUBJECTS = {U"本段", U"数字", U"数据", U"改写", U"修改", U"保留"};
const WordList WEAK_ECHO_VERBS = {U"保留", U"必须", U"包含", U"为", U"原样", U"不能"};

}  // namespace zerafin::checks
