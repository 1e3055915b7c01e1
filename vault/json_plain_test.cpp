// Tests of the plain text form that error lists are shown in.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "vault/json.h"
#include "vault/json_test_support.h"

namespace vault {
namespace {

TEST(JsonPlainText, RendersValues) {
  struct Case {
    JsonValue value;
    const char* plain;
  };
  // Members come out ordered by key whatever the order given, strings go bare so 2.0 and "a b"
  // print as 2 a b, and infinities print as +Inf and -Inf.
  const Case cases[] = {
      {"permission denied", "permission denied"},
      {"", ""},
      {true, "true"},
      {false, "false"},
      {nullptr, "<nil>"},
      {JsonArray{"permission denied"}, "[permission denied]"},
      {JsonArray{}, "[]"},
      {JsonObject{}, "map[]"},
      {JsonObject{{"b", 1.0}, {"a", "x"}}, "map[a:x b:1]"},
      {JsonArray{1e6, JsonArray{2.0, "a b"}, JsonObject{{"k", nullptr}}}, "[1e+06 [2 a b] map[k:<nil>]]"},
      {JsonValue(std::numeric_limits<double>::infinity()), "+Inf"},
      {JsonValue(-std::numeric_limits<double>::infinity()), "-Inf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.plain);
    EXPECT_EQ(plainText(c.value), c.plain);
  }
}

TEST(JsonPlainText, RendersReadNumbersByTheirDouble) {
  // Read numbers print from their double, so 1e2 gives 100, while 1e400, beyond the double range,
  // gives <nil>.
  JsonObject object = readJsonObject(R"({"errors":[1.0,1e2,100000000000000000000000,1e400]})");
  EXPECT_EQ(plainText(memberOf(object, "errors")), "[1 100 1e+23 <nil>]");
  // A body that is not an object reads as an empty one, so the member is missing and prints as
  // <nil>.
  EXPECT_EQ(plainText(memberOf(readJsonObject("[]"), "errors")), "<nil>");
}

}  // namespace
}  // namespace vault
