// Chinese words and names: where one word ends and the next begins, and which words of a
// text name a person, a place, an organisation or a thing.
//
// The words come from the jieba dictionary that Debian's python3-jieba ships (read as a data
// file: each line a word, its frequency and its part of speech), cut the way jieba cuts
// without its statistical model: the route through the text's dictionary words with the
// highest product of word frequencies. Without the file the words come from ICU's
// dictionary-based word break iterator and the names from their shape alone (one log line
// says so). The dictionary is read once, on first use, and shared read-only: every function
// here is pure and safe to call from any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/text.h"

namespace zerafin {

// Where the jieba dictionary lies on a Debian system.
extern const char* const WORD_DICT_PATH;

// Part of speech of a dictionary word, coarsely.
enum class WordTag : uint8_t {
  None,  // not in the dictionary
  Noun,
  Person,
  Place,
  Org,
  Proper,  // n; nr nrt nrfg; ns; nt; nz
  Verb,
  Adj,
  Adverb,
  Pronoun,
  Numeral,
  Measure,
  Prep,
  Conj,
  Particle,
  Place_word /* f s */,
  Time,
  Abbrev /* j: 央行, 浦发 */,
  Other,
};

// One word of a text: [begin, end) in code points.
struct Word {
  size_t begin = 0, end = 0;
  WordTag tag = WordTag::None;
  uint32_t freq = 0;  // dictionary frequency (0: not a dictionary word)
  size_t size() const { return end - begin; }
};

enum class NameKind : uint8_t { Person, Place, Org, Proper };

// One name of a text: [begin, end) in code points. Adjacent names that name one thing
// (江苏省苏州市, 苏州大学能源学院) share a `group`; the last of a group is its head.
struct Name {
  size_t begin = 0, end = 0;
  NameKind kind = NameKind::Proper;
  size_t group = 0;
  bool strong = false;   // its shape or its context says it is a name, not only the dictionary
  bool subject = false;  // it opens a clause before a verb, an adverb or a time word
  bool generic = false;  // ordinary words before its kind word (人民医院, 文化宫站, 环城公路)
  size_t size() const { return end - begin; }
};

// The dictionary. Opaque; load_word_dict builds one, shared_word_dict is the process's own.
struct WordDict;

// The dictionary read from `path` (a jieba dict.txt); an empty dictionary when the file is
// missing or unreadable, and the cut then falls back to ICU.
std::shared_ptr<const WordDict> load_word_dict(const std::string& path);
// The dictionary of WORD_DICT_PATH, read on first use; logs one "[words]" line when absent.
const WordDict& shared_word_dict();
// True when `d` holds words (the file was there).
bool has_words(const WordDict& d);

// Frequency and part of speech of `word` in the dictionary (0 and None when absent).
uint32_t word_freq(u32v word, const WordDict& d = shared_word_dict());
WordTag word_tag(u32v word, const WordDict& d = shared_word_dict());
bool is_dict_word(u32v word, const WordDict& d = shared_word_dict());

// The words of `text`, in order, covering it without gaps. Runs of ASCII letters and digits
// (with "." "-" "+" between them) are one word each; every other character outside the
// ideographs is a word of its own.
std::vector<Word> cut_words(u32v text, const WordDict& d = shared_word_dict());

// The word boundaries of `text`: offsets 0 and text.size() and every offset where one word of
// cut_words ends and the next begins, ascending.
std::vector<size_t> word_bounds(u32v text, const WordDict& d = shared_word_dict());
// True when both ends of [begin, end) are word boundaries (`bounds` from word_bounds).
bool on_bounds(const std::vector<size_t>& bounds, size_t begin, size_t end);
// Index into `words` (as cut_words gives them) of the word holding code point `pos`; the last
// word for a position past the end.
size_t word_at(const std::vector<Word>& words, size_t pos);

// The names of `text` in order of their start.
std::vector<Name> find_names(u32v text, const WordDict& d = shared_word_dict());

// Forms of a name that still name it where the name itself is absent: the name without its
// kind word (苏州市 -> 苏州, 海淀区 -> 海淀, 清华大学 -> 清华) when two characters or more
// remain, except where an organisation would become the place it is named after (苏州大学 is
// not 苏州). People and quoted names have none.
std::vector<u32> name_short_forms(u32v name, NameKind kind, const WordDict& d = shared_word_dict());

// True when text[begin, end) has the shape of a person's name: a family name and one or two
// characters of a given name, no dictionary word of another kind, its ends on word
// boundaries. For a name that no context marks (按周炜的说法) where the source names 周敏.
bool person_shaped(u32v text, size_t begin, size_t end, const WordDict& d = shared_word_dict());

// True when the dictionary knows `word` as a place by the forms it lists (苏州 -> 苏州市,
// 深圳 -> 深圳大学); 城市 or 台风 carry the place tag without them.
bool is_place_name(u32v word, const WordDict& d = shared_word_dict());

// The kind word a place or organisation name ends with after two characters or more (市 for
// 苏州市, 大学 for 苏州大学, none for 广州), or "".
u32 name_suffix(u32v name);

// The kind word `name` ends with, with at least one character before it and two before a kind
// word of one character (区 for 海淀区, 新区 for 高新区, 医院 for 中医院, none for 广州), or "".
u32 kind_word(u32v name);

}  // namespace zerafin
