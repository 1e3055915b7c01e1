// The order of a JsonObjectText's members: by their keys' bytes, in place.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>

#include "vault/json_text.h"

namespace vault {

namespace {

// Up to this many entries, sorting them by the eight bytes from where their keys start to differ
// (held beside them on the stack) is faster than further passes over their bytes.
constexpr std::size_t kFewEntries = 256;
// Keys that agree in this many bytes are sorted by comparing them, which needs no further passes
// (and no deeper calls) however long the beginning they share.
constexpr std::size_t kDeepestByte = 64;
// The groups of one byte: the keys that end there, then one per byte value.
constexpr unsigned kGroups = 257;

// The eight bytes of `key` from `depth` on as one number, the first byte the most significant;
// bytes past the key's end count as 0 (so keys that differ only there still need comparing).
std::uint64_t eightBytesFrom(std::string_view key, std::size_t depth) {
  std::uint64_t bytes = 0;
  for (std::size_t i = depth; i < depth + 8; ++i)
    bytes = bytes << 8 | (i < key.size() ? static_cast<unsigned char>(key[i]) : 0u);
  return bytes;
}

}  // namespace

// Sorts a few entries whose keys agree in their first `depth` bytes: by the next eight bytes as
// a number, a byte at a time from the last (so that no comparison can be guessed wrong), and only
// where those are equal by the keys themselves.
[[gnu::noinline]] void JsonObjectText::sortFewByKey(Entry* first, Entry* last, std::size_t depth,
                                                    bool& mayRepeat) const {
  struct Prefixed {
    std::uint64_t bytes;
    Entry entry;
  };
  Prefixed few[kFewEntries], spare[kFewEntries];
  auto count = static_cast<std::size_t>(last - first);
  for (std::size_t i = 0; i < count; ++i) few[i] = {eightBytesFrom(keyOf(first[i]), depth), first[i]};
  Prefixed* from = few;
  Prefixed* to = spare;
  // The bytes in which the numbers differ at all: most of the eight are the same in all of them.
  std::uint64_t differ = 0;
  for (std::size_t i = 1; i < count; ++i) differ |= few[i].bytes ^ few[0].bytes;
  // Each pass keeps the order of the one before among equal bytes.
  for (unsigned shift = 0; shift < 64; shift += 8) {
    if ((differ >> shift & 0xFF) == 0) continue;  // one byte for all: nothing moves
    unsigned least = 255, greatest = 0;
    for (std::size_t i = 0; i < count; ++i) {
      unsigned byte = from[i].bytes >> shift & 0xFF;
      least = std::min(least, byte), greatest = std::max(greatest, byte);
    }
    std::size_t at[256];
    std::fill(at + least, at + greatest + 1, 0);
    for (std::size_t i = 0; i < count; ++i) ++at[from[i].bytes >> shift & 0xFF];
    for (std::size_t b = least, sum = 0; b <= greatest; ++b) sum += std::exchange(at[b], sum);
    for (std::size_t i = 0; i < count; ++i) to[at[from[i].bytes >> shift & 0xFF]++] = from[i];
    std::swap(from, to);
  }
  // Equal eight bytes: the keys may still differ after them, or in their lengths.
  for (std::size_t begin = 0, end; begin < count; begin = end) {
    for (end = begin + 1; end < count && from[end].bytes == from[begin].bytes;) ++end;
    if (end - begin < 2) continue;
    mayRepeat = true;
    std::sort(from + begin, from + end, [this, depth](const Prefixed& a, const Prefixed& b) {
      return keyOf(a.entry).substr(depth) < keyOf(b.entry).substr(depth);
    });
  }
  for (std::size_t i = 0; i < count; ++i) first[i] = from[i].entry;
}

// Sorts the entries in [first, last), whose keys agree in their first `depth` bytes, by key: into
// groups by the byte at `depth` (the keys that end there first), then each group by the bytes
// after it. Comparing keys one with another is slow for a hundred thousand of them, most of the
// time going to bytes that stand far apart in the text; this way each key is looked at a few
// times per byte that tells it from the others, and nothing is allocated. Equal keys may come in
// any order (index() keeps the last).
// `mayRepeat` is set where equal keys may have been met.
void JsonObjectText::sortByKey(Entry* first, Entry* last, std::size_t depth, bool& mayRepeat) const {
  for (;;) {
    auto count = static_cast<std::size_t>(last - first);
    if (count <= kFewEntries) {
      sortFewByKey(first, last, depth, mayRepeat);
      return;
    }
    if (depth >= kDeepestByte) {
      mayRepeat = true;
      std::sort(first, last, [this, depth](const Entry& a, const Entry& b) {
        return keyOf(a).substr(depth) < keyOf(b).substr(depth);
      });
      return;
    }
    auto group = [this, depth](const Entry& entry) {
      if (!(entry.size & kDecodedKey))  // most keys: their bytes in the text
        return depth < entry.size ? 1u + static_cast<unsigned char>(text_[entry.at + depth]) : 0u;
      std::string_view key = keyOf(entry);
      return depth < key.size() ? 1u + static_cast<unsigned char>(key[depth]) : 0u;
    };
    std::uint32_t end[kGroups] = {};
    for (const Entry* entry = first; entry != last; ++entry) ++end[group(*entry)];
    unsigned only = group(*first);
    if (end[only] == count) {  // one group for all: on to the next byte, unless all keys end here
      if (only == 0) {
        mayRepeat = true;
        return;
      }
      ++depth;
      continue;
    }
    std::uint32_t next[kGroups];
    for (unsigned g = 0, sum = 0; g < kGroups; ++g) next[g] = sum, sum = end[g] += sum;
    // Each entry is swapped straight into the next free place of its group.
    for (unsigned g = 0; g < kGroups; ++g) {
      while (next[g] < end[g]) {
        Entry entry = first[next[g]];
        for (unsigned h = group(entry); h != g; h = group(entry)) std::swap(entry, first[next[h]++]);
        first[next[g]++] = entry;
      }
    }
    // The keys that end at `depth` are all the same.
    mayRepeat = mayRepeat || end[0] > 1;
    for (unsigned g = 1; g < kGroups; ++g)
      if (end[g] - end[g - 1] > 1) sortByKey(first + end[g - 1], first + end[g], depth + 1, mayRepeat);
    return;
  }
}

}  // namespace vault
