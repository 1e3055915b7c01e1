// Objects kept as the JSON text they came in, for secrets of hundreds of MiB or hundreds of
// thousands of keys. Read into JsonValues, such a secret takes several times its size (a map node
// and a string per key, a copy of every value beside the reply); kept as text, it takes its text
// and eight bytes per member, and the writer's form is made from the text a piece at a time,
// straight into the output or the request body:
//   - JsonObjectText: the text, where each member stands in it (in key order), and changes made
//     on top of what was read;
//   - JsonObjectLayout: the writer's indented form of such an object (writeJson), a piece at a
//     time;
//   - JsonStringPieces: the bytes of one string value, a piece at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vault/json.h"

namespace vault {

// How much of a long text to make at a time (JsonObjectLayout::next): little beside a secret of
// MiBs, or of a hundred thousand short keys, and enough that writing it out takes few calls.
constexpr std::size_t kTextPartSize = std::size_t{16} << 10;

// One member of a JsonObjectText, as a walk in key order meets it.
struct JsonMember {
  std::string_view key;                // decoded
  const JsonValue* changed = nullptr;  // the value set in place of what was read, if any;
  std::string_view text;               // else the text, with the value read
  std::size_t valueAt = 0;             // starting here

  bool isString() const;
  // The value as a JsonValue, read from the text (or a copy of the one set): meant for values
  // that are not strings, which are small in secrets.
  JsonValue value() const;
};

class JsonObjectText {
 public:
  JsonObjectText() = default;  // the empty object

  // Takes `text` and reads the object at its start (after blanks) as readJsonObject does, and
  // accepts exactly what it accepts, noting only where each member stands; of members with the
  // same key, the last counts. False, and no members, when readJsonObject would give an empty
  // object for a text that is not one. Texts of 2 GiB and more are refused (replies are cut at
  // 1 GiB).
  bool read(std::string text);

  // Makes the value of member `key`, an object, the object this stands for (the text stays);
  // false, and nothing changed, when there is no such member or its value is no object. Only
  // before any change is made.
  bool enter(std::string_view key);

  // The value of member `key` as it stands in the text, and read into a JsonValue (null when
  // there is no such member). Changes play no part.
  std::optional<std::string_view> rawMember(std::string_view key) const;
  JsonValue member(std::string_view key) const;

  // Changes on top of what was read: a member set to a value (whatever it held before, if
  // anything), or removed (if it is there).
  void set(std::string key, JsonValue value);
  void remove(std::string_view key);
  // Whether no member is left, changes counted.
  bool empty() const;
  // Whether the changes make any difference to what was read: a member set, or one that was read
  // removed. Removing a member that is not there changes nothing.
  bool changesAnything() const;
  // Puts the changes made to `other` in place of the changes made to this object (to make them
  // again on a newer text of the same object).
  void takeChangesFrom(JsonObjectText&& other);

  // The members, changes counted, in key order.
  class Walk {
   public:
    explicit Walk(const JsonObjectText& object) : object_(&object), change_(object.changes_.begin()) {}
    bool next(JsonMember& member);

   private:
    const JsonObjectText* object_;
    std::size_t read_ = 0;
    std::map<std::string, std::optional<JsonValue>, std::less<>>::const_iterator change_;
  };

  // The members as JsonValues. The largest string, when it is large (see vault/large_body.h) and
  // its text needs no decoding (a file's base64 text), takes over the text's buffer rather than
  // being copied.
  JsonObject takeObject() &&;

 private:
  // Where a member's key stands: its bytes between the quotes at `at`, `size` of them; when the
  // top bit of `size` is set, the key needed decoding and `at` indexes decodedKeys_ instead.
  struct Entry {
    std::uint32_t at;
    std::uint32_t size;
  };
  struct DecodedKey {
    std::string key;
    std::size_t end;  // the position after its closing quote
  };
  static constexpr std::uint32_t kDecodedKey = std::uint32_t{1} << 31;

  // The members of an object where they stand in the text, before they are put in key order.
  struct Members {
    std::vector<Entry> entries;
    std::vector<DecodedKey> decodedKeys;
  };
  // An object inside this one (`at` where it starts), its members noted while the text was
  // checked, so that entering it takes no second pass over its text.
  struct Inner {
    std::size_t at;
    Members members;
  };

  bool index(std::size_t objectAt, std::size_t openAround);
  std::size_t collect(std::size_t objectAt, std::size_t openAround, Members& out, std::vector<Inner>& inner,
                      std::size_t levels) const;
  void adopt(Members members);
  void sortByKey(Entry* first, Entry* last, std::size_t depth, bool& mayRepeat) const;
  void sortFewByKey(Entry* first, Entry* last, std::size_t depth, bool& mayRepeat) const;
  std::string_view keyOf(const Entry& entry) const;
  std::size_t keyEnd(const Entry& entry) const;
  std::size_t valueAt(const Entry& entry) const;
  const Entry* find(std::string_view key) const;

  std::string text_;
  std::vector<Entry> entries_;  // in key order, one per key
  std::vector<DecodedKey> decodedKeys_;
  std::vector<Inner> inner_;                                              // in text order
  std::map<std::string, std::optional<JsonValue>, std::less<>> changes_;  // nullopt: removed
};

// The bytes of a string value a piece at a time: decoded from the text as the reader decodes
// strings, or slices of a string set in its place. Each piece ends on a character boundary (or,
// in bytes that are not valid UTF-8, where no character can span it), so that each may be
// written on its own.
class JsonStringPieces {
 public:
  explicit JsonStringPieces(const JsonMember& member);  // member.isString()
  JsonStringPieces() = default;
  bool next(std::string_view& piece);

 private:
  const std::string* changed_ = nullptr;
  std::string_view text_;
  std::size_t at_ = 0;
  char decoded_[4] = {};
};

// The writer's indented text of an object (writeJson's bytes), laid out a piece at a time, so
// that a large secret goes out (to the output, in a request body) without ever being held whole
// beside the text it is made from.
class JsonObjectLayout {
 public:
  // `before` and `after` go around the object's text (a request wraps it for a versioned mount).
  explicit JsonObjectLayout(const JsonObjectText& object, std::string before = {}, std::string after = {});

  // Appends the next part of the text to `out`: at least `want` bytes, unless the text ends
  // first, and a little more where a piece does not end there. False when nothing was left.
  bool next(std::string& out, std::size_t want);
  // Starts again from the beginning.
  void rewind();
  // The size of the whole text, counted by laying it out once (strings that are written as they
  // stand, such as base64 text, only measured).
  std::size_t size();

 private:
  enum class Phase { Start, Members, StringValue, Done };

  const JsonObjectText& object_;
  std::string before_, after_;
  Phase phase_ = Phase::Start;
  JsonObjectText::Walk walk_;
  bool first_ = true;
  JsonStringPieces pieces_;
  // While counting: the bytes of strings measured rather than laid out.
  bool counting_ = false;
  std::size_t measured_ = 0;
  std::optional<std::size_t> size_;
};

}  // namespace vault
