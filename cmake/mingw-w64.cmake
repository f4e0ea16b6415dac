# Shared part of the mingw-w64 toolchain files; they set MORVANE_MINGW_TRIPLE
# and MORVANE_MINGW_PROCESSOR first.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${MORVANE_MINGW_PROCESSOR})

# The posix-threads flavour: its libstdc++ has std::thread and std::mutex,
# which GoogleTest and C++20 code may use; it is linked statically below.
set(CMAKE_C_COMPILER ${MORVANE_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MORVANE_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${MORVANE_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${MORVANE_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Sources are UTF-8; the users' ANSI code page is Windows-1252, so the German
# messages must be stored in it to show right in a message box.
# The stack protector, as on Linux (this mingw-w64's headers have no
# fortified functions); its run time, libssp, is linked in statically below.
set(CMAKE_C_FLAGS_INIT "-finput-charset=UTF-8 -fexec-charset=CP1252 -fstack-protector-strong")
set(CMAKE_CXX_FLAGS_INIT "-finput-charset=UTF-8 -fexec-charset=CP1252 -fstack-protector-strong")
# A static runtime, so every .exe runs with nothing but the system's DLLs.
# Windows' own hardening is marked in the image's header: loaded at a random
# address (with relocations kept for it, and the whole 64-bit address range
# on win64), and no code run from data pages. tests/windows/check-pe.sh
# checks each program's header.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++ -Wl,--dynamicbase -Wl,--nxcompat")
if(MORVANE_MINGW_PROCESSOR STREQUAL AMD64)
  string(APPEND CMAKE_EXE_LINKER_FLAGS_INIT " -Wl,--high-entropy-va")
endif()
