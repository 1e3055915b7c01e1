# Install rules and packaging: the program, its shell completion scripts, its manual page and its
# documents go where distributions and shells look for them, and `cpack -G DEB` packs the same
# tree for Debian and Ubuntu.
include(GNUInstallDirs)

# Debian's zsh looks in vendor-completions; distributions whose zsh only searches site-functions
# set this to share/zsh/site-functions.
set(SECREX_ZSH_COMPLETION_DIR "${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions" CACHE STRING
  "Where the zsh completion function _secrex is installed")

install(TARGETS secrex RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The completion scripts are what the built program prints, so they always match the commands it
# has. A cross build cannot run its program (unless an emulator is named), and Windows shells
# take none of these files: no scripts then.
if(UNIX AND (NOT CMAKE_CROSSCOMPILING OR CMAKE_CROSSCOMPILING_EMULATOR))
  set(scripts)
  foreach(entry "bash:${CMAKE_INSTALL_DATADIR}/bash-completion/completions:secrex"
                "zsh:${SECREX_ZSH_COMPLETION_DIR}:_secrex"
                "fish:${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d:secrex.fish")
    string(REPLACE ":" ";" entry "${entry}")
    list(GET entry 0 shell)
    list(GET entry 1 destination)
    list(GET entry 2 name)
    set(script ${CMAKE_BINARY_DIR}/completions/${shell}/${name})
    # Written aside and renamed, so that a failed run leaves no script that looks up to date.
    add_custom_command(OUTPUT ${script}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/completions/${shell}
      COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:secrex> completion ${shell} > ${script}.new
      COMMAND ${CMAKE_COMMAND} -E rename ${script}.new ${script}
      DEPENDS secrex
      COMMENT "Writing the ${shell} completion script")
    list(APPEND scripts ${script})
    install(FILES ${script} DESTINATION ${destination})
  endforeach()
  add_custom_target(secrex_completion_scripts ALL DEPENDS ${scripts})
endif()

# The manual page is written in Markdown (doc/secrex.1.md) and turned into roff by go-md2man.
# Without the converter the program builds all the same and no page is installed.
find_program(SECREX_GO_MD2MAN go-md2man DOC "Markdown to roff converter for the manual page")
if(SECREX_GO_MD2MAN)
  configure_file(${CMAKE_SOURCE_DIR}/doc/secrex.1.md ${CMAKE_BINARY_DIR}/doc/secrex.1.md @ONLY)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/doc/secrex.1
    COMMAND ${SECREX_GO_MD2MAN} -in ${CMAKE_BINARY_DIR}/doc/secrex.1.md -out ${CMAKE_BINARY_DIR}/doc/secrex.1
    DEPENDS ${CMAKE_BINARY_DIR}/doc/secrex.1.md
    COMMENT "Writing the manual page")
  add_custom_target(secrex_manual_page ALL DEPENDS ${CMAKE_BINARY_DIR}/doc/secrex.1)
  install(FILES ${CMAKE_BINARY_DIR}/doc/secrex.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
else()
  message(STATUS "go-md2man not found: the manual page is neither built nor installed")
endif()

# The licence (Apache 2.0) goes with the README.
set(SECREX_LICENSE_FILE ${CMAKE_SOURCE_DIR}/LICENSE)
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${SECREX_LICENSE_FILE} DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The Debian package.
#
# libcurl is loaded when the first request is made, so the linker never sees it and
# dpkg-shlibdeps cannot name it: the dependency is written here. A build that carries its own
# copy of libcurl needs none, but Debian forbids such copies in its packages.
set(SECREX_PACKAGE_CONTACT "secrex developers <secrex@example.org>" CACHE STRING
  "Maintainer of the Debian package: name and e-mail address")
set(depends)
if(NOT SECREX_CURL_LINKED)
  list(APPEND depends "libcurl4t64 | libcurl4")
else()
  message(STATUS "This build carries its own libcurl: configure with -DSECREX_SYSTEM_CURL=ON for a Debian package")
endif()
find_program(SECREX_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(SECREX_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)  # the C library, at the version the binary needs
else()
  list(PREPEND depends "libc6 (>= 2.36)")  # what a build on Debian 12 needs
endif()
list(JOIN depends ", " CPACK_DEBIAN_PACKAGE_DEPENDS)

set(CPACK_PACKAGE_NAME secrex)
set(CPACK_PACKAGE_VERSION "${SECREX_DEBIAN_VERSION}")
set(CPACK_PACKAGE_CONTACT "${SECREX_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "command-line client for secrets in HashiCorp Vault")
set(CPACK_PACKAGE_DESCRIPTION
  "secrex reads and writes the secrets kept in the key/value engine of a
HashiCorp Vault server, versions 1 and 2: it prints a secret as JSON or as
shell lines to eval, changes single keys, keeps whole files in secrets and
hands out stable generated passwords. It takes the address and token from
flags, the VAULT_* variables or a .env file, and comes with Tab completion
for bash, zsh and fish.")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # secrex_<version>_<architecture>.deb
set(CPACK_DEBIAN_PACKAGE_VERSION "${SECREX_DEBIAN_VERSION}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)

# The package's copyright file, in Debian's machine-readable form: it names the licence and
# points to Debian's copy of its text, as Debian asks for the licences it keeps there.
set(SECREX_COPYRIGHT "2026 The secrex developers" CACHE STRING
  "Copyright notice of the Debian package: years and holder")
configure_file(${CMAKE_SOURCE_DIR}/cmake/debian_copyright.in ${CMAKE_BINARY_DIR}/cpack/copyright @ONLY)

# What Debian asks of a package beyond the installed tree, added to CPack's staging copy only (a
# plain `cmake --install` stays as the rules above say): the manual page compressed, a changelog,
# and the copyright file.
string(TIMESTAMP SECREX_PACKAGE_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)  # honours SOURCE_DATE_EPOCH
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/cpack/debian_files.cmake @ONLY CONTENT [==[
# Generated by cmake/install.cmake; runs in CPack's staging tree before the package is made.
set(usr "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
if(EXISTS "${usr}/@CMAKE_INSTALL_MANDIR@/man1/secrex.1")  # absent when go-md2man was not found
  execute_process(COMMAND gzip -9nf "${usr}/@CMAKE_INSTALL_MANDIR@/man1/secrex.1" COMMAND_ERROR_IS_FATAL ANY)
endif()
set(doc "${usr}/@CMAKE_INSTALL_DOCDIR@")
if(NOT EXISTS "${doc}/README.md")
  message(FATAL_ERROR "no README.md in ${doc}")
endif()
file(WRITE "${doc}/changelog" "secrex (@SECREX_DEBIAN_VERSION@) unstable; urgency=medium

  * Packaged from secrex @SECREX_VERSION@.

 -- @SECREX_PACKAGE_CONTACT@  @SECREX_PACKAGE_DATE@
")
execute_process(COMMAND gzip -9nf "${doc}/changelog" COMMAND_ERROR_IS_FATAL ANY)
file(COPY_FILE "@CMAKE_BINARY_DIR@/cpack/copyright" "${doc}/copyright")
file(CHMOD "${doc}/copyright" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
file(CHMOD "${doc}/changelog.gz" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
]==])
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_BINARY_DIR}/cpack/debian_files.cmake)

include(CPack)
