#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <iterator>

#include "platform/password_prompt.h"

namespace platform {
namespace {

// The terminal's settings before echo was turned off, for the signal handlers to put back.
struct termios savedSettings;
volatile sig_atomic_t echoIsOff = 0;

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// An interrupt while the user types: the terminal gets its echo back, then the signal does what
// it would have done.
void restoreAndRaise(int signal) {
  if (echoIsOff) tcsetattr(STDIN_FILENO, TCSAFLUSH, &savedSettings);
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

}  // namespace

int readLineUnechoed(std::string& line, const std::function<void()>& showPrompt) {
  line.clear();
  if (tcgetattr(STDIN_FILENO, &savedSettings) != 0) return errno;
  struct sigaction handler {}, previous[std::size(kEndingSignals)];
  handler.sa_handler = restoreAndRaise;
  sigemptyset(&handler.sa_mask);
  for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) sigaction(kEndingSignals[i], &handler, &previous[i]);

  struct termios quiet = savedSettings;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL);
  int result = 0;
  if (tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) != 0) {
    result = errno;
  } else {
    echoIsOff = 1;
    showPrompt();
    for (;;) {
      char c;
      ssize_t got = read(STDIN_FILENO, &c, 1);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) {
        result = errno;
        break;
      }
      if (got == 0) {
        result = line.empty() ? EIO : 0;  // an end of input after some text ends the line
        break;
      }
      if (c == '\n') break;
      line += c;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &savedSettings);
    echoIsOff = 0;
  }
  for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) sigaction(kEndingSignals[i], &previous[i], nullptr);
  return result;
}

}  // namespace platform
