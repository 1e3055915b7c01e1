// The outcome of an operation of the layer: success, or the one error that ends the run.
#pragma once

#include <optional>
#include <string>

#include "platform/oserror.h"

namespace cli {

// The one error that ends a run, printed as "Error: " and the message.
struct Error {
  std::string message;
  // Set when the error has been written out already (a failed write of diagnostics), so the
  // layer only ends the run with it.
  bool reported = false;
  // The exit status the run ends with: 1, or what a command that runs another program reports
  // for one it could not start (127 not found, 126 not runnable).
  int status = 1;
};
// Success (no value) or the error that ended an operation.
using Result = std::optional<Error>;

// A failed system call on a path: "open out.bin: permission denied".
inline Error pathError(const std::string& operation, const std::string& path, int errnum) {
  return Error{operation + " " + path + ": " + platform::reasonFor(errnum)};
}

}  // namespace cli
