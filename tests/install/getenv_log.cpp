// Records the name of every environment variable that secrex asks for, so that a test can hold
// the manual page's ENVIRONMENT section to what the program really reads. Linked into a copy of
// the program with -Wl,--wrap=getenv: every getenv call linked into the program comes here
// first. Each name goes, with the address of the call as an offset into the executable, on a
// line of the file named by SECREX_GETENV_LOG; the test keeps the calls made by secrex's own code,
// as a program linked statically also holds the C library, libcurl and OpenSSL, which read
// variables of their own that their own manuals describe.
#include <fcntl.h>
#include <link.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>

extern "C" char* __real_getenv(const char* name);

namespace {

// Where the executable was loaded: the first object that dl_iterate_phdr reports.
int firstObject(dl_phdr_info* info, std::size_t, void* base) {
  *static_cast<std::uintptr_t*>(base) = info->dlpi_addr;
  return 1;
}

}  // namespace

extern "C" char* __wrap_getenv(const char* name) {
  const char* log = __real_getenv("SECREX_GETENV_LOG");
  if (name && log && *log) {
    std::uintptr_t base = 0;
    dl_iterate_phdr(firstObject, &base);
    // The return address less one lies inside the call instruction, in the calling function.
    auto call = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0)) - 1 - base;
    char line[512];
    int length = std::snprintf(line, sizeof line, "%s 0x%" PRIxPTR "\n", name, call);
    int fd = open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0 && length > 0) {
      // One write per line, so that the line stays whole whatever else writes to the file.
      (void)!write(fd, line, static_cast<std::size_t>(length) < sizeof line ? length : sizeof line - 1);
    }
    if (fd >= 0) close(fd);
  }
  return __real_getenv(name);
}
