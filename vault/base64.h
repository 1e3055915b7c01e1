// Base64 text of bytes: files are stored in secrets in the standard alphabet, and passwords are
// made in the URL-safe one; both with "=" padding and without line breaks.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vault {

std::string encodeBase64(std::string_view bytes);     // A-Z a-z 0-9 + /
std::string encodeBase64Url(std::string_view bytes);  // A-Z a-z 0-9 - _
// The length of the text of `byteCount` bytes.
inline std::size_t base64Length(std::size_t byteCount) {
  return (byteCount + 2) / 3 * 4;
}
// encodeBase64, writing the text over the bytes in their own buffer. Bytes read into a buffer
// whose capacity is already base64Length(size) are then held only once: no second buffer for a
// file of tens of MiB.
std::string encodeBase64InPlace(std::string bytes);

// Where decoding failed: the length of the longest start of the text that could still be
// completed into valid base64. That is the offset of the first character that no valid text
// could have there (a blank, "-", a "=" too early, anything after the padding), or the length
// of the whole text when it ends in the middle of a group.
struct Base64Error {
  std::size_t offset = 0;
  // "illegal base64 data at input byte N"
  std::string text() const;
};

struct Base64Decoded {
  std::string bytes;                 // the decoded bytes when there is no error
  std::optional<Base64Error> error;  // set when the text is not valid base64
};

// Decodes the standard alphabet. Carriage returns and line feeds are skipped wherever they
// stand; the last group must be complete, padded with "=" where needed, and only line breaks may
// follow the padding. Leftover low bits of the last group are ignored, not checked.
// The bytes take the place of the text in its own buffer: move a long text in to hold it once.
Base64Decoded decodeBase64(std::string text);

}  // namespace vault
