// The tools' number options: plain decimals, nothing that strtod or strtol would read besides.
#include <gtest/gtest.h>

#include "tools/common/decimal.h"

namespace {

// The last case is a digit outside ASCII, which must not count as a decimal digit.
TEST(Decimal, PlainDecimalsOnly) {
  const struct {
    const char* text;
    bool ok;
    double value;
  } cases[] = {
      {"60", true, 60}, {"2.5", true, 2.5}, {".5", true, 0.5}, {"5.", true, 5}, {"0", true, 0},
      {"007", true, 7}, {"", false, 0}, {".", false, 0}, {" 60", false, 0}, {"60 ", false, 0},
      {"+1", false, 0}, {"-1", false, 0}, {"0x10", false, 0}, {"1e2", false, 0}, {"inf", false, 0},
      {"nan", false, 0}, {"1.2.3", false, 0}, {"1,5", false, 0}, {"٣", false, 0},
  };
  for (const auto& c : cases) {
    // No accepted case has the value -1, so a parser that reports success without storing a result
    // fails here.
    double v = -1;
    EXPECT_EQ(parse_decimal(c.text, v), c.ok) << "'" << c.text << "'";
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
}

// Nine digits are the longest accepted here: 1000000000 is refused although it would fit in 32
// bits. "2.0" is refused for its point, even though its value is whole.
TEST(Decimal, WholeNumbersOnly) {
  const struct {
    const char* text;
    bool ok;
    uint32_t value;
  } cases[] = {
      {"60", true, 60}, {"0", true, 0}, {"999999999", true, 999999999}, {"1000000000", false, 0},
      {"", false, 0}, {"2.0", false, 0}, {" 5", false, 0}, {"+5", false, 0}, {"0x10", false, 0},
      {"5x", false, 0},
  };
  for (const auto& c : cases) {
    uint32_t v = 12345;
    EXPECT_EQ(parse_whole(c.text, v), c.ok) << "'" << c.text << "'";
    // The value left behind by a refusal is not checked, so callers can't take a rule about it
    // from this test.
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
}

}  // namespace
