// Readies the process for a run, before anything is read or written: the standard streams, and
// what the system would otherwise do behind the program's back.
#pragma once

#include <array>

namespace platform {

// Standard input, output and error (0, 1, 2) become plain byte streams (on Windows, out of the
// text mode that turns "\n" into "\r\n" and ends input at Ctrl+Z), and a stream the caller closed
// keeps its number taken so that no file the run opens is mistaken for it. A write past the file
// size limit (ulimit -f) becomes a failed write instead of a signal that kills the run. On Linux
// the process leaves no core file and cannot be read by other processes of the user. Returns
// which of the three streams were closed when the program started.
std::array<bool, 3> prepareProcess();

}  // namespace platform
