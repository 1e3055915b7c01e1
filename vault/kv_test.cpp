/*
 * Table-driven tests of the versioned-mount helpers: detection of the 404 warning, validation of
 * the mount lookup, path rewriting, version extraction, the round trip of write-body wrapping, and
 * the process-wide list of learned mounts. Each table row pairs an input with the expected
 * outcome, and the body or metadata is streamed on failure to identify the row.
 */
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
  // The rows show that the warning may come after others in the array. An "errors" member, a
  // non-array "warnings", an empty body or a status other than 404 each rule the reply out.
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
  // A null "options" is reported as version 1, the same as an explicit "1". A mount that does not
  // prefix the path, or a missing mount, fails the holding check.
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
  // The path equals the mount without its slash, so the rest is empty.
  EXPECT_EQ(versionedDataPath("secret", "secret/"), "secret/data/");

  EXPECT_EQ(versionIn(readJsonObject(R"({"data":{"data":{},"metadata":{"version":7}}})")), 7);
  EXPECT_EQ(versionIn(readJsonObject(R"({"data":{"version":8,"destroyed":false}})")), 8);
  // A string version and a fractional version are both refused, as wholeNumber accepts JSON
  // numbers only.
  EXPECT_EQ(versionIn(readJsonObject(R"({"data":{"metadata":{"version":"7"}}})")), std::nullopt);
  EXPECT_EQ(versionIn(readJsonObject(R"({"data":{"version":1.5}})")), std::nullopt);
  EXPECT_EQ(versionIn(readJsonObject(R"({"errors":[]})")), std::nullopt);

  std::string text = "{\n\t\"a\": \"1\"\n}";
  const std::string plain = text;
  // Wraps with cas 3, then unwraps with the original length. The restored text is then wrapped
  // again without cas.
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

// The version a read gives is what the next write names for its check-and-set: anything but a
// positive whole number is refused, with what stood there for the error.
TEST(VersionedMounts, ReadVersionMustBeAPositiveWholeNumber) {
  struct Case {
    std::string metadata;  // the text of "metadata" in the reply's "data"
    // Using 0 for refusal is unambiguous, because a version of 0 is never accepted.
    long long version;     // 0: refused
    std::string shown;
  };
  const Case cases[] = {
      {R"({"version":1})", 1, ""},
      {R"({"version":42,"destroyed":false})", 42, ""},
      {R"({"version":9000000000000000})", 9'000'000'000'000'000, ""},
      {R"({"version":1e300})", 0, "1e300"},
      {R"({"version":-1})", 0, "-1"},
      {R"({"version":1.5})", 0, "1.5"},
      {R"({"version":"5"})", 0, "\"5\""},
      {R"({"version":null})", 0, "null"},
      {R"({"version":0})", 0, "0"},
      {R"({"version":-0})", 0, "-0"},
      {R"({"version":[3]})", 0, "[3]"},
      {R"({"version":9007199254740993})", 0, "9007199254740993"},
      {R"({"created_time":"2026-12-15T08:00:00Z"})", 0, ""},
      {R"(null)", 0, ""},
      {R"("7")", 0, ""},
      {R"({"version":2,"version":1E300})", 0, "1E300"},  // the last of the same name counts
  };
  for (const Case& c : cases) {
    JsonObjectText data;
    // Wraps the metadata text as the "metadata" member of a data object, as a read reply carries
    // it.
    ASSERT_TRUE(data.read(R"({"metadata":)" + c.metadata + "}"));
    ReadVersion read = readVersionOf(data);
    EXPECT_EQ(read.version.value_or(0), c.version) << c.metadata;
    EXPECT_EQ(read.shown, c.shown) << c.metadata;
  }
}

TEST(VersionedMounts, DeletesNameTheVersionOnTheMountsDeletePath) {
  EXPECT_EQ(versionedDeletePath("secret/app", "secret/"), "secret/delete/app");
  EXPECT_EQ(versionedDeletePath("team/kv/a/b", "team/kv/"), "team/kv/delete/a/b");
  EXPECT_EQ(deleteVersionBody(3), R"({"versions":[3]})");
  EXPECT_EQ(deleteVersionBody(9'000'000'000'000'000), R"({"versions":[9000000000000000]})");
}

TEST(VersionedMounts, LearnedMountsCoverTheirPathsOnly) {
  // learnedMounts is never cleared, so this holds only if no earlier test in the same binary
  // remembered a mount covering "kvtest/app".
  EXPECT_EQ(knownVersionedMount("kvtest/app"), std::nullopt);
  rememberVersionedMount("kvtest/");
  EXPECT_EQ(knownVersionedMount("kvtest/app"), "kvtest/");
  EXPECT_EQ(knownVersionedMount("kvtest"), "kvtest/");
  // The mount's trailing slash keeps "kvtestx/app" from matching.
  EXPECT_EQ(knownVersionedMount("kvtestx/app"), std::nullopt);
}

}  // namespace
}  // namespace vault
