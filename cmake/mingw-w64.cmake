# Cross-compiles for Windows with Debian's mingw-w64 (posix threads), for the
# target that the including toolchain file names: MINGW_TRIPLET and
# CMAKE_SYSTEM_PROCESSOR are set before this file is included
# (cmake/mingw-w64-i686.cmake, the release's; cmake/mingw-w64-x86_64.cmake).
#
# Everything is linked statically, so the programs need no DLL beside them
# but Windows' own. The static libraries the programs use (Qt, SQLCipher,
# libcurl, ...) come from the prefix that scripts/windows-deps builds for the
# same target: pass it as -DCLINIC_WINDOWS_DEPS=<folder> (or in the
# environment variable of the same name); CMake and pkg-config then look there
# and in mingw's own tree only. Programs built here run on this machine
# through Wine, which also runs the tests (CMAKE_CROSSCOMPILING_EMULATOR).
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER ${MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${MINGW_TRIPLET}-windres)
set(CMAKE_AR ${MINGW_TRIPLET}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${MINGW_TRIPLET}-ranlib CACHE FILEPATH "")

# Try-compile projects see the environment, not the cache.
if(CLINIC_WINDOWS_DEPS)
  set(ENV{CLINIC_WINDOWS_DEPS} "${CLINIC_WINDOWS_DEPS}")
elseif(DEFINED ENV{CLINIC_WINDOWS_DEPS})
  set(CLINIC_WINDOWS_DEPS "$ENV{CLINIC_WINDOWS_DEPS}")
endif()

set(CMAKE_FIND_ROOT_PATH /usr/${MINGW_TRIPLET} ${CLINIC_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

if(CLINIC_WINDOWS_DEPS)
  set(ENV{PKG_CONFIG_LIBDIR} "${CLINIC_WINDOWS_DEPS}/lib/pkgconfig")
  set(ENV{PKG_CONFIG_PATH} "")
  # Static libraries need their own dependencies on the link line too.
  set(PKG_CONFIG_ARGN --static)
endif()

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

find_program(CLINIC_WINE wine)
if(CLINIC_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CLINIC_WINE})
endif()
