// Tests of the JSON writers: the exact bytes of both layouts and of escaped strings.
#include <gtest/gtest.h>

#include <string>

#include "vault/json.h"

namespace vault {
namespace {

// Each case is checked through both entry points that take a value; object cases are also checked
// through the entry points that take a JsonObject, and the expected bytes must be the same either
// way.
TEST(JsonWriter, LaysOutValues) {
  struct Case {
    const char* name;
    JsonValue value;
    std::string indented;
    std::string compact;
  };
  // The expected keys are in byte order: "10" before "9", "B" before "_" and "a", and the two-byte
  // "\xC3\xA9" last, since 0xC3 is above every ASCII byte.
  const Case cases[] = {
      {"keys sorted, html characters escaped", JsonObject{{"b", "2"}, {"a", "x<y"}},
       "{\n\t\"a\": \"x\\u003cy\",\n\t\"b\": \"2\"\n}", R"({"a":"x\u003cy","b":"2"})"},
      {"empty object", JsonObject{}, "{}", "{}"},
      {"empty array", JsonArray{}, "[]", "[]"},
      {"nesting, empty containers inside",
       JsonObject{{"z", JsonObject{}},
                  {"a", JsonArray{}},
                  {"m", JsonArray{1.0, JsonObject{{"k", nullptr}}, JsonArray{true, false}}},
                  {"b", JsonObject{{"c", "d"}}}},
       "{\n"
       "\t\"a\": [],\n"
       "\t\"b\": {\n"
       "\t\t\"c\": \"d\"\n"
       "\t},\n"
       "\t\"m\": [\n"
       "\t\t1,\n"
       "\t\t{\n"
       "\t\t\t\"k\": null\n"
       "\t\t},\n"
       "\t\t[\n"
       "\t\t\ttrue,\n"
       "\t\t\tfalse\n"
       "\t\t]\n"
       "\t],\n"
       "\t\"z\": {}\n"
       "}",
       R"({"a":[],"b":{"c":"d"},"m":[1,{"k":null},[true,false]],"z":{}})"},
      {"byte order of keys",
       JsonObject{{"a", 1.0}, {"\xC3\xA9", 2.0}, {"B", 3.0}, {"_", 4.0}, {"9", 5.0}, {"10", 6.0}},
       "{\n\t\"10\": 6,\n\t\"9\": 5,\n\t\"B\": 3,\n\t\"_\": 4,\n\t\"a\": 1,\n\t\"\xC3\xA9\": 2\n}",
       "{\"10\":6,\"9\":5,\"B\":3,\"_\":4,\"a\":1,\"\xC3\xA9\":2}"},
      {"keys escaped like values", JsonObject{{"<k>\n", "v"}}, "{\n\t\"\\u003ck\\u003e\\n\": \"v\"\n}",
       R"({"\u003ck\u003e\n":"v"})"},
      {"array at the top", JsonArray{"x", JsonArray{}}, "[\n\t\"x\",\n\t[]\n]", R"(["x",[]])"},
      {"scalars at the top", "s", "\"s\"", "\"s\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(writeJson(c.value), c.indented);
    EXPECT_EQ(writeJsonCompact(c.value), c.compact);
    // Only objects go through writeJson(const JsonObject&), which opens the object itself instead
    // of starting from a value.
    if (const JsonObject* object = c.value.object()) {
      EXPECT_EQ(writeJson(*object), c.indented);
      EXPECT_EQ(writeJsonCompact(*object), c.compact);
    }
  }
}

TEST(JsonWriter, EscapesStrings) {
  struct Case {
    std::string raw;
    std::string written;
  };
  // Invalid bytes are replaced one at a time, not per sequence. The cut sequence "\xE2\x80" gives
  // two replacements, and "\xED\xA0\x80" gives three. U+2028 and U+2029 are escaped, while the
  // neighbouring U+202A passes, since the mask 0xFE only matches final bytes 0xA8 and 0xA9.
  const Case cases[] = {
      {"plain text", R"("plain text")"},
      {"\"\\", R"("\"\\")"},
      {"\n\r\t", R"("\n\r\t")"},
      {"\b\f", R"("\u0008\u000c")"},
      {std::string("\x00\x01\x1b\x1f", 4), R"("\u0000\u0001\u001b\u001f")"},
      {"<>&", R"("\u003c\u003e\u0026")"},
      {"/'\x7f", "\"/'\x7f\""},
      // Valid UTF-8 of every length stays as it is, the replacement character included.
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xEF\xBF\xBD\xF4\x8F\xBF\xBF",
       "\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xEF\xBF\xBD\xF4\x8F\xBF\xBF\""},
      {"\xE2\x80\xA8|\xE2\x80\xA9|\xE2\x80\xAA", "\"\\u2028|\\u2029|\xE2\x80\xAA\""},
      // Each byte outside valid UTF-8 becomes one replacement.
      {"a\xFF"
       "b",
       R"("a\ufffdb")"},
      {"\x80", R"("\ufffd")"},
      {"\xE2\x80", R"("\ufffd\ufffd")"},
      {"\xE2(\xA1", R"("\ufffd(\ufffd")"},
      {"\xC0\xAF", R"("\ufffd\ufffd")"},
      {"\xE0\x80\xAF", R"("\ufffd\ufffd\ufffd")"},
      {"\xED\xA0\x80", R"("\ufffd\ufffd\ufffd")"},
      {"\xF4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"},
      {"\xF5\xC2", R"("\ufffd\ufffd")"},
  };
  // A top-level string writes as its quoted, escaped text alone, so each case shows exactly one
  // string's bytes.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.written);
    EXPECT_EQ(writeJsonCompact(JsonValue(c.raw)), c.written);
  }
}

TEST(JsonWriter, HandlesValuesDeeperThanTheReaderAccepts) {
  // Built in code, so no reader limit applies: writing and destroying must not recurse per level.
  constexpr size_t kDepth = 200000;
  // Each round wraps the value in a one-element array, so the "x" ends up 200000 arrays down.
  JsonValue value = "x";
  for (size_t level = 0; level < kDepth; ++level) {
    JsonArray wrapper;
    wrapper.push_back(std::move(value));
    value = JsonValue(std::move(wrapper));
  }
  // A one-element array has no commas, so the compact text is only brackets around "x"; the walk
  // keeps open arrays on its own stack, and destroying the value at the end of the test goes past
  // the destructor's recursion depth.
  EXPECT_EQ(writeJsonCompact(value), std::string(kDepth, '[') + "\"x\"" + std::string(kDepth, ']'));
  // plainText gives the same nesting, but with the string written without quotes.
  EXPECT_EQ(plainText(value), std::string(kDepth, '[') + "x" + std::string(kDepth, ']'));
}

}  // namespace
}  // namespace vault
