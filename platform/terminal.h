// Whether a standard stream is a terminal (terminal_posix.cpp, terminal_windows.cpp): output meant
// for a file or a pipe is written byte for byte, and only a person at a terminal gets a line
// break added for the prompt that follows; a password is asked for on a terminal, and read from
// standard input as it is when that is a pipe or a file.
#pragma once

namespace platform {

// Whether descriptor `fd` (0, 1 or 2) is a terminal (on Windows: a console, the handle behind
// the descriptor having a console mode; the NUL device is a character device but none).
bool isTerminal(int fd);

}  // namespace platform
