// Versioned mounts remembered between runs. Finding a path's versioned mount costs two round trips
// (the version-1-form request answered with the engine's warning, then the mount lookup), which
// every run of a script would pay again; a mount remembered here lets a run go straight to
// <mount>data/<path>. Kept per user in <cache directory>/secrex/mounts (written aside and renamed,
// mode 0600), by server address and namespace, for a day. Only what a reply through a remembered
// mount confirms is acted on (see vault/request.h), so an entry that has gone stale costs a round
// trip and nothing else. A file that cannot be read or written is passed over silently: nothing is
// lost without it. SECREX_NO_CACHE=1 switches it off.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vault {

// One remembered mount: until `expires` (seconds since 1970), `mount` ("secret/") of the server
// at `server` (the address as given), in `nameSpace` ("" for none), is a versioned mount.
struct RememberedMount {
  std::int64_t expires = 0;
  std::string server, nameSpace, mount;
};

// The entries of a cache file's text that are well formed and still in force at `now`. Entries
// that claim to last longer than an entry may (a clock set back, a hand-made file) are dropped.
std::vector<RememberedMount> readMountCache(const std::string& text, std::int64_t now);
// The text of a cache file holding `entries`; entries that cannot be written on one line are left out.
std::string mountCacheText(const std::vector<RememberedMount>& entries);

// How long an entry lasts: a day.
inline constexpr std::int64_t kMountCacheSeconds = 24 * 60 * 60;

// The mounts remembered for this server and namespace (read from the file once per run).
std::vector<std::string> rememberedMounts(const std::string& server, const std::string& nameSpace);
// Remembers the mount for a day from now, or forgets it, in the file.
void rememberMount(const std::string& server, const std::string& nameSpace, const std::string& mount);
void forgetMount(const std::string& server, const std::string& nameSpace, const std::string& mount);

}  // namespace vault
