// The streams of a run: standard output and error as buffers written to their file descriptors
// in one piece when flushed, or kept in memory for tests, and standard input read to its end.
// The C++ iostreams are not used: setting them up costs every run, and the program is started
// at every Tab press.
#pragma once

#include <string>
#include <string_view>

namespace cli {

class Output {
 public:
  explicit Output(int fd) : fd_(fd) {}
  explicit Output(std::string* sink) : sink_(sink) {}
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;
  ~Output() { flush(); }

  Output& operator<<(std::string_view text) {
    buffer_.append(text);
    return *this;
  }
  Output& operator<<(char c) {
    buffer_ += c;
    return *this;
  }
  // Writes what has been buffered. False when this or an earlier write failed (errno tells why
  // for this one); what could not be written is dropped.
  bool flush();
  // Forgets an earlier failure, so that a report of it can still be tried.
  void clear() { failed_ = false; }
  // Drops what has been buffered and not written yet.
  void discard() { buffer_.clear(); }
  // Whether the bytes go to a terminal, where a person reads them (never for a sink in memory).
  bool isTerminal() const;
  // The descriptor was closed when the program started (it is kept open on /dev/null so that no
  // other file takes its number): writing anything fails with EBADF, as it would have.
  void markClosedAtStart() { closedAtStart_ = true; }

 private:
  int fd_ = -1;
  std::string* sink_ = nullptr;
  std::string buffer_;
  bool failed_ = false;
  bool closedAtStart_ = false;
};

class Input {
 public:
  explicit Input(int fd) : fd_(fd) {}
  explicit Input(std::string_view text) : text_(text), fromText_(true) {}
  // Appends everything up to the end; returns 0, or the errno of a failed read.
  int readAll(std::string& out);
  // The descriptor was closed when the program started: reading fails with EBADF, as it would
  // have, instead of finding the empty /dev/null that keeps the number taken.
  void markClosedAtStart() { closedAtStart_ = true; }

 private:
  int fd_ = -1;
  std::string_view text_;
  bool fromText_ = false;
  bool closedAtStart_ = false;
};

}  // namespace cli
