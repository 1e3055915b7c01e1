// Large bodies: a file kept in a secret travels as one base64 string of tens of MiB, in the
// request body of an upload and in the reply body of a download. Each step holds that text once:
//   - buffers are reserved up front, on huge pages (reserveLarge);
//   - the uploader reads the file into a buffer with room for its base64 text and for the request
//     body around it (bodyCapacityFor), the text takes the bytes' place, and the writer builds
//     the body in that same buffer (writeJson of a JsonObject moved in);
//   - a reply body is kept as it came (vault/json_text.h), and the long string takes over its
//     buffer when the secret is made into JsonValues (JsonObjectText::takeObject).
// Without these, a 32 MiB download needs three times the memory and twice the time.
#pragma once

#include <cstddef>
#include <string>

namespace vault {

// Strings from this size on are large: the writer builds the body around them, and one read
// from a reply keeps the reply's buffer. Shorter ones are copied, which costs next to nothing.
constexpr std::size_t kLargeStringSize = std::size_t{1} << 20;

// Reserves `capacity` bytes for a text that will grow large (a file's base64 text, a reply that
// carries it): reserving up front avoids copies while it grows, and asking for huge pages spares
// the tens of thousands of page faults that filling tens of MiB of fresh memory would cost.
// When the memory cannot be had, nothing is reserved.
void reserveLarge(std::string& text, std::size_t capacity);

// The longest key, as written (quotes not counted, escapes counted), that bodyCapacityFor
// leaves room for.
constexpr std::size_t kBodyKeyRoom = 64;

// The capacity a large string value's buffer needs so that the writer can build the request
// body around it without a copy: writeJson of the secret, moved in, then returns a string that
// uses the value's own buffer. That holds when the value is large, needs no escaping (base64
// text), and is the secret's only member, under a key of at most kBodyKeyRoom bytes as written.
// The same room also lets the body be wrapped in place for a versioned mount
// ({"data":<body>,"options":{"cas":N}}). The margin beyond the value is fixed:
//   11 bytes + the key   the writer's text around the value: {\n\t"key": "<value>"\n}
//   48 bytes             the versioned wrap with the longest N (-9223372036854775808)
// rounded up to 128 bytes.
std::size_t bodyCapacityFor(std::size_t valueSize);

}  // namespace vault
