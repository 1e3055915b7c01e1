// Whether a standard stream is a terminal (terminal_posix.cpp, terminal_windows.cpp): output meant
// for a file or a pipe is written byte for byte, and only a person at a terminal gets a line
// break added for the prompt that follows.
#pragma once

namespace platform {

// Whether descriptor `fd` (0, 1 or 2) is a terminal (on Windows: a console).
bool isTerminal(int fd);

}  // namespace platform
