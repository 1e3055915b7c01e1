/*
 * Reads and writes go straight to read(2) and write(2), whose results and errno pass unchanged.
 */
#include <unistd.h>

#include "platform/stream.h"

namespace platform {

long writeToStream(int fd, const char* data, std::size_t size) {
  return ::write(fd, data, size);
}

long readFromStream(int fd, char* into, std::size_t room) {
  return ::read(fd, into, room);
}

}  // namespace platform
