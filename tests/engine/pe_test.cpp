#include "platform/pe.h"

#include <gtest/gtest.h>

#include "engine_test_util.h"

using zerafin::enginetest::build_pe;
using zerafin::enginetest::PeSpec;
using zerafin::platform::pe_find_export;
using zerafin::platform::PeScan;

namespace {
const char* const WANT = "cuMemAddressReserve";
}

TEST(PeExports, FindsTheExactNameInBothLayouts) {
  for (bool plus : {true, false}) {
    PeSpec s;
    s.plus = plus;
    s.names = {"cuInit", "cuMemAddressFree", WANT, "cuMemCreate"};
    EXPECT_EQ(pe_find_export(build_pe(s), WANT), PeScan::Found) << (plus ? "PE32+" : "PE32");
  }
}

TEST(PeExports, NearMatchesDoNotCount) {
  for (const char* near : {"cuMemAddressReserveEx", "cumemaddressreserve", "cuMemAddressReserv"}) {
    PeSpec s;
    s.names = {"cuInit", near};
    EXPECT_EQ(pe_find_export(build_pe(s), WANT), PeScan::NotFound) << near;
  }
}

TEST(PeExports, MalformedImagesAreSkippedOrEndTheScan) {
  PeSpec good;
  good.names = {WANT};
  std::string img = build_pe(good);

  EXPECT_EQ(pe_find_export(img.substr(0, 63), WANT), PeScan::NotFound);
  std::string no_mz = img;
  no_mz[0] = 'X';
  EXPECT_EQ(pe_find_export(no_mz, WANT), PeScan::NotFound);
  std::string bad_sig = img;
  bad_sig[0x80 + 2] = 'X';
  EXPECT_EQ(pe_find_export(bad_sig, WANT), PeScan::NotFound);
  // Ends inside the optional header, before the export-table address: the scan stops.
  EXPECT_EQ(pe_find_export(img.substr(0, 0x80 + 24 + 100), WANT), PeScan::Abort);
  // e_lfanew pointing past the end: the signature test fails first, no abort.
  std::string far = img;
  zerafin::enginetest::put32(far, 60, 0x7fffffff);
  EXPECT_EQ(pe_find_export(far, WANT), PeScan::NotFound);

  PeSpec outside = good;
  outside.export_outside_sections = true;
  EXPECT_EQ(pe_find_export(build_pe(outside), WANT), PeScan::NotFound);

  // Export directory closer than 40 bytes to the end of the file.
  EXPECT_EQ(pe_find_export(img.substr(0, 0x400 + 39), WANT), PeScan::NotFound);
}

TEST(PeExports, NameTableLimitsAndUnterminatedNames) {
  PeSpec s;
  for (int i = 0; i < 8; ++i) s.names.push_back("cuFunc" + std::to_string(i));
  s.names.push_back(WANT);
  EXPECT_EQ(pe_find_export(build_pe(s), WANT, 9), PeScan::Found);
  EXPECT_EQ(pe_find_export(build_pe(s), WANT, 8), PeScan::NotFound);

  PeSpec unterminated;
  unterminated.names = {"cuInit", WANT};
  unterminated.terminate_last = false;
  EXPECT_EQ(pe_find_export(build_pe(unterminated), WANT), PeScan::NotFound);

  // A count that runs the pointer table past the end of the file.
  PeSpec overlong;
  overlong.names = {"cuInit"};
  overlong.number_of_names = 100000;
  EXPECT_EQ(pe_find_export(build_pe(overlong), WANT), PeScan::NotFound);
}
