// Fuzz target for base64: any input must decode without fault, with an error offset that follows
// the decoder's rule, and any bytes must come back unchanged from their encoded text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "vault/base64.h"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);

  // The input as bytes to encode.
  std::string standard = vault::encodeBase64(input);
  require(standard.size() == (size + 2) / 3 * 4);
  vault::Base64Decoded back = vault::decodeBase64(standard);
  require(!back.error && back.bytes == input);
  require(vault::encodeBase64InPlace(std::string(input)) == standard);
  std::string url = vault::encodeBase64Url(input);
  require(url.size() == standard.size());

  // The input as text to decode.
  vault::Base64Decoded decoded = vault::decodeBase64(std::string(input));
  if (!decoded.error) {
    require(vault::decodeBase64(vault::encodeBase64(decoded.bytes)).bytes == decoded.bytes);
    return 0;
  }
  size_t offset = decoded.error->offset;
  require(offset <= size && decoded.bytes.empty());
  // Everything before the offset could still have been valid text...
  vault::Base64Decoded before = vault::decodeBase64(std::string(input.substr(0, offset)));
  require(!before.error || before.error->offset == offset);
  // ...and the character at the offset is where it stopped being so.
  if (offset < size) {
    vault::Base64Decoded through = vault::decodeBase64(std::string(input.substr(0, offset + 1)));
    require(through.error && through.error->offset == offset);
  }
  return 0;
}
