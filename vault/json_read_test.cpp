// Tests of the reader's leniency towards reply bodies: what it reads, what it refuses, how it
// decodes strings, and how deep and how long a body it takes.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "vault/json.h"
#include "vault/json_test_support.h"

namespace vault {
namespace {

TEST(JsonReader, ReadsTheFirstObjectOnly) {
  struct Case {
    std::string text;
    std::string compact;  // of what was read
  };
  const Case cases[] = {
      {R"({"a":1} garbage)", R"({"a":1})"},
      {"  \r\n\t{\"a\":1}}}]", R"({"a":1})"},
      {R"({"a":1}{"b":2})", R"({"a":1})"},
      {R"({"a":1,"a":2})", R"({"a":2})"},
      {R"({"a":{"x":1},"b":0,"a":{"y":2}})", R"({"a":{"y":2},"b":0})"},
      {R"( { "a" : [ 1 , -2.5e-3 , true , false , null , "s" , { } , [ ] ] } )",
       R"({"a":[1,-0.0025,true,false,null,"s",{},[]]})"},
      {R"({"":""})", R"({"":""})"},
      // Empty, not an object, truncated or malformed: an empty object.
      {"", "{}"},
      {" \n ", "{}"},
      {"[1,2]", "{}"},
      {R"("text")", "{}"},
      {"null", "{}"},
      {"42", "{}"},
      {"\xEF\xBB\xBF{\"a\":1}", "{}"},
      {"{", "{}"},
      {R"({"a")", "{}"},
      {R"({"a":)", "{}"},
      {R"({"a":1)", "{}"},
      {R"({"a":1,)", "{}"},
      {R"({"a":"x)", "{}"},
      {R"({"a":"x\)", "{}"},
      {R"({"a":[1)", "{}"},
      {R"({"a":tru)", "{}"},
      {R"({"a":1,})", "{}"},
      {R"({,"a":1})", "{}"},
      {R"({"a" 1})", "{}"},
      {R"({"a":1 "b":2})", "{}"},
      {R"({'a':1})", "{}"},
      {R"({a:1})", "{}"},
      {R"({"a":[1,]})", "{}"},
      {R"({"a":[1}})", "{}"},
      {R"({"a":{"b":1]})", "{}"},
      {R"({"a":01})", "{}"},
      {R"({"a":1.})", "{}"},
      {R"({"a":.5})", "{}"},
      {R"({"a":+1})", "{}"},
      {R"({"a":1e})", "{}"},
      {R"({"a":1e+})", "{}"},
      {R"({"a":-})", "{}"},
      {R"({"a":-01})", "{}"},
      {R"({"a":NaN})", "{}"},
      {R"({"a":Infinity})", "{}"},
      {R"({"a":"\x"})", "{}"},
      {R"({"a":"\u12"})", "{}"},
      {R"({"a":"\u12G4"})", "{}"},
      {"{\"a\":\"tab\there\"}", "{}"},
      {"{\"a\":\"line\nbreak\"}", "{}"},
      {std::string("{\"a\":\"\0\"}", 8), "{}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(writeJsonCompact(readJsonObject(c.text)), c.compact);
  }
}

TEST(JsonReader, DecodesStrings) {
  struct Case {
    std::string literal;  // between the quotes, as it stands in the text
    std::string decoded;
  };
  const Case cases[] = {
      {R"(\"\\\/\b\f\n\r\t)", "\"\\/\b\f\n\r\t"},
      {R"(\u0041\u00e9\u20AC)", "A\xC3\xA9\xE2\x82\xAC"},
      {R"(\u0000)", std::string("\0", 1)},
      {R"(\ud83d\ude00)", "\xF0\x9F\x98\x80"},
      {R"(\uD83D\uDE00)", "\xF0\x9F\x98\x80"},
      // Surrogates that do not pair up become replacements; what follows is read on its own.
      {R"(\ud83d)", "\xEF\xBF\xBD"},
      {R"(\ude00)", "\xEF\xBF\xBD"},
      {R"(\ud83dx)", "\xEF\xBF\xBDx"},
      {R"(\ud83d\u0041)",
       "\xEF\xBF\xBD"
       "A"},
      {R"(\ud83d\ud83d\ude00)", "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
      {R"(\ude00\ud83d)", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {R"(\ude00\ude00)", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      // Raw bytes: valid UTF-8 and DEL as they are, each bad byte replaced.
      {"\xC3\xA9\x7F\xF0\x9F\x98\x80", "\xC3\xA9\x7F\xF0\x9F\x98\x80"},
      {"a\xFF"
       "b",
       "a\xEF\xBF\xBD"
       "b"},
      {"\xE2\x80", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xC0\x80\\n", "\xEF\xBF\xBD\xEF\xBF\xBD\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.literal);
    JsonObject asValue = readJsonObject("{\"s\":\"" + c.literal + "\"}");
    EXPECT_EQ(memberOf(asValue, "s"), JsonValue(c.decoded));
    JsonObject asKey = readJsonObject("{\"" + c.literal + "\":true}");
    EXPECT_EQ(memberOf(asKey, c.decoded), JsonValue(true));
  }
}

// `depth` levels in all: the outer object and depth - 1 arrays inside it.
std::string nestedArrays(size_t depth) {
  return "{\"a\":" + std::string(depth - 1, '[') + std::string(depth - 1, ']') + "}";
}

// Works on the decoded values in place: copying a value ten thousand levels deep recurses.
TEST(JsonReader, RefusesNestingBeyondTenThousandLevels) {
  std::string deepestArrays = nestedArrays(10000);
  JsonObject deepest = readJsonObject(deepestArrays);
  EXPECT_EQ(writeJsonCompact(deepest), deepestArrays);
  EXPECT_EQ(plainText(deepest.at("a")), std::string(9999, '[') + std::string(9999, ']'));
  EXPECT_TRUE(readJsonObject(nestedArrays(10001)).empty());

  std::string objects;
  for (int level = 0; level < 10000; ++level) objects += "{\"k\":";
  objects += "1" + std::string(10000, '}');
  EXPECT_EQ(writeJsonCompact(readJsonObject(objects)), objects);
  EXPECT_TRUE(readJsonObject("{\"k\":" + objects + "}").empty());
  // Far deeper text, open to the end, fails without exhausting the stack.
  EXPECT_TRUE(readJsonObject("{\"a\":" + std::string(1'000'000, '[')).empty());
  EXPECT_TRUE(readJsonObject(std::string(1'000'000, '[')).empty());
}

TEST(JsonReader, ReadsALongStringWhole) {
  // Replies to a download hold one base64 string of many MiB.
  std::string payload(16 << 20, 'Q');
  for (size_t i = 0; i < payload.size(); i += 77) payload[i] = '/';
  std::string reply = "{\"data\":{\"file\":\"" + payload + "\"}}";
  JsonObject object = readJsonObject(reply);
  const JsonObject* data = memberOf(object, "data").object();
  ASSERT_NE(data, nullptr);
  const std::string* file = memberOf(*data, "file").string();
  ASSERT_NE(file, nullptr);
  EXPECT_TRUE(*file == payload);
  EXPECT_TRUE(writeJsonCompact(object) == reply);
}

}  // namespace
}  // namespace vault
