// Renders and writes the Markdown reference pages.
//
// The pages carry no date unless the tree asks for the generation notice, so running the
// generator twice gives byte-identical files that can be committed and diffed.
#include "cli/refpages.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "cli/execute.h"
#include "cli/help.h"
#include "cli/oserror.h"

namespace cli {
namespace {

// The shortest path that names the same file by lexical processing alone: repeated and
// trailing separators, "." elements, and ".." elements after a name are dropped.
std::string cleanPath(const std::string& path) {
  if (path.empty()) return ".";
  const bool rooted = path[0] == '/';
  std::string out = rooted ? "/" : "";
  // out[0, floor) can never be taken back by "..": the root, or ".." elements already kept.
  std::size_t floor = out.size();
  std::size_t r = rooted ? 1 : 0;
  const std::size_t n = path.size();
  while (r < n) {
    if (path[r] == '/') {
      ++r;
    } else if (path[r] == '.' && (r + 1 == n || path[r + 1] == '/')) {
      ++r;
    } else if (path[r] == '.' && path[r + 1] == '.' && (r + 2 == n || path[r + 2] == '/')) {
      r += 2;
      if (out.size() > floor) {
        std::size_t w = out.size() - 1;
        while (w > floor && out[w] != '/') --w;
        out.resize(w);
      } else if (!rooted) {
        if (!out.empty()) out += '/';
        out += "..";
        floor = out.size();
      }
    } else {
      if (out.size() != (rooted ? 1 : 0)) out += '/';
      for (; r < n && path[r] != '/'; ++r) out += path[r];
    }
  }
  return out.empty() ? "." : out;
}

std::string joinPath(const std::string& dir, const std::string& name) {
  return cleanPath(dir.empty() ? name : dir + "/" + name);
}

std::vector<Command*> childrenByName(const Command& cmd) {
  std::vector<Command*> sorted;
  for (const auto& child : cmd.children) sorted.push_back(child.get());
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const Command* a, const Command* b) { return a->name() < b->name(); });
  return sorted;
}

bool hasVisible(const std::vector<Flag*>& flags) {
  return std::any_of(flags.begin(), flags.end(), [](const Flag* f) { return !f->hidden; });
}

bool wantsGenerationNotice(const Command& cmd) {
  for (const Command* c = &cmd; c; c = c->parent)
    if (c->disableAutoGenTag) return false;
  return true;
}

// The date of the run as the notice shows it, 2-Oct-2023.
std::string todayText() {
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return std::to_string(local.tm_mday) + "-" + kMonths[local.tm_mon] + "-" +
         std::to_string(local.tm_year + 1900);
}

std::string seeAlsoEntry(const Command& cmd) {
  return "* [" + cmd.commandPath() + "](" + referencePageFileName(cmd) + ")\t - " + cmd.shortText + "\n";
}

// Puts all of `text` into the file, as one write unless the system takes less at a time.
bool writeAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool isDirectoryItself(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

std::string referencePageFileName(const Command& cmd) {
  std::string name = cmd.commandPath();
  std::replace(name.begin(), name.end(), ' ', '_');
  return name + ".md";
}

std::string renderReferencePage(Command& cmd) {
  // What a user sees in help, the page shows too: the help flag among the options. The help
  // command is never available, so no page lists it, but a command with children has one.
  attachHelpCommand(cmd);
  addHelpFlag(cmd);

  std::string page = "## " + cmd.commandPath() + "\n\n";
  page += cmd.shortText + "\n\n";
  // Kept as stored, leading and trailing line breaks included: the text is the author's Markdown.
  if (!cmd.longText.empty()) page += "### Synopsis\n\n" + cmd.longText + "\n\n";
  if (cmd.hasHandler()) page += "```\n" + useLine(cmd) + "\n```\n\n";

  std::vector<Flag*> local = cmd.localFlags();
  if (hasVisible(local)) page += "### Options\n\n```\n" + flagListing(local) + "```\n\n";
  std::vector<Flag*> inherited = cmd.inheritedFlags();
  if (hasVisible(inherited))
    page += "### Options inherited from parent commands\n\n```\n" + flagListing(inherited) + "```\n\n";

  std::vector<Command*> available;
  for (Command* child : childrenByName(cmd))
    if (isAvailable(*child)) available.push_back(child);
  if (cmd.parent || !available.empty()) {
    page += "### SEE ALSO\n\n";
    if (cmd.parent) page += seeAlsoEntry(*cmd.parent);
    for (const Command* child : available) page += seeAlsoEntry(*child);
    page += "\n";
  }

  if (wantsGenerationNotice(cmd))
    page += "###### Auto generated by " + cmd.root().name() + " on " + todayText() + "\n";
  return page;
}

Result writeReferencePages(Command& cmd, const std::string& dir) {
  for (Command* child : childrenByName(cmd)) {
    if (!isAvailable(*child)) continue;
    if (Result error = writeReferencePages(*child, dir)) return error;
  }

  const std::string path = joinPath(dir, referencePageFileName(cmd));
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return pathError("open", path, errno);
  bool written = writeAll(fd, renderReferencePage(cmd));
  int writeErrno = errno;
  ::close(fd);  // the page is complete or already failed; closing adds nothing to report
  if (!written) return pathError("write", path, writeErrno);
  return std::nullopt;
}

Result makeDirectories(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) return std::nullopt;
    return pathError("mkdir", path, ENOTDIR);
  }

  // Make the parent first: the path up to its last element, trailing separators aside.
  std::size_t end = path.size();
  while (end > 0 && path[end - 1] == '/') --end;
  std::size_t start = end;
  while (start > 0 && path[start - 1] != '/') --start;
  if (start > 1) {
    if (Result error = makeDirectories(path.substr(0, start - 1))) return error;
  }

  if (::mkdir(path.c_str(), 0777) != 0) {
    int mkdirErrno = errno;
    // Someone else may have made it in the meantime; that is as good.
    if (isDirectoryItself(path)) return std::nullopt;
    return pathError("mkdir", path, mkdirErrno);
  }
  return std::nullopt;
}

}  // namespace cli
