/*
 * Builds and queries the command tree. Each command owns its children through unique_ptr and keeps
 * a raw pointer to its parent, so paths, root lookup, flag sets and streams are all resolved by
 * climbing parent links. Flag lists merge a command's own sets with its ancestors' persistent
 * sets, and the first flag of a given name wins. Streams fall back up the tree to process-wide
 * standard streams. Argument rules are closures that capture their count.
 */
#include "cli/command.h"

#include <algorithm>
#include <cerrno>
#include <string_view>

#include "platform/oserror.h"

namespace cli {

std::string Command::name() const {
  // The name is the text of use up to its first blank: "get [id]" gives "get", and a use with no
  // blank is returned whole.
  auto blank = use.find(' ');
  return blank == std::string::npos ? use : use.substr(0, blank);
}

std::string Command::commandPath() const {
  return parent ? parent->commandPath() + " " + name() : name();
}

Command& Command::root() {
  return parent ? parent->root() : *this;
}
const Command& Command::root() const {
  return parent ? parent->root() : *this;
}

bool Command::hasAlias(const std::string& word) const {
  return std::find(aliases.begin(), aliases.end(), word) != aliases.end();
}

Command& Command::add(std::unique_ptr<Command> child) {
  // The parent is set before the child is stored, so the child can then resolve streams and
  // inherited flags through this command. The returned reference stays valid because the
  // unique_ptr owns the object.
  child->parent = this;
  children.push_back(std::move(child));
  return *children.back();
}

std::unique_ptr<Command> Command::remove(const Command* child) {
  for (auto it = children.begin(); it != children.end(); ++it) {
    if (it->get() == child) {
      std::unique_ptr<Command> taken = std::move(*it);
      children.erase(it);
      // Clearing parent stops the detached command from climbing into its old tree. A pointer that
      // matches no child returns nullptr.
      taken->parent = nullptr;
      return taken;
    }
  }
  return nullptr;
}

Command* Command::findChild(const std::string& word) const {
  // The first child in insertion order whose name or alias matches is returned.
  for (const auto& child : children)
    if (child->name() == word || child->hasAlias(word)) return child.get();
  return nullptr;
}

namespace {
// A flag whose name is already in out is skipped, so sets appended earlier shadow later ones.
void appendNew(std::vector<Flag*>& out, const FlagSet& set) {
  for (const auto& flag : set.all())
    if (!flagNamed(out, flag->name)) out.push_back(flag.get());
}
}  // namespace

std::vector<Flag*> Command::effectiveFlags() const {
  std::vector<Flag*> out;
  appendNew(out, flags);
  appendNew(out, persistentFlags);
  // Ancestors are visited nearest first, so a parent's persistent flag hides a grandparent's flag
  // of the same name.
  for (const Command* up = parent; up; up = up->parent) appendNew(out, up->persistentFlags);
  return out;
}

std::vector<Flag*> Command::localFlags() const {
  std::vector<Flag*> out;
  appendNew(out, flags);
  appendNew(out, persistentFlags);
  return out;
}

std::vector<Flag*> Command::inheritedFlags() const {
  std::vector<Flag*> own = localFlags();
  std::vector<Flag*> out;
  for (const Command* up = parent; up; up = up->parent) {
    for (const auto& flag : up->persistentFlags.all())
      if (!flagNamed(own, flag->name) && !flagNamed(out, flag->name)) out.push_back(flag.get());
  }
  return out;
}

Flag* Command::findFlag(std::string_view flagName) const {
  // The effective list is rebuilt on every lookup, and the pointer it returns is owned by a
  // FlagSet.
  return flagNamed(effectiveFlags(), flagName);
}

bool Command::flagBool(std::string_view flagName) const {
  Flag* flag = findFlag(flagName);
  return flag && flag->isTrue();
}

std::string Command::flagString(std::string_view flagName) const {
  Flag* flag = findFlag(flagName);
  return flag ? flag->value : std::string();
}

Output& standardOutput() {
  // This function-local static is built on first call and shared by every command that has no
  // stream of its own.
  static Output out(1);
  return out;
}

Output& standardError() {
  static Output err(2);
  return err;
}

Input& standardInput() {
  static Input in(0);
  return in;
}

Output& Command::out() const {
  // The nearest stream that is set wins, walking up from this command; at the root with none set,
  // file descriptor 1 is used.
  if (outStream) return *outStream;
  return parent ? parent->out() : standardOutput();
}

Output& Command::err() const {
  if (errStream) return *errStream;
  return parent ? parent->err() : standardError();
}

Input& Command::in() const {
  if (inStream) return *inStream;
  return parent ? parent->in() : standardInput();
}

Result flushOutput(const Command& cmd) {
  // errno is read right after the failed flush, before any other call can change it.
  if (cmd.out().flush()) return std::nullopt;
  return pathError("write", "/dev/stdout", errno);
}

ArgRule exactArgs(int n) {
  return [n](const Command&, const std::vector<std::string>& args) -> Result {
    if (static_cast<int>(args.size()) == n) return std::nullopt;
    // Example: exactArgs(2) given three words returns "accepts 2 arg(s), received 3".
    return Error{"accepts " + std::to_string(n) + " arg(s), received " + std::to_string(args.size())};
  };
}

ArgRule minimumArgs(int n) {
  return [n](const Command&, const std::vector<std::string>& args) -> Result {
    if (static_cast<int>(args.size()) >= n) return std::nullopt;
    return Error{"requires at least " + std::to_string(n) + " arg(s), only received " +
                 std::to_string(args.size())};
  };
}

}  // namespace cli
