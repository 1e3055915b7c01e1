// Markdown reference pages: one page per command a user can see, with its descriptions, use line
// and flags, linked to its parent and children by file name so the set can be browsed as it lies.
#pragma once

#include <string>

#include "cli/command.h"

namespace cli {

// Writes the page of `cmd` and of every available command below it into `dir`, children before
// their parent and siblings in name order, so `cmd`'s own page comes last. Stops at the first
// file that cannot be opened or written ("open PATH: reason", "write PATH: reason").
Result writeReferencePages(Command& cmd, const std::string& dir);

// The text of `cmd`'s page. Gives the command the automatic help command (when it has children)
// and the automatic help flag first, as for every command a user can ask help about.
std::string renderReferencePage(Command& cmd);

// The page's file name: the command path with "_" for each blank, and ".md".
std::string referencePageFileName(const Command& cmd);

// Creates `path` and every missing parent with permission bits 0777 (less the umask); an
// existing directory is fine. Fails with "mkdir PATH: reason" for the path that failed.
Result makeDirectories(const std::string& path);

}  // namespace cli
