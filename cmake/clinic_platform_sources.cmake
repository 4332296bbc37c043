# clinic_platform_sources(target name... [POSIX_ONLY name...] [WINDOWS_ONLY name...])
#
# Adds to `target` the platform's half of each unit `name` (a path relative to
# the calling CMakeLists.txt, without its suffix): name_win.cpp on Windows,
# name_posix.cpp elsewhere. Each unit must have both halves, checked on every
# platform at configure time, so a unit cannot lose its Windows half on a
# Linux build (or the reverse) unnoticed. A unit that one platform alone needs
# is named after POSIX_ONLY or WINDOWS_ONLY; its one file must exist.
function(clinic_platform_sources target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "POSIX_ONLY;WINDOWS_ONLY")
  if(WIN32)
    set(this win)
  else()
    set(this posix)
  endif()
  set(sources)
  foreach(name IN LISTS arg_UNPARSED_ARGUMENTS)
    foreach(half IN ITEMS win posix)
      if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${name}_${half}.cpp)
        message(FATAL_ERROR "${CMAKE_CURRENT_SOURCE_DIR}/${name}_${half}.cpp is missing: a platform unit has a "
                            "_win.cpp and a _posix.cpp half, or is named after POSIX_ONLY or WINDOWS_ONLY")
      endif()
    endforeach()
    list(APPEND sources ${name}_${this}.cpp)
  endforeach()
  foreach(half IN ITEMS posix win)
    if(half STREQUAL "posix")
      set(names ${arg_POSIX_ONLY})
    else()
      set(names ${arg_WINDOWS_ONLY})
    endif()
    foreach(name IN LISTS names)
      if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${name}_${half}.cpp)
        message(FATAL_ERROR "${CMAKE_CURRENT_SOURCE_DIR}/${name}_${half}.cpp is missing")
      endif()
      if(half STREQUAL this)
        list(APPEND sources ${name}_${half}.cpp)
      endif()
    endforeach()
  endforeach()
  target_sources(${target} PRIVATE ${sources})
endfunction()
