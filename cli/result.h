// The outcome of an operation of the layer: success, or the one error that ends the run.
#pragma once

#include <optional>
#include <string>

namespace cli {

// The one error that ends a run, printed as "Error: " and the message.
struct Error {
  std::string message;
  // Set when the error has been written out already (a failed write of diagnostics), so the
  // layer only ends the run with it.
  bool reported = false;
};
// Success (no value) or the error that ended an operation.
using Result = std::optional<Error>;

}  // namespace cli
