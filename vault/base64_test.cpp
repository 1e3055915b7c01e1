// Tests of base64: both alphabets' exact text, the decoder's acceptance of line breaks and
// loose low bits, and the offset it reports for each kind of bad text.
#include "vault/base64.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace vault {
namespace {

std::string allByteValues() {
  std::string bytes;
  for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
  return bytes;
}

TEST(Base64, EncodesWithBothAlphabets) {
  struct Case {
    std::string bytes;
    std::string standard;
    std::string url;
  };
  const Case cases[] = {
      {"", "", ""},
      {"f", "Zg==", "Zg=="},
      {"fo", "Zm8=", "Zm8="},
      {"foo", "Zm9v", "Zm9v"},
      {"foob", "Zm9vYg==", "Zm9vYg=="},
      {"fooba", "Zm9vYmE=", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy", "Zm9vYmFy"},
      {"\xfb\xff", "+/8=", "-_8="},
      {"\xff\xff\xff", "////", "____"},
      {std::string("\0\0\0\0", 4), "AAAAAA==", "AAAAAA=="},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(encodeBase64(c.bytes), c.standard);
    EXPECT_EQ(encodeBase64Url(c.bytes), c.url);
    EXPECT_EQ(encodeBase64InPlace(c.bytes), c.standard);
    EXPECT_EQ(base64Length(c.bytes.size()), c.standard.size());
  }
}

TEST(Base64, DecodesValidText) {
  struct Case {
    const char* name;
    std::string text;
    std::string bytes;
  };
  const Case cases[] = {
      {"empty", "", ""},
      {"only line breaks", "\r\n\n\r", ""},
      {"one byte", "Zg==", "f"},
      {"two bytes", "Zm8=", "fo"},
      {"whole groups", "Zm9vYmFy", "foobar"},
      {"line breaks anywhere", "\nZm\r\n9vY\rmFy\r\n", "foobar"},
      {"line break between the padding", "Zg=\r\n=", "f"},
      {"line breaks after the padding", "Zm9vYg==\r\n\n", "foob"},
      {"leftover bits after one byte", "Zh==", "f"},
      {"leftover bits after two bytes", "Zm9=", "fo"},
      {"high bytes", "+/8=", "\xfb\xff"},
      {"every byte value", encodeBase64(allByteValues()), allByteValues()},
  };
  for (const Case& c : cases) {
    Base64Decoded decoded = decodeBase64(c.text);
    EXPECT_FALSE(decoded.error) << c.name << ": " << decoded.error->text();
    EXPECT_EQ(decoded.bytes, c.bytes) << c.name;
  }
}

// The offset is the length of the longest start of the text that valid text could begin with.
TEST(Base64, ReportsTheOffsetWhereTheTextStopsBeingValid) {
  struct Case {
    const char* name;
    std::string text;
    size_t offset;
  };
  const Case cases[] = {
      {"blank", "Zm9v YmFy", 4},
      {"tab", "Zm9vYmF\t", 7},
      {"url-safe minus", "Zm9-", 3},
      {"url-safe underscore", "_m9v", 0},
      {"non-ASCII byte", "Zm9v\xc3\xa9", 4},
      {"NUL", std::string("Zm\0v", 4), 2},
      {"lone padding", "=", 0},
      {"padding after one character", "Zm9vZ===", 5},
      {"padding at the start of a group", "Zm9v=", 4},
      {"padding in the middle", "Zm8=Zm9v", 4},
      {"data between the two paddings", "Zg=A", 3},
      {"third padding", "Zg===", 4},
      {"third padding after a line break", "Zg==\r\n=", 6},
      {"data after the padding", "Zg==Zg==", 4},
      {"data after the padding and a line break", "Zm8=\nx", 5},
      {"one character", "Z", 1},
      {"group without padding", "Zm9vYg", 6},
      {"group of three without padding", "Zm9vYmE", 7},
      {"second padding missing", "Zm9vYg=", 7},
      {"short group before a line break", "Zm9vYg\r\n", 8},
  };
  for (const Case& c : cases) {
    Base64Decoded decoded = decodeBase64(c.text);
    ASSERT_TRUE(decoded.error) << c.name;
    EXPECT_EQ(decoded.error->offset, c.offset) << c.name;
    EXPECT_EQ(decoded.error->text(), "illegal base64 data at input byte " + std::to_string(c.offset))
        << c.name;
    EXPECT_EQ(decoded.bytes, "") << c.name;

    // The rule behind the offsets: the text up to the offset could still be valid...
    Base64Decoded before = decodeBase64(c.text.substr(0, c.offset));
    if (before.error) {
      EXPECT_EQ(before.error->offset, c.offset) << c.name;
    }
    // ...and the character at the offset is what no valid text has there.
    if (c.offset < c.text.size()) {
      Base64Decoded through = decodeBase64(c.text.substr(0, c.offset + 1));
      ASSERT_TRUE(through.error) << c.name;
      EXPECT_EQ(through.error->offset, c.offset) << c.name;
    }
  }
}

TEST(Base64, RoundTripsLargeRandomBytesAlsoWhenWrapped) {
  std::mt19937 random(7);
  for (size_t size :
       {size_t{1}, size_t{2}, size_t{3}, size_t{1000}, size_t{1 << 20}, size_t{(1 << 20) + 2}}) {
    std::string bytes(size, '\0');
    for (char& b : bytes) b = static_cast<char>(random());
    std::string text = encodeBase64(bytes);
    EXPECT_EQ(decodeBase64(text).bytes, bytes) << size;

    // In place: with room reserved, the text is written over the bytes in their own buffer.
    std::string buffer;
    buffer.reserve(base64Length(size));
    buffer = bytes;
    const char* storage = buffer.data();
    std::string inPlace = encodeBase64InPlace(std::move(buffer));
    EXPECT_EQ(inPlace, text) << size;
    if (size > 15) {  // beyond the short-string buffer
      EXPECT_EQ(inPlace.data(), storage) << size;
    }

    // As a mail or PEM tool would wrap it: CRLF after every 76 characters.
    std::string wrapped;
    for (size_t at = 0; at < text.size(); at += 76) wrapped += text.substr(at, 76) + "\r\n";
    Base64Decoded decoded = decodeBase64(wrapped);
    EXPECT_FALSE(decoded.error) << size;
    EXPECT_EQ(decoded.bytes, bytes) << size;
  }
}

}  // namespace
}  // namespace vault
