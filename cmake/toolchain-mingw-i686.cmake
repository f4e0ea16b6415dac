# 32-bit Windows build with Debian's mingw-w64:
#   cmake -S . -B build-win32 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-i686.cmake
# Built and checked, not run: 64-bit Wine alone can't start 32-bit programs,
# so there is no emulator and tests are listed only when ctest runs.
set(MORVANE_MINGW_TRIPLE i686-w64-mingw32)
set(MORVANE_MINGW_PROCESSOR x86)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
