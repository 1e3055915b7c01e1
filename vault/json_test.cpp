// Tests of the JSON form as a whole: what the writers make reads back to the same bytes.
#include "vault/json.h"

#include <gtest/gtest.h>

#include <string>

#include "vault/json_test_support.h"

namespace vault {
namespace {

TEST(JsonRoundTrip, WrittenTextReadsBackToTheSameBytes) {
  const JsonObject values[] = {
      JsonObject{},
      JsonObject{{"password", "p\"a\\s<s>&\n\t\x01\xE2\x80\xA8\xF0\x9F\x98\x80"}, {"count", 3.0}},
      JsonObject{{"list", JsonArray{1e21, -0.0, 5e-324, 0.1, true, nullptr, JsonArray{}, JsonObject{}}},
                 {"map", JsonObject{{"x", JsonObject{{"y", JsonArray{"z"}}}}}}},
  };
  using ObjectWriter = std::string (*)(const JsonObject&);
  const ObjectWriter writers[] = {writeJson, writeJsonCompact};
  for (const JsonObject& value : values) {
    for (ObjectWriter write : writers) {
      std::string text = write(value);
      SCOPED_TRACE(text);
      JsonObject read = readJsonObject(text);
      EXPECT_EQ(write(read), text);
      EXPECT_EQ(writeJson(read), writeJson(value));
    }
  }
  // Strings, valid UTF-8 or not, read back as the writer meant them.
  JsonObject strings{{"s", "x\xFFy\x7F\xE2\x80\xA9"}};
  EXPECT_EQ(memberOf(readJsonObject(writeJson(strings)), "s"), JsonValue("x\xEF\xBF\xBDy\x7F\xE2\x80\xA9"));
}

}  // namespace
}  // namespace vault
