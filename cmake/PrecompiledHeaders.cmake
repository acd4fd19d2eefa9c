# SPDX-FileCopyrightText: The Vemparisto developers
# SPDX-License-Identifier: GPL-3.0-or-later
# Precompiled headers: Qt, QCoro, nlohmann::json and the standard library are parsed once per set
# of compile flags instead of once per source. GCC uses a precompiled header only with the flags
# it was made with (optimisation, -fPIC against -fPIE), so there are two:
#   vemparisto_code_pch   the areas' libraries (cmake/pch/CodeHeaders.h)
#   vemparisto_tests_pch  the test executables (cmake/pch/TestHeaders.h; tests/CMakeLists.txt)
# Each is made once by a small host target and reused by every target of its kind
# (target_precompile_headers REUSE_FROM, through vemparisto_compile_setup). -Winvalid-pch, which
# CMake adds, names any source that cannot use it.
# Off by default: with GCC 12 a source pays 4-10 CPU-seconds to load the 130-220 MB header (most
# of it in page faults), about what parsing the headers costs, and a unity batch parses them once
# for all its sources anyway (docs/perf/build.md has the figures).
option(VEMPARISTO_PRECOMPILED_HEADERS "Precompile the heavy outside headers" OFF)

# ccache caches a compilation that uses a precompiled header only when told that the header's
# defines and time stamps may be trusted, and, with GCC in its preprocessor mode, when the
# preprocessed text says where the header was used (-fpch-preprocess, which changes nothing
# else).
if(VEMPARISTO_PRECOMPILED_HEADERS AND CMAKE_CXX_COMPILER_LAUNCHER MATCHES "ccache"
   AND NOT CMAKE_CXX_COMPILER_LAUNCHER MATCHES "CCACHE_SLOPPINESS")
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env
      CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
      ${CMAKE_CXX_COMPILER_LAUNCHER})
  add_compile_options(-fpch-preprocess)
endif()

# vemparisto_pch_host(<name> <header> LINK <targets>... HEADERS <targets>...)
#   GCC refuses a precompiled header when a macro given on the command line that made it is
#   missing from a source's: the host takes the compile definitions of LINK only (those every
#   user of the header has too; the Qt modules' QT_<module>_LIB names differ between the areas),
#   and of HEADERS only their include folders.
function(vemparisto_pch_host name header)
  cmake_parse_arguments(ARG "" "" "LINK;HEADERS" ${ARGN})
  if(NOT VEMPARISTO_PRECOMPILED_HEADERS)
    return()
  endif()
  add_library(${name} OBJECT ${PROJECT_SOURCE_DIR}/cmake/empty.cpp)
  set_target_properties(${name} PROPERTIES AUTOMOC OFF)
  target_link_libraries(${name} PRIVATE ${ARG_LINK})
  foreach(_target IN LISTS ARG_HEADERS)
    target_include_directories(${name} SYSTEM PRIVATE $<TARGET_PROPERTY:${_target},INTERFACE_INCLUDE_DIRECTORIES>)
  endforeach()
  target_precompile_headers(${name} PRIVATE ${header})
endfunction()
