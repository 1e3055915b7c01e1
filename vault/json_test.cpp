// Tests of the JSON form: the writers' exact bytes, number text kept across a round trip, the
// reader's leniency towards reply bodies, and the plain text form of error lists.
#include "vault/json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace vault {
namespace {

// The value of member `key` of a decoded object, or null when it is missing.
const JsonValue& memberOf(const JsonObject& object, const std::string& key) {
  static const JsonValue missing;
  auto it = object.find(key);
  return it == object.end() ? missing : it->second;
}

TEST(JsonWriter, LaysOutValues) {
  struct Case {
    const char* name;
    JsonValue value;
    std::string indented;
    std::string compact;
  };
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
  for (const Case& c : cases) {
    SCOPED_TRACE(c.written);
    EXPECT_EQ(writeJsonCompact(JsonValue(c.raw)), c.written);
  }
}

TEST(JsonNumbers, WriterAndPlainTextForms) {
  struct Case {
    double value;
    const char* json;
    const char* plain;
  };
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
    EXPECT_EQ(writeJson(object), std::string("{\n\t\"n\": ") + c.written + "\n}");
  }
}

TEST(JsonNumbers, NumbersMadeInCodeAlwaysGiveValidJson) {
  EXPECT_EQ(writeJsonCompact(JsonNumber{1.0, "not a number"}), "1");
  EXPECT_EQ(writeJsonCompact(JsonNumber{1.0, "01"}), "1");
  EXPECT_EQ(writeJsonCompact(JsonValue(std::numeric_limits<double>::infinity())), "null");
  EXPECT_EQ(writeJsonCompact(JsonValue(std::nan(""))), "null");
}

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

TEST(JsonReader, KeepsNumberText) {
  JsonObject object = readJsonObject(R"({"big":9007199254740993,"huge":-1e400,"tiny":1e-400,"one":1.0})");
  EXPECT_EQ(memberOf(object, "big"), JsonValue(JsonNumber{9007199254740992.0, "9007199254740993"}));
  EXPECT_EQ(memberOf(object, "huge"),
            JsonValue(JsonNumber{-std::numeric_limits<double>::infinity(), "-1e400"}));
  EXPECT_EQ(memberOf(object, "tiny"), JsonValue(JsonNumber{0.0, "1e-400"}));
  EXPECT_EQ(memberOf(object, "one"), JsonValue(JsonNumber{1.0, "1.0"}));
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

TEST(JsonWriter, HandlesValuesDeeperThanTheReaderAccepts) {
  // Built in code, so no reader limit applies: writing and destroying must not recurse per level.
  constexpr size_t kDepth = 200000;
  JsonValue value = "x";
  for (size_t level = 0; level < kDepth; ++level) {
    JsonArray wrapper;
    wrapper.push_back(std::move(value));
    value = JsonValue(std::move(wrapper));
  }
  EXPECT_EQ(writeJsonCompact(value), std::string(kDepth, '[') + "\"x\"" + std::string(kDepth, ']'));
  EXPECT_EQ(plainText(value), std::string(kDepth, '[') + "x" + std::string(kDepth, ']'));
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

TEST(JsonPlainText, RendersValues) {
  struct Case {
    JsonValue value;
    const char* plain;
  };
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
  JsonObject object = readJsonObject(R"({"errors":[1.0,1e2,100000000000000000000000,1e400]})");
  EXPECT_EQ(plainText(memberOf(object, "errors")), "[1 100 1e+23 <nil>]");
  EXPECT_EQ(plainText(memberOf(readJsonObject("[]"), "errors")), "<nil>");
}

}  // namespace
}  // namespace vault

namespace vault {
namespace {

TEST(JsonWriterTakingOwnership, WritesTheSameBytesAsTheCopyingWriter) {
  const std::string big(3u << 20, 'A');
  std::string roomy = big;
  roomy.reserve(big.size() + 64);
  std::vector<JsonObject> objects = {
      {{"file", JsonValue(big)}},
      {{"file", JsonValue(roomy)}},
      {{"a", JsonValue("x<y")},
       {"file", JsonValue(roomy)},
       {"z", JsonValue(JsonArray{JsonValue(1.5), nullptr})}},
      {{"file", JsonValue(big + "\"")}},
      {{"file", JsonValue(roomy)}, {"other", JsonValue("secrex:large-value")}},
      {{"small", JsonValue("v")}},
  };
  for (const JsonObject& object : objects) {
    JsonObject copy = object;
    if (const auto it = copy.find("file"); it != copy.end() && it->second.string()->size() == big.size())
      it->second.string()->reserve(big.size() + 64);
    EXPECT_EQ(writeJson(std::move(copy)), writeJson(object));
  }
}

}  // namespace
}  // namespace vault
