// Tests of the large-body path: the writer that builds a body in a large value's own buffer
// writes the same bytes as the copying one, and the room the uploader reserves is enough for it
// and for the wrap of a versioned mount.
#include "vault/large_body.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "vault/json.h"
#include "vault/kv.h"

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

TEST(LargeBody, AValueReservedWithBodyCapacityForBecomesTheBodyInPlace) {
  struct Case {
    const char* name;
    std::string key;
    std::size_t valueSize;
  };
  const Case cases[] = {
      {"the uploader's key", "file", kLargeStringSize},
      {"the longest key", std::string(kBodyKeyRoom, 'k'), 3 * kLargeStringSize + 1},
      {"the longest key once escaped", std::string(10, '<') + "kkkk", kLargeStringSize + 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Base64 text, as the uploader makes it over the file's bytes.
    std::string value;
    reserveLarge(value, bodyCapacityFor(c.valueSize));
    for (std::size_t i = 0; i < c.valueSize; ++i) value += "QUJD+/9="[i % 8];
    const char* buffer = value.data();
    SecretData secret;
    secret.emplace(c.key, JsonValue(std::move(value)));
    const std::string copied = writeJson(secret);

    std::string body = writeJson(std::move(secret));
    EXPECT_EQ(static_cast<const void*>(body.data()), static_cast<const void*>(buffer));
    EXPECT_TRUE(body == copied);  // not EXPECT_EQ: a failure would print MiBs
    // A versioned mount wraps the body in place, with the longest version there is.
    for (std::optional<long long> cas :
         {std::optional<long long>(std::numeric_limits<long long>::min()), std::optional<long long>()}) {
      wrapWriteBody(body, cas);
      EXPECT_EQ(static_cast<const void*>(body.data()), static_cast<const void*>(buffer));
      unwrapWriteBody(body, copied.size());
    }
    EXPECT_TRUE(body == copied);
  }
}

}  // namespace
}  // namespace vault
