/*
 * Writes an Output's buffer either into its in-memory sink or to its descriptor, and reads an
 * Input to its end, from its text or its descriptor.
 */
#include "cli/stream.h"

#include <cerrno>

#include "platform/stream.h"
#include "platform/terminal.h"

namespace cli {

bool Output::isTerminal() const {
  return !sink_ && !closedAtStart_ && platform::isTerminal(fd_);
}

bool Output::flush() {
  if (sink_) {
    sink_->append(buffer_);
  } else {
    // An empty buffer still flushes successfully after a close at start; only actual bytes fail
    // with EBADF.
    if (closedAtStart_ && !buffer_.empty()) {
      failed_ = true;
      errno = EBADF;
    }
    // failed_ stays set across calls, so after one failure later flushes write nothing.
    for (std::size_t done = 0; !failed_ && done < buffer_.size();) {
      long n = platform::writeToStream(fd_, buffer_.data() + done, buffer_.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        // A write that takes nothing counts as an EIO failure; otherwise the loop could spin
        // forever.
        if (n == 0) errno = EIO;
        failed_ = true;
      } else {
        done += static_cast<std::size_t>(n);
      }
    }
  }
  buffer_.clear();
  return !failed_;
}

int Input::readAll(std::string& out) {
  if (fromText_) {
    out.append(text_);
    // The text is handed over once, so a second call appends nothing.
    text_ = {};
    return 0;
  }
  if (closedAtStart_) return EBADF;
  char chunk[64 * 1024];
  for (;;) {
    long n = platform::readFromStream(fd_, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return 0;
    out.append(chunk, static_cast<std::size_t>(n));
  }
}

}  // namespace cli
