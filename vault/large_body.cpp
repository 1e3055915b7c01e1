#include "vault/large_body.h"

#include <cstdint>
#include <cstring>
#include <exception>
#include <utility>

#include "platform/huge_pages.h"
#include "vault/json.h"
#include "vault/json_parts.h"

namespace vault {
namespace {

// The writer's text around a value that is its object's only member, without the key:
// {\n\t"": ""\n}.
constexpr std::size_t kWriterFrame = std::string_view("{\n\t\"\": \"\"\n}").size();
// The wrap of a body for a versioned mount, with the longest check-and-set version.
constexpr std::size_t kVersionedWrap =
    std::string_view("{\"data\":,\"options\":{\"cas\":-9223372036854775808}}").size();
constexpr std::size_t kBodyMargin = 128;
static_assert(kWriterFrame == 11 && kVersionedWrap == 48, "the sizes bodyCapacityFor documents");
static_assert(kWriterFrame + kBodyKeyRoom + kVersionedWrap <= kBodyMargin);

// Stands in for the large value while the rest of the object is written. Should another string
// be written the same way, the writer cannot tell the two apart and copies instead.
constexpr std::string_view kPlaceholder = "\"secrex:large-value\"";

}  // namespace

void reserveLarge(std::string& text, std::size_t capacity) {
  if (capacity <= text.capacity()) return;  // the common case, for each of many short strings
  // Only a speed-up: when the memory cannot be had at once, the text grows as it comes, and
  // fails then if it must.
  const char* before = text.data();
  try {
    text.reserve(capacity);
  } catch (const std::exception&) {
    return;
  }
  // Advised once per buffer: the writer calls this for every string it writes, and advising the
  // whole of an unchanged buffer again each time made many-keyed secrets quadratic.
  if (text.data() == before) return;
  constexpr std::uintptr_t kHugePage = 2u << 20;
  if (text.capacity() < 2 * kHugePage) return;
  // Only whole huge pages inside the buffer are advised.
  auto begin = reinterpret_cast<std::uintptr_t>(text.data());
  auto end = begin + text.capacity();
  std::uintptr_t first = (begin + kHugePage - 1) & ~(kHugePage - 1);
  std::uintptr_t last = end & ~(kHugePage - 1);
  if (last > first) platform::adviseHugePages(reinterpret_cast<void*>(first), last - first);
}

std::size_t bodyCapacityFor(std::size_t valueSize) {
  return valueSize + kBodyMargin;
}

std::string writeJson(JsonObject&& object) {
  // The largest string value, when it is large and needs no escaping (a file's base64 text), is
  // not copied: its buffer becomes the output, with the text around it moved into place. That
  // needs room in the buffer for the text around it (see bodyCapacityFor); without it, or for
  // any other object, the copying writer does the work.
  auto largest = object.end();
  for (auto it = object.begin(); it != object.end(); ++it)
    if (it->second.isString() && it->second.string()->size() >= kLargeStringSize &&
        (largest == object.end() || it->second.string()->size() > largest->second.string()->size()))
      largest = it;
  if (largest == object.end() || !writtenVerbatim(*largest->second.string()))
    return writeJson(std::as_const(object));

  std::string value = std::move(*largest->second.string());
  *largest->second.string() = kPlaceholder.substr(1, kPlaceholder.size() - 2);
  std::string frame = writeJson(std::as_const(object));
  size_t at = frame.find(kPlaceholder);
  bool unique = at != std::string::npos && frame.find(kPlaceholder, at + 1) == std::string::npos;
  size_t needed = frame.size() - kPlaceholder.size() + value.size() + 2;
  if (!unique || value.capacity() < needed) {
    *largest->second.string() = std::move(value);
    return writeJson(std::as_const(object));
  }
  value.insert(0, std::string_view(frame).substr(0, at + 1));
  value.append(std::string_view(frame).substr(at + kPlaceholder.size() - 1));
  return value;
}

}  // namespace vault
