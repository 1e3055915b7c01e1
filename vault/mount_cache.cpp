/*
 * Reads, filters and rewrites the per-user file of remembered versioned mounts. readMountCache
 * turns the file's text into the entries still in force, and mountCacheText writes entries back in
 * the same tab-separated form under the versioned first line. change ties the two together: it
 * reads the file, drops any entry for the same server, namespace and mount, optionally appends a
 * fresh one lasting kMountCacheSeconds, and writes the whole list back. rememberedMounts reads the
 * file only on its first call in a run, so changes made later in that run do not show in its
 * answer.
 */
#include "vault/mount_cache.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "platform/environment.h"
#include "platform/file.h"

namespace vault {
namespace {

// Any other first line, such as a later format's, makes the whole file read as empty.
constexpr std::string_view kFirstLine = "secrex mounts 1";
// A cache of some mounts of some servers is a few kilobytes; anything much larger is no cache of ours.
constexpr std::size_t kMaxFileBytes = 1024 * 1024;

std::int64_t secondsNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Whether a field can stand between tabs on one line.
bool fitsOnALine(std::string_view field) {
  return field.find_first_of("\t\r\n") == std::string_view::npos;
}

// Only plain digits, at most 18 of them, so strtoll cannot overflow a 64-bit value; a sign, a
// blank or "-5" gives nothing.
std::optional<std::int64_t> wholeNumber(std::string_view text) {
  if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string_view::npos)
    return std::nullopt;
  return std::strtoll(std::string(text).c_str(), nullptr, 10);
}

// The cache file, when the cache is in use.
std::optional<std::string> cacheFile() {
  // Any value other than empty or "0" switches the cache off; SECREX_NO_CACHE=0 leaves it on.
  if (std::optional<std::string> off = platform::environmentValue("SECREX_NO_CACHE");
      off && *off != "" && *off != "0")
    return std::nullopt;
  std::optional<std::string> directory = platform::cacheDirectory();
  if (!directory) return std::nullopt;
  return *directory + "/secrex/mounts";
}

// Every entry in force, of every server, as the file holds them now.
std::vector<RememberedMount> entriesOnFile(const std::string& file) {
  std::string text;
  // A non-empty FileResult is a failure, and any failure, including a file over kMaxFileBytes,
  // reads as no entries.
  if (platform::readRegularFile(file, text, kMaxFileBytes)) return {};
  return readMountCache(text, secondsNow());
}

// Writes the entries, making the directories on the way as needed; a failure is passed over.
void writeEntries(const std::string& file, const std::vector<RememberedMount>& entries) {
  std::string directory = file.substr(0, file.rfind('/'));
  // The file is <cache directory>/secrex/mounts, so this makes the cache directory itself, then
  // secrex/ inside it; neither result is checked.
  platform::makeDirectory(directory.substr(0, directory.rfind('/')));
  platform::makeDirectory(directory);
  platform::writeFileReplacing(file, mountCacheText(entries), 0600);
}

bool sameEntry(const RememberedMount& entry, const std::string& server, const std::string& nameSpace,
               const std::string& mount) {
  return entry.server == server && entry.nameSpace == nameSpace && entry.mount == mount;
}

// Changes the file: the entry taken out, and put back for a day when `keep`.
void change(const std::string& server, const std::string& nameSpace, const std::string& mount, bool keep) {
  std::optional<std::string> file = cacheFile();
  if (!file) return;
  std::vector<RememberedMount> entries = entriesOnFile(*file);
  // Erasing before appending keeps at most one entry per server, namespace and mount, so
  // remembering again renews the expiry rather than adding a duplicate.
  std::erase_if(entries, [&](const RememberedMount& e) { return sameEntry(e, server, nameSpace, mount); });
  if (keep) entries.push_back({secondsNow() + kMountCacheSeconds, server, nameSpace, mount});
  writeEntries(*file, entries);
}

}  // namespace

std::vector<RememberedMount> readMountCache(const std::string& text, std::int64_t now) {
  std::vector<RememberedMount> entries;
  std::string_view rest = text;
  std::size_t end = rest.find('\n');
  if (end == std::string_view::npos || rest.substr(0, end) != kFirstLine) return entries;
  rest.remove_prefix(end + 1);
  while (!rest.empty()) {
    end = rest.find('\n');
    if (end == std::string_view::npos) break;  // a line cut short is no entry
    std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end + 1);
    std::string_view fields[4];
    std::size_t count = 0;
    // The first three fields end at the next tab and the fourth takes the rest of the line. For
    // example, "60\ta\t\tsecret/" gives "60", "a", "" and "secret/". A line with only two tabs
    // stops at count 3 and is skipped. A fourth field holding a tab is rejected by fitsOnALine
    // below.
    for (std::size_t at = 0; count < 4; ++count) {
      std::size_t tab = count < 3 ? line.find('\t', at) : line.size();
      if (tab == std::string_view::npos) break;
      fields[count] = line.substr(at, tab - at);
      at = tab + 1;
    }
    std::optional<std::int64_t> expires = count == 4 ? wholeNumber(fields[0]) : std::nullopt;
    // With now = 1000, expires = 1000 is dropped as already over, and 1000 + 86401 is dropped as
    // lasting longer than an entry may.
    if (!expires || *expires <= now || *expires > now + kMountCacheSeconds) continue;
    std::string_view mount = fields[3];
    // The namespace may be empty; the server may not, and the mount must end in "/".
    if (fields[1].empty() || mount.empty() || mount.back() != '/' || !fitsOnALine(mount)) continue;
    entries.push_back({*expires, std::string(fields[1]), std::string(fields[2]), std::string(mount)});
  }
  return entries;
}

std::string mountCacheText(const std::vector<RememberedMount>& entries) {
  std::string text(kFirstLine);
  text += '\n';
  for (const RememberedMount& e : entries) {
    if (!fitsOnALine(e.server) || !fitsOnALine(e.nameSpace) || !fitsOnALine(e.mount)) continue;
    text += std::to_string(e.expires) + '\t' + e.server + '\t' + e.nameSpace + '\t' + e.mount + '\n';
  }
  return text;
}

std::vector<std::string> rememberedMounts(const std::string& server, const std::string& nameSpace) {
  static const std::vector<RememberedMount> onFile = [] {
    std::optional<std::string> file = cacheFile();
    return file ? entriesOnFile(*file) : std::vector<RememberedMount>{};
  }();
  std::vector<std::string> mounts;
  for (const RememberedMount& entry : onFile)
    if (entry.server == server && entry.nameSpace == nameSpace) mounts.push_back(entry.mount);
  return mounts;
}

void rememberMount(const std::string& server, const std::string& nameSpace, const std::string& mount) {
  change(server, nameSpace, mount, true);
}

void forgetMount(const std::string& server, const std::string& nameSpace, const std::string& mount) {
  change(server, nameSpace, mount, false);
}

}  // namespace vault
