// The system side of the standard streams (stream_posix.cpp, stream_windows.cpp): bytes written
// to and read from descriptors 0, 1 and 2.
#pragma once

#include <cstddef>

namespace platform {

// Writes some of `data`: the number of bytes taken, or -1 with errno set.
long writeToStream(int fd, const char* data, std::size_t size);

// Reads up to `room` bytes: the number read, 0 at the end, or -1 with errno set.
long readFromStream(int fd, char* into, std::size_t room);

}  // namespace platform
