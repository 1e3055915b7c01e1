# The Windows build (cross-built with cmake/mingw-w64.cmake): no libcurl, the transport is WinHTTP,
# loaded at the first request; the program is linked statically so that secrex.exe imports only
# the system's own DLLs and runs from wherever it is copied.

find_library(SECREX_ZLIB NAMES libz.a z REQUIRED
             DOC "zlib for the Windows build (Debian: libz-mingw-w64-dev), linked in")

# Stands where the libcurl of the other builds stands: what the transport links with.
add_library(secrex_curl INTERFACE)
target_link_libraries(secrex_curl INTERFACE ${SECREX_ZLIB})
# What the platform layer of cli/ calls: BCryptGenRandom.
set(SECREX_PLATFORM_LIBRARIES bcrypt)
set(SECREX_CURL_LINKED FALSE)

# The manifest makes the program's code page UTF-8 (arguments, and every narrow call of the C
# library, arrive and go as UTF-8, as on Linux) and says which Windows versions it knows.
set(SECREX_PROGRAM_RESOURCES ${CMAKE_SOURCE_DIR}/cmake/secrex.rc)
set_source_files_properties(${CMAKE_SOURCE_DIR}/cmake/secrex.rc PROPERTIES
  OBJECT_DEPENDS ${CMAKE_SOURCE_DIR}/cmake/secrex.manifest)
enable_language(RC)

function(secrex_link_program target)
  # -static: the C and C++ runtimes and winpthread go into the program, so nothing but system
  # DLLs (kernel32, the C runtime msvcrt, bcrypt, ...) is imported. Address-space randomisation
  # and data execution prevention as every Windows program should have them.
  target_link_options(${target} PRIVATE -static -Wl,--dynamicbase -Wl,--high-entropy-va -Wl,--nxcompat)
endfunction()
