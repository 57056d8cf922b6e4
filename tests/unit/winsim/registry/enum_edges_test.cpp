// Registry enumeration at its edges, by the rows of
// tests/windows/reg_enum_rows.h, which tests/windows/reg_enum_conformance.cpp
// runs under Wine: each row shows Wine's outcome beside winsim's, and winsim's
// is asserted (Wine's where the row gives no other, with the reason when it
// does).
#include <gtest/gtest.h>

#include "test_image.h"
#include "windows/reg_enum_rows.h"

namespace {

TEST(RegEnumEdges, AsMeasuredUnderWine) {
  const size_t rows = sizeof reg_enum::kRows / sizeof reg_enum::kRows[0];
  for (size_t n = 0; n < rows; ++n) {
    const reg_enum::Row& row = reg_enum::kRows[n];
    TestImage image;
    image.WriteRegistry("");
    winsim::Machine& m = image.Load();
    m.lastError = kErrorMarker;
    const std::string got = reg_enum::Run(n);
    const std::string expected = row.winsim ? row.winsim : row.wine;
    EXPECT_EQ(got, expected) << "row " << n << " (" << row.what << "), Wine: " << row.wine
                             << (row.reason ? std::string(", winsim differs: ") + row.reason : std::string());
    EXPECT_EQ(m.lastError, kErrorMarker) << "row " << n << ": a registry call changed the last error";
    EXPECT_TRUE(m.handles().empty()) << "row " << n << ": a key handle left open";
  }
}

}  // namespace
