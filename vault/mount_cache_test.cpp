/*
 * Checks the mount cache's reading and writing against a fixed time, kNow, so expiry comes out the
 * same on every run.
 */
#include "vault/mount_cache.h"

#include <gtest/gtest.h>

namespace vault {
namespace {

constexpr std::int64_t kNow = 1'800'000'000;

TEST(MountCache, KeepsWellFormedEntriesInForceAndDropsTheRest) {
  const std::string later = std::to_string(kNow + 60);
  // Of the ten lines only the first two are kept. The others are dropped for these reasons:
  // expired at kNow, lasting a second too long, mount without "/", empty server, "-5" failing
  // wholeNumber, two tabs only, and the last having no line break.
  const std::string text = "secrex mounts 1\n" + later + "\thttps://a:8200\t\tsecret/\n" +  // kept
                           later + "\thttps://a:8200\tteam/x\tkv/\n" +                      // kept
                           std::to_string(kNow) + "\thttps://a:8200\t\told/\n" +            // expired
                           std::to_string(kNow + kMountCacheSeconds + 1) + "\thttps://a\t\tfar/\n" + later +
                           "\thttps://a:8200\t\tno-slash\n" +                              // no mount
                           later + "\t\t\tsecret/\n" +                                     // no server
                           "-5\thttps://a\t\tneg/\n" + later + "\thttps://a\tsecret/\n" +  // three fields
                           later + "\thttps://a\t\tcut/";                                  // no line end
  std::vector<RememberedMount> entries = readMountCache(text, kNow);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].mount, "secret/");
  EXPECT_EQ(entries[0].nameSpace, "");
  EXPECT_EQ(entries[1].mount, "kv/");
  EXPECT_EQ(entries[1].nameSpace, "team/x");
  EXPECT_EQ(entries[1].expires, kNow + 60);
  // A different number in the first line drops the whole file, though its entry is well formed.
  EXPECT_TRUE(readMountCache("secrex mounts 2\n" + later + "\ta\t\tsecret/\n", kNow).empty());
}

TEST(MountCache, TextReadsBackAndLeavesOutWhatCannotStandOnOneLine) {
  // The second and third entries hold a line break and a tab, so mountCacheText leaves them out. A
  // blank, as in "a b/", may stand in a field.
  std::vector<RememberedMount> entries = {{kNow + 10, "http://h:1", "", "secret/"},
                                          {kNow + 10, "http://h:1\nx", "", "bad/"},
                                          {kNow + 20, "http://h:1", "ns\t", "bad/"},
                                          {kNow + 30, "http://h:2", "ns", "a b/"}};
  std::string text = mountCacheText(entries);
  EXPECT_EQ(text, "secrex mounts 1\n" + std::to_string(kNow + 10) + "\thttp://h:1\t\tsecret/\n" +
                      std::to_string(kNow + 30) + "\thttp://h:2\tns\ta b/\n");
  // Reading the written text back at kNow gives the two entries written, in their order.
  std::vector<RememberedMount> back = readMountCache(text, kNow);
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[1].server, "http://h:2");
  EXPECT_EQ(back[1].mount, "a b/");
}

}  // namespace
}  // namespace vault
