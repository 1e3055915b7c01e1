/*
 * Turns an errno value into the system's reason with a lower-case first letter, prefixed by the
 * operation and path.
 */
#include "cli/oserror.h"

#include <cctype>
#include <cstring>

namespace cli {

std::string reasonFor(int errnum) {
  std::string reason = std::strerror(errnum);
  if (!reason.empty()) reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
  return reason;
}

Error pathError(const std::string& operation, const std::string& path, int errnum) {
  return Error{operation + " " + path + ": " + reasonFor(errnum)};
}

}  // namespace cli
