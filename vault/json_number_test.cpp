// Tests of number forms: the writer's and the plain text form's, and number text kept across a
// round trip.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "vault/json.h"
#include "vault/json_test_support.h"

namespace vault {
namespace {

// Each double is written two ways: the writer switches to an exponent only from 1e21 up and below
// 1e-6, while the plain form does so outside exponents -4 to 5 and pads the exponent to two
// digits, so 1e6 gives 1000000 and 1e+06.
TEST(JsonNumbers, WriterAndPlainTextForms) {
  struct Case {
    double value;
    const char* json;
    const char* plain;
  };
  // The literal 9007199254740993.0 rounds to the double 2^53, so both forms show ...992; 0.1 + 0.2
  // shows that the shortest digits that read back to the double are kept, not a rounded 0.3.
  const Case cases[] = {
      {0.0, "0", "0"},
      {-0.0, "-0", "-0"},
      {1.0, "1", "1"},
      {-1.5, "-1.5", "-1.5"},
      {0.1, "0.1", "0.1"},
      {0.1 + 0.2, "0.30000000000000004", "0.30000000000000004"},
      {123456.0, "123456", "123456"},
      {123456.7, "123456.7", "123456.7"},
      {1e6, "1000000", "1e+06"},
      {1234567.0, "1234567", "1.234567e+06"},
      {123456789.0, "123456789", "1.23456789e+08"},
      {9007199254740993.0, "9007199254740992", "9.007199254740992e+15"},
      {1e20, "100000000000000000000", "1e+20"},
      {1e21, "1e+21", "1e+21"},
      {-1.5e300, "-1.5e+300", "-1.5e+300"},
      {1.7976931348623157e308, "1.7976931348623157e+308", "1.7976931348623157e+308"},
      {0.0001, "0.0001", "0.0001"},
      {0.00001, "0.00001", "1e-05"},
      {2.5e-5, "0.000025", "2.5e-05"},
      {1e-6, "0.000001", "1e-06"},
      {1e-7, "1e-7", "1e-07"},
      {-1.5e-7, "-1.5e-7", "-1.5e-07"},
      {1e-10, "1e-10", "1e-10"},
      {5e-324, "5e-324", "5e-324"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(writeJsonCompact(JsonValue(c.value)), c.json);
    EXPECT_EQ(plainText(JsonValue(c.value)), c.plain);
  }
}

// A read number is written as the double's shortest text when that text names the same decimal
// value as the one read: 1e23 is not exact as a double, yet its shortest form 1e+23 equals the
// text, while 9007199254740993 reads as 2^53 and 1e400 overflows, so their text is kept.
TEST(JsonNumbers, ReadTextKeptUnlessTheDoubleSaysTheSame) {
  struct Case {
    const char* read;
    const char* written;
  };
  const Case cases[] = {
      // The double holds the value: the writer's own form.
      {"1.0", "1"},
      {"1e2", "100"},
      {"1E2", "100"},
      {"1.5e+3", "1500"},
      {"0.5", "0.5"},
      {"0.0000001", "1e-7"},
      {"-0", "-0"},
      {"-0.0", "-0"},
      {"0e10", "0"},
      {"1e21", "1e+21"},
      {"100000000000000000000000", "1e+23"},
      // It does not: the text as read.
      {"9007199254740993", "9007199254740993"},
      {"12345678901234567890", "12345678901234567890"},
      {"123456789012345678901234567890", "123456789012345678901234567890"},
      {"0.10000000000000001", "0.10000000000000001"},
      {"1e400", "1e400"},
      {"-1E+400", "-1E+400"},
      {"1e-400", "1e-400"},
      {"1e99999999999999999999", "1e99999999999999999999"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.read);
    JsonObject object = readJsonObject(std::string("{\"n\":") + c.read + "}");
    EXPECT_EQ(writeJsonCompact(object), std::string("{\"n\":") + c.written + "}");
    // The indented writer puts the same number text after a tab, the key, a colon and a space.
    EXPECT_EQ(writeJson(object), std::string("{\n\t\"n\": ") + c.written + "\n}");
  }
}

// Text given in code that is not a valid JSON number, such as one with a leading zero, gives way
// to the double's own form, and infinity and NaN are written as null.
TEST(JsonNumbers, NumbersMadeInCodeAlwaysGiveValidJson) {
  EXPECT_EQ(writeJsonCompact(JsonNumber{1.0, "not a number"}), "1");
  EXPECT_EQ(writeJsonCompact(JsonNumber{1.0, "01"}), "1");
  EXPECT_EQ(writeJsonCompact(JsonValue(std::numeric_limits<double>::infinity())), "null");
  EXPECT_EQ(writeJsonCompact(JsonValue(std::nan(""))), "null");
}

// Each member keeps its source text beside its double: -1e400 overflows to minus infinity, 1e-400
// underflows to zero, and 1.0 keeps its point.
TEST(JsonReader, KeepsNumberText) {
  JsonObject object = readJsonObject(R"({"big":9007199254740993,"huge":-1e400,"tiny":1e-400,"one":1.0})");
  EXPECT_EQ(memberOf(object, "big"), JsonValue(JsonNumber{9007199254740992.0, "9007199254740993"}));
  EXPECT_EQ(memberOf(object, "huge"),
            JsonValue(JsonNumber{-std::numeric_limits<double>::infinity(), "-1e400"}));
  EXPECT_EQ(memberOf(object, "tiny"), JsonValue(JsonNumber{0.0, "1e-400"}));
  EXPECT_EQ(memberOf(object, "one"), JsonValue(JsonNumber{1.0, "1.0"}));
}

}  // namespace
}  // namespace vault
