# Cross-compiles for 32-bit Windows (the release: it runs on 32- and 64-bit
# Windows alike) with Debian's mingw-w64; see mingw-w64.cmake.
set(MINGW_TRIPLET i686-w64-mingw32)
set(CMAKE_SYSTEM_PROCESSOR i686)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
