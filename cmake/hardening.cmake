# Hardening: every Linux build of secrex, and the minimal libcurl linked into the static one, is
# compiled and linked with the flags Debian builds its own packages with. secrex parses what
# servers and .env files send it, so a stack overflow or a format string slip should stop the
# process rather than hand it over:
#   stack protector (strong)       canaries in functions that have arrays or take addresses
#   _FORTIFY_SOURCE                bounds-checked memcpy, snprintf... where the sizes are known
#   stack clash protection         big stack allocations probed page by page, none jumps the guard
#   control-flow protection        CET (x86) or branch protection (arm64) markers on jump targets
#   format security                a printf-like call with a variable format and no arguments
#                                  does not build
#   full RELRO, immediate binding  every symbol bound at start, then the tables made read-only
#
# The flags come from `dpkg-buildflags` with DEB_BUILD_MAINT_OPTIONS=hardening=+all where it
# exists, so a newer Debian's choices (another _FORTIFY_SOURCE level, new protections) arrive
# without a change here. Only what hardening adds is taken: the flags it gives with hardening=-all
# (-g, -O2, prefix maps) are left to the build type. Older dpkg versions do not know every
# protection above (Debian 12's has no stack clash or control-flow protection): what is missing
# is added from the list below, as is all of it where there is no dpkg-buildflags, each flag only
# when the compiler and linker accept it (-fcf-protection is x86 only, -mbranch-protection arm
# only).
#
# _FORTIFY_SOURCE is left out of unoptimised (Debug) builds, where it does nothing but make the C
# library warn, and of the sanitizer and fuzz builds: AddressSanitizer checks every access
# itself, through the plain C library functions it intercepts, and fortified calls go to checked
# variants of those instead, which it may not see; the two together can check less than the
# sanitizer alone. Those builds keep the other flags.
#
# Outputs:
#   SECREX_HARDENING_COMPILE_FLAGS  compile flags for C and C++, _FORTIFY_SOURCE excepted
#   SECREX_HARDENING_FORTIFY        the _FORTIFY_SOURCE definition ("-D_FORTIFY_SOURCE=2")
#   SECREX_HARDENING_LINK_FLAGS     link flags
#   SECREX_FORTIFIED                whether secrex's own code is fortified in this build (a
#                                   generator expression giving 1 or 0)
# and the flags applied to every target of this project (add_compile_options, add_link_options).
# cmake/curl.cmake hands the compile flags, fortify included, to the minimal libcurl.

include(CheckCXXCompilerFlag)
include(CheckLinkerFlag)

# One feature per entry, "regex|candidate candidate...": the regex recognises the feature in
# dpkg-buildflags' output; else the first candidate the compiler takes is used.
set(SECREX_HARDENING_COMPILE_FEATURES
  "^-fstack-protector-strong$|-fstack-protector-strong"
  "^-D_FORTIFY_SOURCE=|-D_FORTIFY_SOURCE=2"
  "^-fstack-clash-protection$|-fstack-clash-protection"
  "^-fcf-protection|^-mbranch-protection=|-fcf-protection -mbranch-protection=standard"
  "^-Wformat$|-Wformat"
  "^-Werror=format-security$|-Werror=format-security")
set(SECREX_HARDENING_LINK_FEATURES
  "^-Wl,-z,relro$|-Wl,-z,relro"
  "^-Wl,-z,now$|-Wl,-z,now")

# The flags that hardening=+all adds to dpkg-buildflags' VARIABLE over hardening=-all.
function(secrex_dpkg_hardening_flags out variable)
  foreach(setting all none)
    if(setting STREQUAL "all")
      set(option hardening=+all)
    else()
      set(option hardening=-all)
    endif()
    # Set here, so that a caller's DEB_BUILD_MAINT_OPTIONS cannot change one side alone.
    execute_process(COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=${option}
                            ${SECREX_DPKG_BUILDFLAGS} --get ${variable}
                    OUTPUT_VARIABLE found OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed ERROR_QUIET)
    if(failed)
      set(${out} "" PARENT_SCOPE)
      return()
    endif()
    separate_arguments(${setting} UNIX_COMMAND "${found}")
  endforeach()
  if(none)
    list(REMOVE_ITEM all ${none})
  endif()
  set(${out} ${all} PARENT_SCOPE)
endfunction()

# Adds to the list variable `flags` each feature of `features` that it lacks; `kind` is compile
# or link, which says how a candidate flag is tried.
function(secrex_complete_hardening flags features kind)
  set(have ${${flags}})
  foreach(feature ${features})
    string(FIND "${feature}" "|" bar REVERSE)
    string(SUBSTRING "${feature}" 0 ${bar} pattern)
    math(EXPR bar "${bar} + 1")
    string(SUBSTRING "${feature}" ${bar} -1 candidates)
    separate_arguments(candidates UNIX_COMMAND "${candidates}")
    set(present FALSE)
    foreach(flag ${have})
      if(flag MATCHES "${pattern}")
        set(present TRUE)
      endif()
    endforeach()
    if(present)
      continue()
    endif()
    foreach(flag ${candidates})
      string(MAKE_C_IDENTIFIER "SECREX_ACCEPTS${flag}" accepted)
      if(kind STREQUAL "link")
        check_linker_flag(CXX "${flag}" ${accepted})
      else()
        # Tried with the flags before it: -Werror=format-security is refused without -Wformat.
        list(JOIN have " " CMAKE_REQUIRED_FLAGS)
        check_cxx_compiler_flag("${flag}" ${accepted})
      endif()
      if(${accepted})
        list(APPEND have ${flag})
        break()
      endif()
    endforeach()
  endforeach()
  set(${flags} ${have} PARENT_SCOPE)
endfunction()

# Sets the three SECREX_HARDENING_* outputs and says at configure time where they came from.
function(secrex_hardening_flags)
  find_program(SECREX_DPKG_BUILDFLAGS dpkg-buildflags)
  set(compile "")
  set(link "")
  set(origin "the built-in list (dpkg-buildflags gave none)")
  if(SECREX_DPKG_BUILDFLAGS)
    # CPPFLAGS holds _FORTIFY_SOURCE; CXXFLAGS the code generation flags.
    secrex_dpkg_hardening_flags(preprocessor CPPFLAGS)
    secrex_dpkg_hardening_flags(compiler CXXFLAGS)
    secrex_dpkg_hardening_flags(link LDFLAGS)
    set(compile ${preprocessor} ${compiler})
    if(compile OR link)
      set(origin "dpkg-buildflags")
    endif()
  endif()
  set(given ${compile} ${link})
  secrex_complete_hardening(compile "${SECREX_HARDENING_COMPILE_FEATURES}" compile)
  secrex_complete_hardening(link "${SECREX_HARDENING_LINK_FEATURES}" link)

  set(fortify "")
  set(rest "")
  foreach(flag ${compile})
    if(flag MATCHES "^-D_FORTIFY_SOURCE=")
      set(fortify ${flag})
    elseif(NOT flag STREQUAL "-U_FORTIFY_SOURCE")
      list(APPEND rest ${flag})
    endif()
  endforeach()
  set(SECREX_HARDENING_COMPILE_FLAGS ${rest} PARENT_SCOPE)
  set(SECREX_HARDENING_FORTIFY ${fortify} PARENT_SCOPE)
  set(SECREX_HARDENING_LINK_FLAGS ${link} PARENT_SCOPE)

  set(added ${compile} ${link})
  if(given)
    list(REMOVE_ITEM added ${given})
  endif()
  list(JOIN compile " " shown)
  list(JOIN link " " shown_link)
  message(STATUS "secrex: hardening flags from ${origin}: ${shown} ${shown_link}")
  if(added AND given)
    list(JOIN added " " added)
    message(STATUS "secrex: hardening flags that dpkg-buildflags does not give, added: ${added}")
  endif()
endfunction()

secrex_hardening_flags()
# Whether this build's own code is fortified: a generator expression (1 or 0), for the tests.
set(SECREX_FORTIFIED 0)
if(SECREX_HARDENING_FORTIFY AND NOT SECREX_SANITIZE AND NOT SECREX_FUZZ)
  set(SECREX_FORTIFIED "$<NOT:$<CONFIG:Debug>>")
elseif(SECREX_HARDENING_FORTIFY)
  message(STATUS "secrex: ${SECREX_HARDENING_FORTIFY} left out of this sanitizer build")
endif()
add_compile_options(${SECREX_HARDENING_COMPILE_FLAGS} $<${SECREX_FORTIFIED}:${SECREX_HARDENING_FORTIFY}>)
add_link_options(${SECREX_HARDENING_LINK_FLAGS})
