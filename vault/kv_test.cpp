#include "vault/kv.h"

#include <gtest/gtest.h>

namespace vault {
namespace {

TEST(VersionedMounts, OnlyTheEnginesWarningWithoutErrorsMarksAVersionedMount) {
  const std::string warning =
      "Invalid path for a versioned K/V secrets engine. See the API docs for the appropriate API endpoints "
      "to use.";
  struct Case {
    int status;
    std::string body;
    bool versioned;
  };
  const Case cases[] = {
      {404, R"({"data":null,"warnings":[")" + warning + R"("],"auth":null})", true},
      {404, R"({"warnings":["other", ")" + warning + R"("]})", true},
      {404, R"({"errors":[],"warnings":[")" + warning + R"("]})", false},
      {404, R"({"errors":[]})", false},
      {404, R"({"warnings":null})", false},
      {404, R"({"warnings":"Invalid path for a versioned K/V secrets engine"})", false},
      {404, "", false},
      {400, R"({"warnings":[")" + warning + R"("]})", false},
  };
  for (const Case& c : cases) EXPECT_EQ(isVersionedMountReply(c.status, c.body), c.versioned) << c.body;
}

TEST(VersionedMounts, MountLookupMustNameAVersion2MountHoldingThePath) {
  struct Case {
    int status;
    std::string body;
    std::string mount;  // empty: an error
    std::string error;
  };
  const std::string why = "secret/app is on a versioned key/value mount, but ";
  const Case cases[] = {
      {200, R"({"data":{"path":"secret/","type":"kv","options":{"version":"2"}}})", "secret/", ""},
      {200, R"({"data":{"path":"secret/","options":{"version":2}}})", "secret/", ""},
      {200, R"({"data":{"path":"secret/","options":{"version":"1"}}})", "",
       why + "the mount lookup says its mount \"secret/\" is version 1"},
      {200, R"({"data":{"path":"secret/","options":null}})", "",
       why + "the mount lookup says its mount \"secret/\" is version 1"},
      {200, R"({"data":{"path":"other/","options":{"version":"2"}}})", "",
       why + "the mount lookup named no mount that holds it"},
      {200, R"({"data":{}})", "", why + "the mount lookup named no mount that holds it"},
      {403, R"({"errors":["permission denied"]})", "",
       why + "its mount could not be looked up: 403 : [permission denied]"},
      {404, "", "", why + "its mount could not be looked up: 404 : <nil>"},
  };
  for (const Case& c : cases) {
    MountLookup lookup = readMountLookup("secret/app", c.status, c.body);
    EXPECT_EQ(lookup.mount.value_or(""), c.mount) << c.body;
    EXPECT_EQ(lookup.error, c.error) << c.body;
  }
}

TEST(VersionedMounts, PathsVersionsAndBodies) {
  EXPECT_EQ(versionedDataPath("secret/app", "secret/"), "secret/data/app");
  EXPECT_EQ(versionedDataPath("team/kv/a/b", "team/kv/"), "team/kv/data/a/b");
  EXPECT_EQ(versionedDataPath("secret", "secret/"), "secret/data/");

  EXPECT_EQ(versionIn(readJsonObject(R"({"data":{"data":{},"metadata":{"version":7}}})")), 7);
  EXPECT_EQ(versionIn(readJsonObject(R"({"data":{"version":8,"destroyed":false}})")), 8);
  EXPECT_EQ(versionIn(readJsonObject(R"({"data":{"metadata":{"version":"7"}}})")), std::nullopt);
  EXPECT_EQ(versionIn(readJsonObject(R"({"data":{"version":1.5}})")), std::nullopt);
  EXPECT_EQ(versionIn(readJsonObject(R"({"errors":[]})")), std::nullopt);

  std::string text = "{\n\t\"a\": \"1\"\n}";
  const std::string plain = text;
  wrapWriteBody(text, 3);
  EXPECT_EQ(text, "{\"data\":" + plain + ",\"options\":{\"cas\":3}}");
  unwrapWriteBody(text, plain.size());
  EXPECT_EQ(text, plain);
  wrapWriteBody(text, std::nullopt);
  EXPECT_EQ(text, "{\"data\":" + plain + "}");

  EXPECT_TRUE(
      isCasMismatch(400, R"({"errors":["check-and-set parameter did not match the current version"]})"));
  EXPECT_FALSE(isCasMismatch(400, R"({"errors":["no data provided"]})"));
  EXPECT_FALSE(
      isCasMismatch(403, R"({"errors":["check-and-set parameter did not match the current version"]})"));
}

TEST(VersionedMounts, LearnedMountsCoverTheirPathsOnly) {
  EXPECT_EQ(knownVersionedMount("kvtest/app"), std::nullopt);
  rememberVersionedMount("kvtest/");
  EXPECT_EQ(knownVersionedMount("kvtest/app"), "kvtest/");
  EXPECT_EQ(knownVersionedMount("kvtest"), "kvtest/");
  EXPECT_EQ(knownVersionedMount("kvtestx/app"), std::nullopt);
}

}  // namespace
}  // namespace vault
