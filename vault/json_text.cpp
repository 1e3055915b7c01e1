#include "vault/json_text.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "vault/json_parts.h"
#include "vault/large_body.h"

namespace vault {
namespace {

constexpr std::size_t npos = std::string_view::npos;

std::size_t skipBlanks(std::string_view text, std::size_t at) {
  while (at < text.size() && isJsonBlank(text[at])) ++at;
  return at;
}

// Whether the bytes between a key's quotes are its decoded bytes: no escapes, nothing to replace.
bool plainKey(std::string_view bytes) {
  for (char c : bytes)
    if (c == '\\' || static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

// The decoded bytes of the (checked) string literal whose bytes start at text[at].
std::string decodedString(std::string_view text, std::size_t at) {
  std::string out;
  JsonStringDecoder decoder(text, at);
  std::string_view piece;
  while (decoder.next(piece) == JsonStringDecoder::Step::Piece) out += piece;
  return out;
}

// Whether the (checked) string literal whose bytes start at text[at] decodes to those very bytes;
// `size` is the number of its bytes between the quotes.
bool decodesToItself(std::string_view text, std::size_t at, std::size_t& size) {
  JsonStringDecoder decoder(text, at);
  std::string_view piece;
  bool itself = true;
  for (std::size_t expected = at; decoder.next(piece) == JsonStringDecoder::Step::Piece;
       expected += piece.size())
    itself = itself && piece.data() == text.data() + expected;
  size = decoder.position() - at - 1;
  return itself;
}

bool isContinuationByte(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Where a slice of `s` that should end near `end` ends so that no character spans the cut: before
// the lead byte of a character that `end` falls into. Where the four bytes up to `end` are all
// continuation bytes, no character can span it.
std::size_t sliceEnd(std::string_view s, std::size_t end) {
  for (std::size_t cut = end; cut + 3 >= end && cut > 0; --cut)
    if (!isContinuationByte(s[cut])) return cut;
  return end;
}

// A string value read whose literal, quotes included, is what the writer writes for it (plain
// text, as most values are), when it is short enough to lay out in one go.
std::optional<std::string_view> shortLiteralAsWritten(const JsonMember& member) {
  if (member.changed) return std::nullopt;
  std::string_view text = member.text;
  std::size_t limit = std::min(text.size(), member.valueAt + 1 + kDecodedPieceSize);
  std::size_t end = plainWrittenUpTo(text, member.valueAt + 1, limit);
  if (end == limit || text[end] != '"') return std::nullopt;
  return text.substr(member.valueAt, end + 1 - member.valueAt);
}

// The size of a string value's bytes between the quotes when the writer writes them just as
// they stand (as decoded from the text, or as set), which it measures without writing them.
std::optional<std::size_t> writtenAsItStands(const JsonMember& member) {
  std::string_view bytes;
  if (member.changed) {
    bytes = *member.changed->string();
  } else {
    std::size_t end = skipJsonString(member.text, member.valueAt);
    bytes = member.text.substr(member.valueAt + 1, end - member.valueAt - 2);
  }
  // Such bytes hold no escapes either, so they are their own decoded form.
  if (!writtenVerbatim(bytes)) return std::nullopt;
  return bytes.size();
}

}  // namespace

// ---- JsonMember ----------------------------------------------------------------------------

bool JsonMember::isString() const {
  return changed ? changed->isString() : text[valueAt] == '"';
}

JsonValue JsonMember::value() const {
  if (changed) return *changed;
  JsonValue value;
  std::size_t end = skipJsonValue(text, valueAt, 0);
  readJsonValue(text.substr(valueAt, end - valueAt), value);
  return value;
}

// ---- JsonObjectText ------------------------------------------------------------------------

bool JsonObjectText::read(std::string text) {
  text_ = std::move(text);
  entries_.clear();
  decodedKeys_.clear();
  inner_.clear();
  changes_.clear();
  std::size_t at = skipBlanks(text_, 0);
  if (text_.size() < kDecodedKey && at < text_.size() && text_[at] == '{' && index(at, 0)) return true;
  text_.clear();
  return false;
}

// How many levels of objects inside the object read have their members noted as the text is
// checked: a reply, its data, and (on a versioned mount) the secret's data inside that.
constexpr std::size_t kNotedLevels = 2;

// Checks the object at `objectAt`, with `openAround` containers open around it, as the reader
// would read it, and notes where its members stand. Nothing changes when it fails.
bool JsonObjectText::index(std::size_t objectAt, std::size_t openAround) {
  Members members;
  std::vector<Inner> inner;
  if (collect(objectAt, openAround, members, inner, kNotedLevels) == npos) return false;
  inner_ = std::move(inner);
  adopt(std::move(members));
  return true;
}

// Checks the object at `objectAt` and notes where its members stand in `out`, and those of the
// objects that are its members' values, `levels` deep, in `inner`. Where the object ends, or npos.
std::size_t JsonObjectText::collect(std::size_t objectAt, std::size_t openAround, Members& out,
                                    std::vector<Inner>& inner, std::size_t levels) const {
  const std::string_view t = text_;
  if (openAround >= kMaxNesting) return npos;
  std::size_t p = skipBlanks(t, objectAt + 1);
  if (p < t.size() && t[p] == '}') return p + 1;  // no members
  for (;;) {
    // Most keys are plain bytes up to their closing quote, which are their own decoded form.
    std::size_t keyEnd = p < t.size() && t[p] == '"' ? plainInLiteralUpTo(t, p + 1, t.size()) : npos;
    bool plain = keyEnd < t.size() && t[keyEnd] == '"';
    keyEnd = plain ? keyEnd + 1 : skipJsonString(t, p);
    if (keyEnd == npos) return npos;
    std::string_view bytes = t.substr(p + 1, keyEnd - p - 2);
    std::string decoded;
    if (!plain && !plainKey(bytes) && (decoded = decodedString(t, p + 1)) != bytes) {
      out.entries.push_back({static_cast<std::uint32_t>(out.decodedKeys.size()), kDecodedKey});
      out.decodedKeys.push_back({std::move(decoded), keyEnd});
    } else {
      out.entries.push_back({static_cast<std::uint32_t>(p + 1), static_cast<std::uint32_t>(bytes.size())});
    }
    p = skipBlanks(t, keyEnd);
    if (p == t.size() || t[p] != ':') return npos;
    p = skipBlanks(t, p + 1);
    // Most values are strings: skipped without the machinery of containers.
    if (p < t.size() && t[p] == '"') {
      p = skipJsonString(t, p);
    } else if (p < t.size() && t[p] == '{' && levels > 0) {
      std::size_t slot = inner.size();
      inner.push_back({p, {}});
      Members members;
      p = collect(p, openAround + 1, members, inner, levels - 1);
      inner[slot].members = std::move(members);
    } else {
      p = skipJsonValue(t, p, openAround + 1);
    }
    if (p == npos) return npos;
    p = skipBlanks(t, p);
    if (p == t.size()) return npos;
    if (t[p] == '}') return p + 1;
    if (t[p] != ',') return npos;
    p = skipBlanks(t, p + 1);
  }
}

// Makes `members` the members of this object: in key order, and of members with the same key
// only the last in the text, as the reader keeps them.
void JsonObjectText::adopt(Members members) {
  entries_ = std::move(members.entries);
  decodedKeys_ = std::move(members.decodedKeys);
  // The secret store's own tools write keys in order, so the sort is mostly found done.
  auto before = [this](const Entry& a, const Entry& b) { return keyOf(a) < keyOf(b); };
  // Whether a key may stand more than once; the sort tells when it found none.
  bool mayRepeat = true;
  if (!std::is_sorted(entries_.begin(), entries_.end(), before)) {
    mayRepeat = false;
    sortByKey(entries_.data(), entries_.data() + entries_.size(), 0, mayRepeat);
  }
  if (!mayRepeat) return;
  std::size_t kept = 0;
  for (std::size_t i = 0, same; i < entries_.size(); i = same) {
    std::size_t last = i;
    for (same = i + 1; same < entries_.size() && keyOf(entries_[same]) == keyOf(entries_[i]); ++same)
      if (keyEnd(entries_[same]) > keyEnd(entries_[last])) last = same;
    entries_[kept++] = entries_[last];
  }
  entries_.resize(kept);
}

std::string_view JsonObjectText::keyOf(const Entry& entry) const {
  if (entry.size & kDecodedKey) return decodedKeys_[entry.at].key;
  return std::string_view(text_.data() + entry.at, entry.size);  // within the text, as read
}

std::size_t JsonObjectText::keyEnd(const Entry& entry) const {
  if (entry.size & kDecodedKey) return decodedKeys_[entry.at].end;
  return std::size_t{entry.at} + entry.size + 1;
}

std::size_t JsonObjectText::valueAt(const Entry& entry) const {
  // After the key come blanks, the colon and blanks.
  return skipBlanks(text_, skipBlanks(text_, keyEnd(entry)) + 1);
}

const JsonObjectText::Entry* JsonObjectText::find(std::string_view key) const {
  auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                             [this](const Entry& entry, std::string_view k) { return keyOf(entry) < k; });
  return it != entries_.end() && keyOf(*it) == key ? &*it : nullptr;
}

bool JsonObjectText::enter(std::string_view key) {
  const Entry* entry = find(key);
  if (entry == nullptr) return false;
  std::size_t at = valueAt(*entry);
  if (text_[at] != '{') return false;
  auto inner = std::lower_bound(inner_.begin(), inner_.end(), at,
                                [](const Inner& object, std::size_t start) { return object.at < start; });
  if (inner != inner_.end() && inner->at == at) {
    adopt(std::move(inner->members));
    return true;
  }
  // The whole text has been checked already, so the depth around it no longer matters.
  return index(at, 0);
}

std::optional<std::string_view> JsonObjectText::rawMember(std::string_view key) const {
  const Entry* entry = find(key);
  if (entry == nullptr) return std::nullopt;
  std::size_t at = valueAt(*entry);
  return std::string_view(text_).substr(at, skipJsonValue(text_, at, 0) - at);
}

JsonValue JsonObjectText::member(std::string_view key) const {
  const Entry* entry = find(key);
  if (entry == nullptr) return {};
  return JsonMember{keyOf(*entry), nullptr, text_, valueAt(*entry)}.value();
}

void JsonObjectText::set(std::string key, JsonValue value) {
  changes_.insert_or_assign(std::move(key), std::move(value));
}

void JsonObjectText::remove(std::string_view key) {
  auto it = changes_.find(key);
  if (it != changes_.end())
    it->second.reset();
  else
    changes_.emplace(std::string(key), std::nullopt);
}

bool JsonObjectText::empty() const {
  std::size_t left = entries_.size();
  for (const auto& [key, value] : changes_) {
    bool wasRead = find(key) != nullptr;
    if (value && !wasRead) ++left;
    if (!value && wasRead) --left;
  }
  return left == 0;
}

bool JsonObjectText::changesAnything() const {
  for (const auto& [key, value] : changes_)
    if (value || find(key)) return true;
  return false;
}

void JsonObjectText::takeChangesFrom(JsonObjectText&& other) {
  changes_ = std::move(other.changes_);
  other.changes_.clear();
}

bool JsonObjectText::Walk::next(JsonMember& member) {
  const JsonObjectText& o = *object_;
  for (;;) {
    bool moreRead = read_ < o.entries_.size();
    bool moreChanged = change_ != o.changes_.end();
    if (!moreRead && !moreChanged) return false;
    int order = !moreRead ? 1 : !moreChanged ? -1 : o.keyOf(o.entries_[read_]).compare(change_->first);
    if (order < 0) {
      const Entry& entry = o.entries_[read_++];
      member = {o.keyOf(entry), nullptr, o.text_, o.valueAt(entry)};
      return true;
    }
    if (order == 0) ++read_;  // what was read gives way to the change
    const auto& [key, value] = *change_++;
    if (!value) continue;  // removed
    member = {key, &*value, {}, 0};
    return true;
  }
}

JsonObject JsonObjectText::takeObject() && {
  // The largest string read that is large and needs no decoding; it is taken last.
  std::optional<JsonMember> largest;
  std::size_t largestSize = 0;
  JsonMember member;
  for (Walk walk(*this); walk.next(member);) {
    if (member.changed || !member.isString()) continue;
    std::size_t size = 0;
    if (decodesToItself(text_, member.valueAt + 1, size) && size >= kLargeStringSize && size > largestSize) {
      largest = member;
      largestSize = size;
    }
  }
  JsonObject object;
  for (Walk walk(*this); walk.next(member);)
    if (!largest || member.key.data() != largest->key.data())
      object.emplace_hint(object.end(), std::string(member.key), member.value());
  if (largest) {
    std::string key(largest->key);
    std::string value = std::move(text_);
    std::memmove(value.data(), value.data() + largest->valueAt + 1, largestSize);
    value.resize(largestSize);
    object.insert_or_assign(std::move(key), JsonValue(std::move(value)));
  }
  *this = JsonObjectText();
  return object;
}

// ---- JsonStringPieces ----------------------------------------------------------------------

JsonStringPieces::JsonStringPieces(const JsonMember& member) {
  if (member.changed) {
    changed_ = member.changed->string();
  } else {
    text_ = member.text;
    at_ = member.valueAt + 1;
  }
}

bool JsonStringPieces::next(std::string_view& piece) {
  if (changed_ != nullptr) {
    std::string_view s = *changed_;
    if (at_ >= s.size()) return false;
    std::size_t end = s.size() - at_ <= kDecodedPieceSize ? s.size() : sliceEnd(s, at_ + kDecodedPieceSize);
    piece = s.substr(at_, end - at_);
    at_ = end;
    return true;
  }
  if (text_.empty()) return false;
  JsonStringDecoder decoder(text_, at_);
  std::string_view decoded;
  // The text was checked when it was read: the literal ends well.
  if (decoder.next(decoded) != JsonStringDecoder::Step::Piece) {
    text_ = {};
    return false;
  }
  at_ = decoder.position();
  if (decoded.size() <= sizeof decoded_) {
    // It may stand in the decoder, which goes now.
    std::memcpy(decoded_, decoded.data(), decoded.size());
    decoded = std::string_view(decoded_, decoded.size());
  }
  piece = decoded;
  return true;
}

// ---- JsonObjectLayout ----------------------------------------------------------------------

JsonObjectLayout::JsonObjectLayout(const JsonObjectText& object, std::string before, std::string after)
    : object_(object), before_(std::move(before)), after_(std::move(after)), walk_(object) {}

void JsonObjectLayout::rewind() {
  phase_ = Phase::Start;
  walk_ = JsonObjectText::Walk(object_);
  first_ = true;
  pieces_ = JsonStringPieces();
}

bool JsonObjectLayout::next(std::string& out, std::size_t want) {
  const std::size_t start = out.size();
  // The same layout as writeJson's: a member per line, one tab in, the closing brace on a line
  // of its own; {} when there are none.
  while (out.size() - start < want) {
    switch (phase_) {
      case Phase::Start:
        out += before_;
        out += '{';
        phase_ = Phase::Members;
        break;
      case Phase::Members: {
        JsonMember member;
        if (!walk_.next(member)) {
          out += first_ ? "}" : "\n}";
          out += after_;
          phase_ = Phase::Done;
          break;
        }
        out += first_ ? "\n\t\"" : ",\n\t\"";
        first_ = false;
        appendWrittenText(out, member.key);
        out += "\": ";
        if (!member.isString()) {
          appendJsonValue(out, member.value(), 1);
        } else if (std::optional<std::string_view> literal = shortLiteralAsWritten(member)) {
          out += *literal;
        } else if (std::optional<std::size_t> size = counting_ ? writtenAsItStands(member) : std::nullopt) {
          out += "\"\"";
          measured_ += *size;
        } else {
          out += '"';
          pieces_ = JsonStringPieces(member);
          phase_ = Phase::StringValue;
        }
        break;
      }
      case Phase::StringValue: {
        std::string_view piece;
        if (pieces_.next(piece)) {
          appendWrittenText(out, piece);
        } else {
          out += '"';
          phase_ = Phase::Members;
        }
        break;
      }
      case Phase::Done:
        return out.size() > start;
    }
  }
  return true;
}

std::size_t JsonObjectLayout::size() {
  if (!size_) {
    JsonObjectLayout counter(object_, before_, after_);
    counter.counting_ = true;
    std::string part;
    std::size_t total = 0;
    while (counter.next(part, kTextPartSize)) {
      total += part.size();
      part.clear();
    }
    size_ = total + counter.measured_;
  }
  return *size_;
}

}  // namespace vault
