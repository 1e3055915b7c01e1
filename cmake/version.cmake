# The version text shown by `secrex --version`, in the form `git describe` gives: the last release
# tag, the commits since it, "g" and the short commit hash ("0.4.5-0-g5d0c41b").
#
# Built inside a git checkout of this tree that has a release tag, the text comes from
# `git describe`; elsewhere (a source tarball, a checkout without tags) it is the cache variable.
# A value given on the command line (-DSECREX_VERSION=1.2.3) wins over both.
set(SECREX_VERSION_FALLBACK "0.4.5-0-g5d0c41b")
set(SECREX_VERSION "${SECREX_VERSION_FALLBACK}" CACHE STRING "Version text shown by secrex --version")

function(secrex_version_from_git out)
  set(${out} "" PARENT_SCOPE)
  find_package(Git QUIET)
  if(NOT GIT_FOUND)
    return()
  endif()
  # Only a checkout of this very tree counts: a tarball unpacked inside some other repository
  # must not take that repository's history for its own.
  execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --show-toplevel
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR} OUTPUT_VARIABLE top RESULT_VARIABLE failed
    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(failed OR NOT top)
    return()
  endif()
  file(REAL_PATH "${top}" top)
  file(REAL_PATH "${CMAKE_SOURCE_DIR}" source)
  if(NOT top STREQUAL source)
    return()
  endif()

  # A new commit, branch or tag changes the text: CMake runs again when the files that git keeps
  # them in change.
  foreach(what HEAD packed-refs refs/tags)
    execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --git-path ${what}
      WORKING_DIRECTORY ${CMAKE_SOURCE_DIR} OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    list(APPEND watched "${path}")
  endforeach()
  execute_process(COMMAND ${GIT_EXECUTABLE} symbolic-ref -q HEAD
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR} OUTPUT_VARIABLE branch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(branch)
    execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --git-path ${branch}
      WORKING_DIRECTORY ${CMAKE_SOURCE_DIR} OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    list(APPEND watched "${path}")
  endif()
  foreach(path ${watched})
    if(NOT IS_ABSOLUTE "${path}")
      set(path "${CMAKE_SOURCE_DIR}/${path}")
    endif()
    if(EXISTS "${path}")
      set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${path}")
    endif()
  endforeach()

  execute_process(COMMAND ${GIT_EXECUTABLE} describe --tags --long --abbrev=7
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR} OUTPUT_VARIABLE described RESULT_VARIABLE failed
    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(failed OR NOT described)
    return()  # no tag to describe from
  endif()
  string(REGEX REPLACE "^v([0-9])" "\\1" described "${described}")  # tag v1.2.3 -> 1.2.3
  set(${out} "${described}" PARENT_SCOPE)
endfunction()

# The package version that Debian tools accept and order as releases go: "1.2.3-0-gabc1234" is
# "1.2.3", "1.2.3-4-gabc1234" is "1.2.3+4.gabc1234" (after 1.2.3, before 1.2.4), and a hyphen inside
# the release ("1.2.3-rc1") becomes "~" so that a pre-release sorts before its release. Anything
# else keeps its letters, digits and ".+~"; it gets a leading "0~" when it does not start with a
# digit.
function(secrex_debian_version out text)
  if(text MATCHES "^(.+)-([0-9]+)-g([0-9a-f]+)$")
    set(release "${CMAKE_MATCH_1}")
    set(count "${CMAKE_MATCH_2}")
    set(hash "${CMAKE_MATCH_3}")
    string(REPLACE "-" "~" release "${release}")
    string(REGEX REPLACE "[^A-Za-z0-9.+~]" "." release "${release}")
    set(version "${release}")
    if(NOT count STREQUAL "0")
      set(version "${release}+${count}.g${hash}")
    endif()
  else()
    string(REPLACE "-" "~" version "${text}")
    string(REGEX REPLACE "[^A-Za-z0-9.+~]" "." version "${version}")
  endif()
  if(NOT version MATCHES "^[0-9]")
    set(version "0~${version}")
  endif()
  set(${out} "${version}" PARENT_SCOPE)
endfunction()

if(SECREX_VERSION STREQUAL SECREX_VERSION_FALLBACK)
  secrex_version_from_git(described)
  if(described)
    # A plain variable: it hides the cache entry in this run without changing it, so the fallback
    # stays what the cache holds.
    set(SECREX_VERSION "${described}")
  endif()
endif()
secrex_debian_version(SECREX_DEBIAN_VERSION "${SECREX_VERSION}")
message(STATUS "secrex version ${SECREX_VERSION} (package version ${SECREX_DEBIAN_VERSION})")
