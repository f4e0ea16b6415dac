# Every Linux program is built with the hardening Debian builds its own
# packages with, and the flags come from Debian's own source of them,
# dpkg-buildflags, with every hardening feature on: fortified functions,
# strong stack protector, format-string checks, read-only relocations with
# immediate binding, position-independent executables. The normal build and
# the package's build are one build, so the tests run what the package ships.
#
# dpkg-buildflags' -g and -O2 are left to CMake's build types, and its file
# prefix map to whoever wants reproducible paths; the caller's DEB_*_APPEND
# and DEB_*_STRIP still count, as for any Debian build.
#
# The sanitizer and fuzz builds turn this off (MORVANE_HARDENING=OFF): the
# fortified functions hide accesses from AddressSanitizer. The mingw-w64
# builds take their equivalents from the toolchain file.

option(MORVANE_HARDENING "Linux: build with the hardening flags of dpkg-buildflags" ON)

if(MORVANE_HARDENING AND NOT WIN32)
  find_program(MORVANE_DPKG_BUILDFLAGS dpkg-buildflags)
  if(NOT MORVANE_DPKG_BUILDFLAGS)
    message(FATAL_ERROR "dpkg-buildflags is needed for the hardening flags: install dpkg-dev "
                        "(scripts/install-deps.sh), or configure with -DMORVANE_HARDENING=OFF")
  endif()
  set(morvane_buildflags_env
      "DEB_BUILD_MAINT_OPTIONS=hardening=+all reproducible=-all"
      "DEB_CPPFLAGS_MAINT_STRIP=" "DEB_CXXFLAGS_MAINT_STRIP=-g -O2" "DEB_LDFLAGS_MAINT_STRIP=")
  set(morvane_hardening_summary "")
  foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env ${morvane_buildflags_env} ${MORVANE_DPKG_BUILDFLAGS} --get ${kind}
                    OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "dpkg-buildflags --get ${kind} failed (${status})")
    endif()
    separate_arguments(flags UNIX_COMMAND "${flags}")
    foreach(flag IN LISTS flags)
      if(kind STREQUAL LDFLAGS)
        add_link_options(${flag})
      elseif(flag MATCHES "^-D_FORTIFY_SOURCE")
        # glibc warns of fortification without optimisation, and warnings
        # may be errors here.
        add_compile_options($<$<NOT:$<CONFIG:Debug>>:${flag}>)
      else()
        add_compile_options(${flag})
      endif()
    endforeach()
    string(APPEND morvane_hardening_summary " ${flags}")
  endforeach()
  # Debian's compilers make position-independent executables by default; this
  # makes sure of it with any compiler.
  include(CheckPIESupported)
  check_pie_supported()
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  string(REPLACE ";" " " morvane_hardening_summary "${morvane_hardening_summary}")
  message(STATUS "Hardening flags (dpkg-buildflags):${morvane_hardening_summary}")
endif()
