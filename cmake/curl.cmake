# The HTTP library.
#
# By default a minimal libcurl is built from the curl source that the distribution ships (the
# very version of the installed libcurl package, with the distribution's own patches, so its
# security fixes come along), with only what a Vault client speaks: HTTP and HTTPS over OpenSSL,
# HTTP/2 through nghttp2, gzip through zlib. It is linked into a fully static, position-independent
# secrex: a run then maps one file and loads nothing, which is what makes a read several times
# faster than curl's own and keeps a Tab press close to a static hello-world. The costs, weighed
# against a shared library loaded at the first request:
#   - OpenSSL, nghttp2 and zlib are linked in too, so their security updates reach secrex when it
#     is rebuilt, like the curl source itself;
#   - host names are looked up through /etc/hosts and DNS only (what glibc's static resolver
#     offers): name services such as mDNS or container names are not consulted;
#   - every start relocates the pointers in OpenSSL's tables (about 400 KB, a hundred page faults):
#     a Tab press takes about 2.5 times a static hello-world here, against 1.4 times for the same
#     program linked at a fixed address. Position independence is kept by default all the same:
#     it keeps address-space randomisation for all of the code, OpenSSL and libcurl included, in
#     a program that reads what servers send. SECREX_PIE=OFF trades it for the faster start.
#
# SECREX_SYSTEM_CURL=ON builds against the system's libcurl instead, loaded (libcurl.so.4) at the
# first request, as distributions want (they forbid embedded copies). A plain build where the curl
# source or the static libraries cannot be had falls back to it with one configure message.
#
# Outputs: SECREX_CURL_LINKED (TRUE when the minimal library is linked in), SECREX_CURL_LIBRARY
# (the minimal library's archive, when it is), the target
# secrex_curl (include directories, definitions and libraries for the code that uses libcurl) and
# the function secrex_link_program(target) for the secrex executable itself.

option(SECREX_SYSTEM_CURL "Load the system's libcurl at run time instead of linking a minimal one" OFF)
option(SECREX_PIE "Link the static secrex position-independent (address-space randomisation)" ON)
set(SECREX_CURL_SOURCE_DIR "" CACHE PATH
    "An unpacked and patched curl source tree to build from (default: fetched with apt-get source)")

# Everything the minimal libcurl is configured with, in one place.
set(SECREX_CURL_OPTIONS
  -DCMAKE_BUILD_TYPE=Release
  -DCMAKE_POSITION_INDEPENDENT_CODE=ON
  -DBUILD_SHARED_LIBS=OFF
  -DBUILD_CURL_EXE=OFF
  -DBUILD_TESTING=OFF
  -DENABLE_MANUAL=OFF
  -DPICKY_COMPILER=OFF
  -DCURL_ENABLE_EXPORT_TARGET=OFF
  # protocols: HTTP and HTTPS only
  -DHTTP_ONLY=ON
  -DCURL_DISABLE_LDAP=ON
  -DCURL_DISABLE_LDAPS=ON
  # TLS through OpenSSL; roots where Debian keeps them (secrex names the hashed directory itself)
  -DCURL_USE_OPENSSL=ON
  -DCURL_CA_BUNDLE=/etc/ssl/certs/ca-certificates.crt
  -DCURL_CA_PATH=/etc/ssl/certs
  # HTTP/2 and gzip
  -DUSE_NGHTTP2=ON
  -DCURL_ZLIB=ON
  # nothing else: no other compression, no IDN, no public suffix list, no SSH, no Kerberos
  -DCURL_BROTLI=OFF
  -DCURL_ZSTD=OFF
  -DUSE_LIBIDN2=OFF
  -DCURL_USE_LIBPSL=OFF
  -DCURL_USE_LIBSSH2=OFF
  -DCURL_USE_LIBSSH=OFF
  -DCURL_USE_GSSAPI=OFF
  # features a Vault client never asks for
  -DCURL_DISABLE_COOKIES=ON
  -DCURL_DISABLE_ALTSVC=ON
  -DCURL_DISABLE_HSTS=ON
  -DCURL_DISABLE_NETRC=ON
  -DCURL_DISABLE_DOH=ON
  -DCURL_DISABLE_MIME=ON
)
# Compiled with the hardening flags of the rest of secrex (cmake/hardening.cmake): it is the code
# that reads what servers send.
list(JOIN SECREX_HARDENING_COMPILE_FLAGS " " curl_c_flags)
list(APPEND SECREX_CURL_OPTIONS "-DCMAKE_C_FLAGS=${curl_c_flags} ${SECREX_HARDENING_FORTIFY}")

# The source version of the installed libcurl, as the distribution names it ("7.88.1-10+deb12u15").
function(secrex_installed_curl_version out)
  set(version "")
  foreach(package libcurl4-openssl-dev libcurl4t64 libcurl4)
    execute_process(COMMAND dpkg-query -W -f=\${source:Version} ${package}
                    OUTPUT_VARIABLE found RESULT_VARIABLE failed ERROR_QUIET)
    if(NOT failed AND found)
      set(version ${found})
      break()
    endif()
  endforeach()
  set(${out} "${version}" PARENT_SCOPE)
endfunction()

# Fetches the distribution's curl source with apt-get (which checks it against the archive's
# signed index) and applies the distribution's patches, but for the two that turn the tree into
# the GnuTLS and NSS flavours. Sets `out` to the tree, or `why` to the reason there is none.
function(secrex_fetch_curl_source out why)
  set(${out} "" PARENT_SCOPE)
  secrex_installed_curl_version(version)
  if(NOT version)
    set(${why} "no installed libcurl package names the source version to build" PARENT_SCOPE)
    return()
  endif()
  set(top ${CMAKE_BINARY_DIR}/curl-source)
  set(tree ${top}/curl-${version})
  if(EXISTS ${tree}/.secrex-patched)
    set(${out} ${tree} PARENT_SCOPE)
    return()
  endif()
  find_program(SECREX_APT_GET apt-get)
  find_program(SECREX_DPKG_SOURCE dpkg-source)
  find_program(SECREX_PATCH patch)
  if(NOT SECREX_APT_GET OR NOT SECREX_DPKG_SOURCE OR NOT SECREX_PATCH)
    set(${why} "apt-get, dpkg-source (dpkg-dev) and patch are needed to fetch it" PARENT_SCOPE)
    return()
  endif()
  file(REMOVE_RECURSE ${top})
  file(MAKE_DIRECTORY ${top})
  execute_process(COMMAND ${SECREX_APT_GET} source --download-only -qq curl=${version}
                  WORKING_DIRECTORY ${top} RESULT_VARIABLE failed OUTPUT_QUIET ERROR_VARIABLE error)
  file(GLOB dsc ${top}/curl_*.dsc)
  if(failed OR NOT dsc)
    string(STRIP "${error}" error)
    set(${why} "apt-get source curl=${version} failed (are deb-src lines configured?): ${error}" PARENT_SCOPE)
    return()
  endif()
  execute_process(COMMAND ${SECREX_DPKG_SOURCE} --skip-patches -x ${dsc} ${tree}
                  WORKING_DIRECTORY ${top} RESULT_VARIABLE failed OUTPUT_QUIET ERROR_VARIABLE error)
  if(failed)
    set(${why} "dpkg-source could not unpack ${dsc}: ${error}" PARENT_SCOPE)
    return()
  endif()
  file(STRINGS ${tree}/debian/patches/series series REGEX "^[^#]")
  foreach(patch ${series})
    string(STRIP "${patch}" patch)
    if(patch MATCHES "^(90_gnutls|99_nss)\\.patch$" OR patch STREQUAL "")
      continue()
    endif()
    execute_process(COMMAND ${SECREX_PATCH} -p1 -s --no-backup-if-mismatch -i debian/patches/${patch}
                    WORKING_DIRECTORY ${tree} RESULT_VARIABLE failed ERROR_VARIABLE error OUTPUT_VARIABLE error)
    if(failed)
      set(${why} "the distribution's patch ${patch} does not apply: ${error}" PARENT_SCOPE)
      return()
    endif()
  endforeach()
  file(TOUCH ${tree}/.secrex-patched)
  set(${out} ${tree} PARENT_SCOPE)
endfunction()

# The static libraries the minimal libcurl and a static secrex need, or `why` they are missing.
function(secrex_find_static_libraries out why)
  set(found "")
  foreach(name nghttp2 ssl crypto z c)
    find_library(SECREX_STATIC_${name} NAMES lib${name}.a)
    if(NOT SECREX_STATIC_${name})
      set(${why} "the static library lib${name}.a is missing" PARENT_SCOPE)
      return()
    endif()
    if(NOT name STREQUAL "c")
      list(APPEND found ${SECREX_STATIC_${name}})
    endif()
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

set(SECREX_CURL_LINKED FALSE)
if(NOT SECREX_SYSTEM_CURL AND (SECREX_SANITIZE OR SECREX_FUZZ))
  # The sanitizer runtimes cannot live in a static program.
  set(why "sanitizer builds cannot be static")
elseif(NOT SECREX_SYSTEM_CURL)
  set(why "")
  secrex_find_static_libraries(static_libraries why)
  if(NOT why)
    set(source ${SECREX_CURL_SOURCE_DIR})
    if(NOT source)
      secrex_fetch_curl_source(source why)
    elseif(NOT EXISTS ${source}/include/curl/curl.h)
      set(why "SECREX_CURL_SOURCE_DIR (${source}) holds no curl source")
    endif()
  endif()
  if(why)
    message(STATUS "secrex: using the system's libcurl, loaded at run time: the minimal libcurl cannot be "
                   "built here (${why})")
  else()
    set(SECREX_CURL_LINKED TRUE)
  endif()
endif()

# For scripts that need to know which kind of build a directory holds.
set(SECREX_CURL_LINKED_BUILD ${SECREX_CURL_LINKED} CACHE INTERNAL "")

add_library(secrex_curl INTERFACE)
if(SECREX_CURL_LINKED)
  message(STATUS "secrex: building a minimal libcurl from ${source}")
  include(ExternalProject)
  set(prefix ${CMAKE_BINARY_DIR}/curl-minimal)
  set(SECREX_CURL_LIBRARY ${prefix}/build/lib/libcurl.a)
  ExternalProject_Add(minimal_curl
    SOURCE_DIR ${source}
    BINARY_DIR ${prefix}/build
    CMAKE_ARGS ${SECREX_CURL_OPTIONS}
    BUILD_BYPRODUCTS ${SECREX_CURL_LIBRARY}
    UPDATE_COMMAND "" PATCH_COMMAND "" INSTALL_COMMAND "")
  add_dependencies(secrex_curl minimal_curl)
  target_include_directories(secrex_curl INTERFACE ${source}/include)
  target_compile_definitions(secrex_curl INTERFACE CURL_STATICLIB SECREX_CURL_LINKED)
  target_link_libraries(secrex_curl INTERFACE ${SECREX_CURL_LIBRARY} ${static_libraries})
else()
  find_path(CURL_INCLUDE_DIR curl/curl.h)
  if(NOT CURL_INCLUDE_DIR)
    message(FATAL_ERROR "secrex: the libcurl header (curl/curl.h) is missing: install libcurl4-openssl-dev")
  endif()
  target_include_directories(secrex_curl INTERFACE ${CURL_INCLUDE_DIR})
  target_link_libraries(secrex_curl INTERFACE ${CMAKE_DL_LIBS})
endif()

function(secrex_link_program target)
  if(SECREX_CURL_LINKED AND SECREX_PIE)
    target_link_options(${target} PRIVATE -static-pie)
  elseif(SECREX_CURL_LINKED)
    target_link_options(${target} PRIVATE -static -no-pie)
  elseif(NOT SECREX_SANITIZE AND NOT SECREX_FUZZ)
    # The C++ runtime is linked in so that a run does not pay for loading and relocating it:
    # secrex is started at every Tab press.
    target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc)
  endif()
endfunction()
