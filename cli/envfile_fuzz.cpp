// libFuzzer target for the .env grammar: any bytes must parse or fail cleanly, and a failure
// must not leave half a result behind, since the loader applies all of a file or nothing.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "cli/envfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  cli::EnvFileParse parsed = cli::parseEnvFile(std::string_view(reinterpret_cast<const char*>(data), size));
  if (parsed.error && !parsed.variables.empty()) __builtin_trap();
  return 0;
}
