// Tests of objects kept as text: they accept what the reader accepts, their layout gives the
// writer's bytes in parts of any size (changes included), long strings come in pieces that never
// cut a character, and made into JsonValues they equal what the reader makes.
#include "vault/json_text.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "vault/json.h"
#include "vault/json_test_support.h"

namespace vault {
namespace {

// The whole layout of `object`, asked for in parts of `want` bytes.
std::string laidOut(const JsonObjectText& object, std::size_t want, std::string before = {},
                    std::string after = {}) {
  JsonObjectLayout layout(object, before, after);
  std::string text;
  while (layout.next(text, want)) {
  }
  EXPECT_EQ(layout.size(), text.size());
  return text;
}

std::string nested(std::size_t levels) {
  return "{\"a\":" + std::string(levels - 1, '[') + std::string(levels - 1, ']') + "}";
}

TEST(JsonObjectText, AcceptsWhatTheReaderAcceptsAndLaysItOutAsTheWriterDoes) {
  struct Case {
    const char* what;
    std::string text;
    bool accepted;
  };
  const Case cases[] = {
      {"empty object", " {} ", true},
      {"trailing text ignored", R"({"a":"1"} trailing garbage {)", true},
      {"keys sorted byte-wise", R"({"b":1,"a":2,"B":3,"_":4,"\u00e9":5,"10":6,"9":7})", true},
      {"the last of equal keys", R"({"a":"1","b":0,"a":"3"})", true},
      {"keys equal once decoded", R"({"a":1,"\u0061":2,"b":3,"\u0062":4,"b":5})", true},
      {"keys with escapes and bad bytes", "{\"\\n<k>\":1,\"x\xFFy\":2,\"\\ud83d\\ude00\":3}", true},
      {"values of every kind",
       R"({ "s" : "x<y>&z\u2028\"\\\/\b\f\n\r\t\u0001" , "n":12345678901234567890123, "f":1.0, "e":1e400,)"
       R"( "t":true, "z":null, "o":{"y":[1,{"b":2,"a":[]}],"x":{}}, "l":[] })",
       true},
      {"bad UTF-8 and lone surrogates",
       "{\"k\":\"a\xFF"
       "b\xC3(\\ud800\\udc00\\ud83d\"}",
       true},
      {"not an object", "[1]", false},
      {"empty", "", false},
      {"no closing brace", R"({"a":1)", false},
      {"trailing comma", R"({"a":1,})", false},
      {"bad value inside an array", R"({"a":[1,tru]})", false},
      {"bad number deep inside", R"({"a":{"b":[{"c":01}]}})", false},
      {"bad escape in a key", R"({"\x":1})", false},
      {"raw control character", "{\"a\":\"tab\there\"}", false},
      {"missing colon", R"({"a" 1})", false},
      {"bad byte order mark", "\xEF\xBB\xBF{\"a\":1}", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    JsonObjectText object;
    ASSERT_EQ(object.read(c.text), c.accepted);
    JsonObject read = readJsonObject(c.text);
    if (!c.accepted) {
      EXPECT_TRUE(read.empty());
      EXPECT_TRUE(object.empty());
    }
    for (std::size_t want : {std::size_t{1}, std::size_t{5}, std::size_t{1} << 16})
      EXPECT_EQ(laidOut(object, want), writeJson(read)) << want;
  }
  // As deep as the reader reads, and no deeper (laid out, such depths make 100 MB of tabs).
  for (auto [levels, accepted] : {std::pair{10000, true}, std::pair{10001, false}}) {
    JsonObjectText object;
    EXPECT_EQ(object.read(nested(levels)), accepted) << levels;
  }
}

// Objects with many members are ordered by their bytes rather than by comparing keys: the order
// must still be the reader's, whatever the keys share, and the last of equal keys must win.
TEST(JsonObjectText, ManyMembersAreOrderedAsTheReaderOrdersThem) {
  std::mt19937 random(7);
  // Keys from a small alphabet (so that many share long beginnings or are equal), with escaped
  // characters, NUL bytes, bytes above 0x7F, and lengths around the four-byte steps of the sort.
  const std::vector<std::string> pieces = {"a",   "b",        "k1",   "k10",      "\\u0000", "\\u00e9",
                                           "\\n", "\xc3\xa9", "0123", "01234567", "x"};
  const std::size_t counts[] = {40, 70, 300, 5000};
  const std::size_t longPrefixes[] = {0, 3, 70};
  for (std::size_t count : counts) {
    for (std::size_t prefix : longPrefixes) {
      std::string text = "{";
      for (std::size_t i = 0; i < count; ++i) {
        std::string key(prefix, 'p');
        for (std::size_t n = random() % 5; n > 0; --n) key += pieces[random() % pieces.size()];
        text += (i ? ",\"" : "\"") + key + "\":" + std::to_string(i);
      }
      text += "}";
      JsonObjectText object;
      ASSERT_TRUE(object.read(text)) << count << " " << prefix;
      EXPECT_EQ(laidOut(object, kTextPartSize), writeJson(readJsonObject(text))) << count << " " << prefix;
    }
  }
  // Otherwise distinct keys, one of which (a beginning of all the others) stands twice.
  std::string text = "{\"x\":\"first\"";
  for (int i = 299; i >= 0; --i) text += ",\"x" + std::to_string(1000 + i) + "\":" + std::to_string(i);
  text += ",\"x\":\"last\"}";
  JsonObjectText object;
  ASSERT_TRUE(object.read(text));
  EXPECT_EQ(laidOut(object, kTextPartSize), writeJson(readJsonObject(text)));
}

TEST(JsonObjectText, ChangesAreLaidOutInKeyOrderOverWhatWasRead) {
  const std::string text = R"({"m":"read","a":{"k":[1,2]},"z":3})";
  struct Change {
    std::string key;
    std::optional<JsonValue> value;  // nullopt: removed
  };
  struct Case {
    const char* what;
    std::vector<Change> changes;
    bool empty;
  };
  const Case cases[] = {
      {"none", {}, false},
      {"a new key first, between and last", {{"0", "x"}, {"b", JsonValue(1.5)}, {"zz", JsonArray{}}}, false},
      {"a key that was read, whatever its type",
       {{"a", "now a string"}, {"m", JsonObject{{"x", nullptr}}}},
       false},
      {"removed, and removed when absent", {{"m", std::nullopt}, {"nope", std::nullopt}}, false},
      {"removed, then set again", {{"z", std::nullopt}, {"z", "back"}}, false},
      {"set, then removed", {{"new", "x"}, {"new", std::nullopt}}, false},
      {"everything removed", {{"a", std::nullopt}, {"m", std::nullopt}, {"z", std::nullopt}}, true},
      {"everything removed but a new key",
       {{"a", std::nullopt}, {"m", std::nullopt}, {"z", std::nullopt}, {"n", "1"}},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    JsonObjectText object;
    ASSERT_TRUE(object.read(text));
    JsonObject expected = readJsonObject(text);
    for (const Change& change : c.changes) {
      if (change.value) {
        object.set(change.key, *change.value);
        expected.insert_or_assign(change.key, *change.value);
      } else {
        object.remove(change.key);
        expected.erase(change.key);
      }
    }
    EXPECT_EQ(object.empty(), c.empty);
    EXPECT_EQ(laidOut(object, 3), writeJson(expected));
    // As a versioned mount's request body wraps it.
    EXPECT_EQ(laidOut(object, 1 << 16, "{\"data\":", "}"), "{\"data\":" + writeJson(expected) + "}");
    EXPECT_EQ(writeJson(JsonObjectText(object).takeObject()), writeJson(expected));
  }
  // An object that was never read is empty until something is set.
  JsonObjectText none;
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(laidOut(none, 1), "{}");
  none.set("k", "v");
  EXPECT_FALSE(none.empty());
  EXPECT_EQ(laidOut(none, 1), "{\n\t\"k\": \"v\"\n}");
}

TEST(JsonObjectText, ChangesCarriedToANewerTextAreMadeOnItAndLeaveTheOld) {
  JsonObjectText first;
  ASSERT_TRUE(first.read(R"({"a":"1","b":"2"})"));
  first.set("a", "mine");
  first.remove("b");
  JsonObjectText newer;
  ASSERT_TRUE(newer.read(R"({"a":"3","b":"4","c":"theirs"})"));
  newer.set("c", "dropped: the carried changes take the place of these");
  newer.takeChangesFrom(std::move(first));
  EXPECT_EQ(laidOut(newer, 1), "{\n\t\"a\": \"mine\",\n\t\"c\": \"theirs\"\n}");
  EXPECT_EQ(laidOut(first, 1), "{\n\t\"a\": \"1\",\n\t\"b\": \"2\"\n}");
}

// A change carried to a newer text may find nothing left to do there (the key it removes is gone
// already): then the newer text is left alone rather than written back as it is.
TEST(JsonObjectText, ChangesThatFindNothingToChangeAreKnownAsSuch) {
  struct Case {
    const char* text;
    std::vector<const char*> removed, set;
    bool changes;
  };
  const Case cases[] = {
      {R"({"a":"1"})", {}, {}, false},
      {R"({"a":"1"})", {"b"}, {}, false},
      {R"({})", {"a", "b"}, {}, false},
      {R"({"a":"1"})", {"a"}, {}, true},
      {R"({"a":"1","b":"2"})", {"c", "b"}, {}, true},
      {R"({"a":"1"})", {}, {"a"}, true},
      {R"({})", {}, {"new"}, true},
      {R"({"a\u0062":"1"})", {"ab"}, {}, true},  // a key that needed decoding
  };
  for (const Case& c : cases) {
    JsonObjectText object;
    ASSERT_TRUE(object.read(c.text));
    for (const char* key : c.removed) object.remove(key);
    for (const char* key : c.set) object.set(key, "v");
    EXPECT_EQ(object.changesAnything(), c.changes) << c.text;
  }
}

TEST(JsonObjectText, LongStringsComeInPiecesThatNeverCutACharacter) {
  // Several pieces long, with characters of every length, escapes and bad bytes where the
  // pieces may end.
  std::string raw, decoded;
  const std::pair<const char*, const char*> units[] = {
      {"\xC3\xA9", "\xC3\xA9"},
      {"\xE2\x82\xAC", "\xE2\x82\xAC"},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"\xE2\x80\xA8", "\xE2\x80\xA8"},
      {"\\u00e9", "\xC3\xA9"},
      {"\\ud83d\\ude00", "\xF0\x9F\x98\x80"},
      {"\\n", "\n"},
      {"<", "<"},
      {"\xFF", "\xEF\xBF\xBD"},
      {"\x80\x80\x80\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  // Long runs of three- and four-byte characters, which pieces of 64 KiB must cut between.
  for (int i = 0; i < 30000; ++i) raw += "\xE2\x82\xAC";
  for (int i = 0; i < 20000; ++i) raw += "\xF0\x9F\x98\x80";
  decoded = raw;
  for (std::size_t i = 0; raw.size() < (std::size_t{1} << 18); ++i) {
    raw.append(i % 7, 'a');
    raw += units[i % std::size(units)].first;
    decoded += std::string(i % 7, 'a') + units[i % std::size(units)].second;
  }
  const std::string text = "{\"read\":\"" + raw + "\"}";
  JsonObjectText object;
  ASSERT_TRUE(object.read(text));
  // What stdin gives may be anything: as set, it is cut on character boundaries too.
  std::string set = raw + std::string(1000, '\x80') + "\xF0\x9F\x98";
  object.set("set", set);

  JsonObject expected = readJsonObject(text);
  expected.insert_or_assign("set", set);
  EXPECT_TRUE(laidOut(object, 1) == writeJson(expected));  // not EXPECT_EQ: a failure prints MiBs

  JsonMember member;
  JsonObjectText::Walk walk(object);
  for (const std::string& whole : {decoded, set}) {
    ASSERT_TRUE(walk.next(member));
    ASSERT_TRUE(member.isString());
    std::string joined;
    std::size_t pieces = 0;
    std::string_view piece;
    for (JsonStringPieces cut(member); cut.next(piece); ++pieces) joined += piece;
    EXPECT_GT(pieces, 3u);
    EXPECT_TRUE(joined == whole);
  }
}

TEST(JsonObjectText, TakenObjectIsWhatTheReaderReadsAndItsLargeStringKeepsTheBuffer) {
  const std::string big(3u << 20, 'Q');
  struct Case {
    const char* what;
    std::string text;
    bool keepsBuffer;
  };
  const Case cases[] = {
      {"one large value", R"({"file":")" + big + R"("})", true},
      {"beside small ones, after them", R"({"a":"1","b":[1,{"c":null}],"file":")" + big + R"("})", true},
      {"before a key that comes first", R"({"zz":")" + big + R"(","a":"1"})", true},
      {"the larger of two", R"({"one":")" + big + R"(","two":")" + big + big + R"("})", true},
      {"one that needs decoding", R"({"file":")" + big + R"(\n"})", false},
      {"one that is small", R"({"file":"QQQQ"})", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string text = c.text;
    const char* buffer = text.data();
    JsonObjectText object;
    ASSERT_TRUE(object.read(std::move(text)));
    JsonObject taken = std::move(object).takeObject();
    EXPECT_TRUE(writeJson(taken) == writeJson(readJsonObject(c.text)));
    bool kept = false;
    for (const auto& [key, value] : taken)
      if (const std::string* s = value.string()) kept = kept || s->data() == buffer;
    EXPECT_EQ(kept, c.keepsBuffer);
  }
}

TEST(JsonObjectText, MembersAndTheObjectsInsideThem) {
  const std::string reply =
      R"({"data":{"data":{"b":"2","a":"1"},"metadata":{"version":3},"gone":null},"data2":5,"n":[1,"x"]})";
  JsonObjectText object;
  ASSERT_TRUE(object.read(reply));
  EXPECT_EQ(object.rawMember("n"), R"([1,"x"])");
  EXPECT_EQ(writeJsonCompact(object.member("n")), R"([1,"x"])");
  EXPECT_EQ(object.rawMember("missing"), std::nullopt);
  EXPECT_EQ(object.member("missing"), JsonValue());
  EXPECT_FALSE(object.enter("n"));
  EXPECT_FALSE(object.enter("missing"));
  ASSERT_TRUE(object.enter("data"));
  EXPECT_EQ(memberOf(*object.member("metadata").object(), "version"), JsonValue(JsonNumber{3, "3"}));
  EXPECT_EQ(object.rawMember("gone"), "null");
  EXPECT_FALSE(object.enter("gone"));
  ASSERT_TRUE(object.enter("data"));
  EXPECT_EQ(laidOut(object, 1), "{\n\t\"a\": \"1\",\n\t\"b\": \"2\"\n}");

  // Objects deeper than those noted while reading are found all the same, with their keys decoded
  // and the last of equal keys kept.
  ASSERT_TRUE(object.read(R"({"x":1,"a":{"b":{"c":{"\u0064":"first","d":"last","e":{}}},"b2":{}}})"));
  ASSERT_TRUE(object.enter("a"));
  ASSERT_TRUE(object.enter("b"));
  ASSERT_TRUE(object.enter("c"));
  EXPECT_EQ(laidOut(object, 1), "{\n\t\"d\": \"last\",\n\t\"e\": {}\n}");
  ASSERT_TRUE(object.enter("e"));
  EXPECT_TRUE(object.empty());
}

}  // namespace
}  // namespace vault
