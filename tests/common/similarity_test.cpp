// The gestalt matcher against vectors computed by the reference matcher
// (tests/fixtures/gen_similarity_vectors.py), plus the junk-rule cases worth reading inline.
#include "common/similarity.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "common/json.h"
#include "common/text.h"

namespace zerafin {
namespace {

// Compares SequenceMatcher and its free-function forms with stored reference results, then with
// small cases worked out by hand. The reference file gives each ratio as hexadecimal
// floating-point text, which strtod reads without rounding, so doubles can be compared exactly.
// Matching blocks and opcodes are turned into one text format from both the C++ values and the
// JSON arrays, which makes a mismatch readable in the failure message.
double from_hex(const json& v) { return std::strtod(v.get<std::string>().c_str(), nullptr); }

std::string blocks_text(const std::vector<MatchingBlock>& bl) {
  std::ostringstream o;
  for (const auto& m : bl) o << "(" << m.a << "," << m.b << "," << m.size << ")";
  return o.str();
}

std::string blocks_text(const json& bl) {
  std::ostringstream o;
  for (const auto& m : bl) o << "(" << m[0] << "," << m[1] << "," << m[2] << ")";
  return o.str();
}

// The tag name comes from op_tag_name here and straight from the JSON in the other overload, so
// the comparison also checks the names themselves.
std::string opcodes_text(const std::vector<Opcode>& ops) {
  std::ostringstream o;
  for (const auto& op : ops)
    o << op_tag_name(op.tag) << "(" << op.i1 << "," << op.i2 << "," << op.j1 << "," << op.j2 << ")";
  return o.str();
}

std::string opcodes_text(const json& ops) {
  std::ostringstream o;
  for (const auto& op : ops)
    o << op[0].get<std::string>() << "(" << op[1] << "," << op[2] << "," << op[3] << "," << op[4] << ")";
  return o.str();
}

TEST(Similarity, ReferenceVectors) {
  const std::string path = std::string(ZERAFIN_FIXTURES) + "/similarity_vectors.json";
  std::ifstream in(path, std::ios::binary);
  ASSERT_TRUE(in) << path;
  std::stringstream buf;
  buf << in.rdbuf();
  const auto doc = parse_json(buf.str());
  ASSERT_TRUE(doc.has_value());
  const json& vectors = (*doc)["vectors"];
  // Without a minimum count, an empty list would let the loop below pass without checking
  // anything.
  ASSERT_GE(vectors.size(), 300u);
  for (const json& v : vectors) {
    const u32 a = json_u32(v["a"]), b = json_u32(v["b"]);
    const bool autojunk = v["autojunk"].get<bool>();
    // The same pair of strings can give different results under the two settings, so a failure
    // message names the setting too.
    SCOPED_TRACE(v["name"].get<std::string>() + (autojunk ? " (autojunk)" : " (no autojunk)"));

    SequenceMatcher sm(a, b, autojunk);
    const double want = from_hex(v["ratio_hex"]);
    // Bit-exact, not approximately equal.
    EXPECT_EQ(std::bit_cast<uint64_t>(sm.ratio()), std::bit_cast<uint64_t>(want));
    EXPECT_EQ(std::bit_cast<uint64_t>(similarity_ratio(a, b, autojunk)), std::bit_cast<uint64_t>(want));
    // Also checks the printed form: the shortest decimal text that reads back as the same double,
    // as Python's repr gives.
    EXPECT_EQ(py_float_repr(similarity_ratio(a, b, autojunk)), v["ratio"].get<std::string>());
    EXPECT_EQ(sm.quick_ratio(), from_hex(v["quick_ratio_hex"]));
    EXPECT_EQ(sm.real_quick_ratio(), from_hex(v["real_quick_ratio_hex"]));

    // Ranges are half open, so 0 to size covers the whole of each string.
    const MatchingBlock longest = sm.find_longest_match(0, static_cast<long>(a.size()), 0, static_cast<long>(b.size()));
    EXPECT_EQ(longest,
              (MatchingBlock{v["longest"][0].get<long>(), v["longest"][1].get<long>(), v["longest"][2].get<long>()}));

    EXPECT_EQ(blocks_text(sm.get_matching_blocks()), blocks_text(v["blocks"]));
    EXPECT_EQ(opcodes_text(sm.get_opcodes()), opcodes_text(v["opcodes"]));
    // The free functions must agree with a matcher object that has already answered other
    // questions.
    EXPECT_EQ(matching_blocks(a, b, autojunk), sm.get_matching_blocks());
    EXPECT_EQ(opcodes(a, b, autojunk), sm.get_opcodes());
  }
}

// The junk rule leaves popular characters out of the index, but the block found is still
// extended over them, even from an empty match.
TEST(Similarity, PopularCharactersOfALongSecondString) {
  const u32 x10(10, U'x'), x300(300, U'x');
  // "x" is not in the index, so the search starts from an empty match at 0,0 and grows forward
  // over all ten characters. The zero-length block at the end marks both string lengths and closes
  // every list.
  EXPECT_EQ(matching_blocks(x10, x300), (std::vector<MatchingBlock>{{0, 0, 10}, {10, 300, 0}}));
  EXPECT_EQ(similarity_ratio(x10, x300), 20.0 / 310.0);
  // Here the empty match at 0,0 cannot grow, because "y" differs from "x", and the later "x" is
  // never looked up. The ratio is therefore 0.
  EXPECT_EQ(similarity_ratio(U"yx", x300), 0.0);
  // Without the rule the lone "x" matches.
  EXPECT_EQ(matching_blocks(U"yx", x300, false), (std::vector<MatchingBlock>{{1, 0, 1}, {2, 300, 0}}));
  // Below 200 characters nothing is popular.
  const u32 x199(199, U'x');
  // One matching character counts twice over the total length: 2 * 1 / (2 + 199).
  EXPECT_EQ(similarity_ratio(U"yx", x199), 2.0 / 201.0);
}

TEST(Similarity, EmptyStringsTiesAndMergedBlocks) {
  // Two empty strings have a total length of 0, so the ratio is defined as 1 instead of being
  // divided.
  EXPECT_EQ(similarity_ratio(U"", U""), 1.0);
  EXPECT_EQ(similarity_ratio(U"", U"文字"), 0.0);
  EXPECT_EQ(opcodes(U"", U""), std::vector<Opcode>{});
  EXPECT_EQ(opcodes(U"文字", U""), (std::vector<Opcode>{{OpTag::Delete, 0, 2, 0, 0}}));
  EXPECT_EQ(opcodes(U"", U"文字"), (std::vector<Opcode>{{OpTag::Insert, 0, 0, 0, 2}}));
  // Ties go to the earliest position in a, then in b.
  SequenceMatcher tie(U"好的好的", U"的好的好");
  // Two blocks of length 3 exist, at a=0, b=1 and at a=1, b=0. The smaller position in a decides.
  EXPECT_EQ(tie.find_longest_match(0, 4, 0, 4), (MatchingBlock{0, 1, 3}));
  EXPECT_EQ(SequenceMatcher(U"ab", U"abab").find_longest_match(0, 2, 0, 4), (MatchingBlock{0, 0, 2}));
  // The blocks are "ab" at 1,0 and "cd" at 4,3. The gaps around them become the delete, replace
  // and insert steps, and an empty side is given as two equal indices.
  EXPECT_EQ(opcodes_text(opcodes(U"qabxcd", U"abycdf")),
            "delete(0,1,0,0)equal(1,3,0,2)replace(3,4,2,3)equal(4,6,3,5)insert(6,6,5,6)");
  // Code points, not UTF-8 or UTF-16 units.
  EXPECT_EQ(matching_blocks(U"𠀀😀", U"😀"), (std::vector<MatchingBlock>{{1, 0, 1}, {2, 1, 0}}));
}

TEST(Similarity, CopiesAndOutOfRangeSearch) {
  SequenceMatcher sm(U"今天天气很好。", U"今天天气不错。");
  SequenceMatcher copy = sm;
  EXPECT_EQ(copy.ratio(), sm.ratio());
  EXPECT_EQ(copy.get_opcodes(), sm.get_opcodes());
  // Ranges beyond the strings are clamped instead of read out of bounds.
  EXPECT_EQ(sm.find_longest_match(-5, 100, 0, 100), sm.find_longest_match(0, 7, 0, 7));
  // A range whose start lies past its end holds nothing, so the result has size 0.
  EXPECT_EQ(sm.find_longest_match(5, 2, 0, 7).size, 0);
}

}  // namespace
}  // namespace zerafin
