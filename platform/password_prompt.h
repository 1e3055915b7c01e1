// Asking for a password at the terminal: one line read from it without showing what is typed
// (echo off, set back afterwards, also when an interrupt ends the program half-way). Whether
// standard input is a terminal at all is platform::isTerminal(0) (platform/terminal.h).
#pragma once

#include <functional>
#include <string>

namespace platform {

// Reads one line from the terminal on standard input (descriptor 0: the handle that
// isTerminal(0) asks about) with echo turned off, without its line
// break; the terminal's settings are restored afterwards. `showPrompt` is called once echo is
// off, so that nothing typed in answer to the prompt is shown or thrown away with what was typed
// before it. Nothing is shown, not even the line break: the caller ends the prompt's line. 0, or
// the error number (EIO for an end of input before the line ended).
int readLineUnechoed(std::string& line, const std::function<void()>& showPrompt);

}  // namespace platform
