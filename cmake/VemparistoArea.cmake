# SPDX-FileCopyrightText: The Vemparisto developers
# SPDX-License-Identifier: GPL-3.0-or-later
# Helpers shared by the areas' CMakeLists.
#
# Each area's code is compiled once, into the static library vemparisto_<name>_code (and, for a
# QML module, its static plugin vemparisto_<name>_codeplugin). The rest of the tree links the
# names vemparisto_<name> and vemparisto_<name>plugin, which stand for:
#   - with VEMPARISTO_SHARED_CORE (the dev and sanitizer presets): the one shared library
#     vemparisto_core that holds every area and plugin, so the app and each test executable load
#     one copy instead of each carrying a static copy of everything it uses;
#   - without it (the bench preset): the static libraries themselves.
# A name in DEPS is an area (vemparisto_<name>) or an area's plugin (vemparisto_<name>plugin),
# or a target from outside the tree.
#
# VEMPARISTO_UNITY_BUILD compiles each area's sources in batches of VEMPARISTO_UNITY_BATCH_SIZE
# (CMake's unity build); a source that cannot share a batch is listed with its reason in its
# area's CMakeLists (vemparisto_unity_exclude). Batches of 16 made a clean two-core build no
# shorter (docs/perf/build.md).
option(VEMPARISTO_SHARED_CORE "Link the areas as one shared library (vemparisto_core)" OFF)
option(VEMPARISTO_UNITY_BUILD "Compile each area's sources in batches (unity build)" OFF)
set(VEMPARISTO_UNITY_BATCH_SIZE 8 CACHE STRING "Sources per batch of the unity build")

set_property(GLOBAL PROPERTY VEMPARISTO_CODE_TARGETS "")
set_property(GLOBAL PROPERTY VEMPARISTO_CODE_DEPENDENCIES "")

# The compiled library behind a name that DEPS may hold (outside targets stay as they are).
function(_vemparisto_code_name out name)
  if(name MATCHES "^vemparisto_(.+)plugin$")
    set(${out} vemparisto_${CMAKE_MATCH_1}_codeplugin PARENT_SCOPE)
  elseif(name MATCHES "^vemparisto_(.+)$")
    set(${out} vemparisto_${CMAKE_MATCH_1}_code PARENT_SCOPE)
  else()
    set(${out} ${name} PARENT_SCOPE)
  endif()
endfunction()

# The name the tree links, standing for a compiled library (see above).
function(_vemparisto_public_name public code)
  add_library(${public} INTERFACE)
  if(VEMPARISTO_SHARED_CORE)
    target_link_libraries(${public} INTERFACE vemparisto_core)
  else()
    target_link_libraries(${public} INTERFACE ${code})
  endif()
endfunction()

# Unity batches and the shared precompiled header for one target of the tree's own code.
function(vemparisto_compile_setup target pch_host)
  if(VEMPARISTO_UNITY_BUILD)
    set_target_properties(${target} PROPERTIES
      UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${VEMPARISTO_UNITY_BATCH_SIZE} UNITY_BUILD_MODE BATCH)
    # A source included into a batch counts as a header to GCC, which then warns about every
    # coroutine frame that holds a type of its anonymous namespace.
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
  if(pch_host AND TARGET ${pch_host})
    target_precompile_headers(${target} REUSE_FROM ${pch_host})
  endif()
endfunction()

# vemparisto_unity_exclude(<reason> [GROUP <name>] <files>...)
#   Keeps these sources of the calling folder out of the batches of the other sources in a unity
#   build (the reason says what they would clash with). In a test program the sources kept apart
#   share batches of their own instead, one set per GROUP name (default: one set for all of them;
#   a name for sources that clash with each other too); elsewhere each is compiled on its own.
function(vemparisto_unity_exclude reason)
  cmake_parse_arguments(ARG "" "GROUP" "" ${ARGN})
  if(NOT ARG_GROUP)
    set(ARG_GROUP apart)
  endif()
  foreach(_file IN LISTS ARG_UNPARSED_ARGUMENTS)
    get_filename_component(_path ${_file} ABSOLUTE)
    set_source_files_properties(${_path} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON
                                VEMPARISTO_UNITY_APART_GROUP ${ARG_GROUP})
  endforeach()
  get_property(_hooked DIRECTORY PROPERTY VEMPARISTO_UNITY_REGROUP_HOOKED)
  if(NOT _hooked)
    set_property(DIRECTORY PROPERTY VEMPARISTO_UNITY_REGROUP_HOOKED ON)
    cmake_language(DEFER CALL _vemparisto_unity_regroup)
  endif()
endfunction()

# When a folder of tests is done: each unity-built test program in it takes its sources in
# batches as CMake would, and the sources kept apart in batches of their own set. A test source
# compiled alone costs about as much as a batch, nearly all of it in the headers.
function(_vemparisto_unity_regroup)
  if(NOT CMAKE_CURRENT_SOURCE_DIR MATCHES "^${PROJECT_SOURCE_DIR}/tests(/|$)")
    return()
  endif()
  get_property(_targets DIRECTORY PROPERTY BUILDSYSTEM_TARGETS)
  foreach(_target IN LISTS _targets)
    get_target_property(_unity ${_target} UNITY_BUILD)
    if(NOT _unity)
      continue()
    endif()
    get_target_property(_sources ${_target} SOURCES)
    foreach(_set IN LISTS _sets)
      unset(_count_${_set})
    endforeach()
    set(_sets "")
    foreach(_source IN LISTS _sources)
      get_filename_component(_path ${_source} ABSOLUTE)
      if(NOT _path MATCHES "\\.cpp$")
        continue()
      endif()
      get_source_file_property(_set ${_path} VEMPARISTO_UNITY_APART_GROUP)
      if(NOT _set)
        get_source_file_property(_skip ${_path} SKIP_UNITY_BUILD_INCLUSION)
        get_source_file_property(_generated ${_path} GENERATED)
        if(_skip OR _generated)
          continue()
        endif()
        set(_set together)
      endif()
      if(NOT DEFINED _count_${_set})
        set(_count_${_set} 0)
        list(APPEND _sets ${_set})
      endif()
      math(EXPR _batch "${_count_${_set}} / ${VEMPARISTO_UNITY_BATCH_SIZE}")
      math(EXPR _count_${_set} "${_count_${_set}} + 1")
      set_source_files_properties(${_path} PROPERTIES UNITY_GROUP ${_set}_${_batch} SKIP_UNITY_BUILD_INCLUSION OFF)
    endforeach()
    set_target_properties(${_target} PROPERTIES UNITY_BUILD_MODE GROUP)
  endforeach()
endfunction()

# vemparisto_area(<name> [QML_URI <uri>] [SOURCES <files>...] [EXCLUDE <files>...] [DEPS <targets>...])
#   Builds every .cpp/.h below the calling folder (or only SOURCES) into vemparisto_<name>_code.
#   Files are picked up by glob, so adding a file needs no edit here.
#   With QML_URI the library is also that QML module: the .qml files beside the C++ are its
#   screens and QML_ELEMENT classes in it are registered. The app and the screen tests link the
#   static plugin vemparisto_<name>plugin and import it with Q_IMPORT_QML_PLUGIN.
function(vemparisto_area name)
  cmake_parse_arguments(ARG "" "QML_URI" "DEPS;EXCLUDE;SOURCES" ${ARGN})
  set(_target vemparisto_${name}_code)
  if(ARG_SOURCES)
    list(TRANSFORM ARG_SOURCES PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)
    set(_sources ${ARG_SOURCES})
  else()
    file(GLOB_RECURSE _sources CONFIGURE_DEPENDS
         ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  endif()
  foreach(_excluded IN LISTS ARG_EXCLUDE)
    list(REMOVE_ITEM _sources ${CMAKE_CURRENT_SOURCE_DIR}/${_excluded})
  endforeach()
  if(NOT _sources)
    set(_sources ${PROJECT_SOURCE_DIR}/cmake/empty.cpp)
  endif()
  add_library(${_target} STATIC ${_sources})
  target_include_directories(${_target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  set(_deps "")
  foreach(_dep IN LISTS ARG_DEPS)
    _vemparisto_code_name(_code ${_dep})
    list(APPEND _deps ${_code})
    if(_code STREQUAL _dep)
      set_property(GLOBAL APPEND PROPERTY VEMPARISTO_CODE_DEPENDENCIES ${_dep})
    endif()
  endforeach()
  target_link_libraries(${_target} PUBLIC ${_deps})
  if(VEMPARISTO_SHARED_CORE)
    # Calls inside the shared library stay direct and may be inlined, as in a static build.
    target_compile_options(${_target} PRIVATE -fno-semantic-interposition)
  endif()
  vemparisto_compile_setup(${_target} vemparisto_code_pch)
  set_property(GLOBAL APPEND PROPERTY VEMPARISTO_CODE_TARGETS ${_target})
  _vemparisto_public_name(vemparisto_${name} ${_target})
  # The moc step re-runs only when files it already knows change, so it would miss a header added
  # since the last build. When the globbed list changes, drop its stamp so it runs again.
  set(_list_stamp ${CMAKE_CURRENT_BINARY_DIR}/${_target}.sources)
  set(_previous "")
  if(EXISTS ${_list_stamp})
    file(READ ${_list_stamp} _previous)
  endif()
  if(NOT _previous STREQUAL "${_sources}")
    file(WRITE ${_list_stamp} "${_sources}")
    file(REMOVE ${CMAKE_CURRENT_BINARY_DIR}/${_target}_autogen/timestamp)
  endif()
  if(ARG_QML_URI)
    # The type registration includes each QML_ELEMENT header by its bare name.
    set(_header_dirs "")
    foreach(_source IN LISTS _sources)
      if(_source MATCHES "\\.h$")
        get_filename_component(_dir ${_source} DIRECTORY)
        list(APPEND _header_dirs ${_dir})
      endif()
    endforeach()
    list(REMOVE_DUPLICATES _header_dirs)
    target_include_directories(${_target} PRIVATE ${_header_dirs})
    file(GLOB _qml RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.qml)
    string(REPLACE "." "/" _module_path ${ARG_QML_URI})
    qt_add_qml_module(${_target}
      URI ${ARG_QML_URI}
      VERSION 1.0
      RESOURCE_PREFIX /qt/qml
      OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/qml/${_module_path}
      QML_FILES ${_qml}
      OUTPUT_TARGETS _generated)
    # The module's resources, compiled QML loader and plugin start-up hold no QObject: no moc
    # step and moc compilation each.
    set_target_properties(${_generated} PROPERTIES AUTOMOC OFF AUTOUIC OFF)
    target_link_libraries(${_target} PUBLIC Qt6::Qml Qt6::Quick)
    set_property(GLOBAL APPEND PROPERTY VEMPARISTO_CODE_TARGETS ${_target}plugin)
    _vemparisto_public_name(vemparisto_${name}plugin ${_target}plugin)
  endif()
endfunction()

# vemparisto_core_library()
#   After every area: with VEMPARISTO_SHARED_CORE the shared library of all areas and plugins,
#   otherwise a name for all areas together.
function(vemparisto_core_library)
  get_property(_code GLOBAL PROPERTY VEMPARISTO_CODE_TARGETS)
  if(NOT VEMPARISTO_SHARED_CORE)
    add_library(vemparisto_core INTERFACE)
    foreach(_target IN LISTS _code)
      # The screens' libraries sit on top of the app's; programs link them by name.
      if(NOT _target MATCHES "(plugin|screens_code)$")
        target_link_libraries(vemparisto_core INTERFACE ${_target})
      endif()
    endforeach()
    return()
  endif()
  # The outside targets the areas use, for whoever links the core (the core itself links them
  # through the areas; one imported in a single folder only, such as poppler, stays there).
  get_property(_dependencies GLOBAL PROPERTY VEMPARISTO_CODE_DEPENDENCIES)
  list(REMOVE_DUPLICATES _dependencies)
  set(_outside "")
  foreach(_dependency IN LISTS _dependencies)
    if(TARGET ${_dependency})
      list(APPEND _outside ${_dependency})
    endif()
  endforeach()
  add_library(vemparisto_core SHARED ${PROJECT_SOURCE_DIR}/cmake/empty.cpp)
  # Every object of every area goes in, used or not: the library is the areas, not what one
  # program needs of them. Each archive is named once as a whole, ahead of the line; where the
  # areas' links to each other repeat it further on, it has nothing more to give.
  target_link_libraries(vemparisto_core PRIVATE ${_code})
  set(_archives "")
  foreach(_target IN LISTS _code)
    list(APPEND _archives "$<TARGET_FILE:${_target}>")
  endforeach()
  list(JOIN _archives " " _archives)
  target_link_options(vemparisto_core PRIVATE "SHELL:-Wl,--whole-archive ${_archives} -Wl,--no-whole-archive")
  target_include_directories(vemparisto_core PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(vemparisto_core PUBLIC ${_outside})
  # A symbol that no library of the line defines fails here, not in the first program that
  # loads the core.
  target_link_options(vemparisto_core PRIVATE -Wl,--no-undefined)
endfunction()

# vemparisto_discover_tests(<target> TIMEOUT <seconds> [SUFFIX <text>] [LONG <filter> LONG_TIMEOUT <seconds>]
#                          [RANDOMISED <filter>] [PROPERTIES <name> <value>...])
#   Registers a test executable's GoogleTest cases with ctest, found when the tests run. Each has
#   TIMEOUT seconds, and those the GoogleTest filter LONG names LONG_TIMEOUT. Those RANDOMISED names
#   (tests that draw at random from the run's seed, tests/support/RunSeed.h) carry the label
#   "randomised", by which the flake hunt runs each of them many times alone, and the long limit
#   where there is one. Each property in PROPERTIES takes one value: gtest_discover_tests writes a
#   list's items as arguments of their own, which pairs every later property with the wrong value
#   (an ENVIRONMENT of two variables kept the first and lost the test's TIMEOUT).
function(vemparisto_discover_tests target)
  cmake_parse_arguments(ARG "" "TIMEOUT;SUFFIX;LONG;LONG_TIMEOUT;RANDOMISED" "PROPERTIES" ${ARGN})
  set(_suffix "")
  if(ARG_SUFFIX)
    set(_suffix TEST_SUFFIX "${ARG_SUFFIX}")
  endif()
  # The filters registered apart, left out of the rest (GoogleTest's "-" before the patterns left out).
  set(_apart "")
  if(ARG_RANDOMISED)
    # One value per property (see above): a label of the program's own would be lost.
    if(";${ARG_PROPERTIES};" MATCHES ";LABELS;")
      message(FATAL_ERROR "${target}: its tests have a label of their own, and a randomised one takes \"randomised\"")
    endif()
    # A randomised test repeats a walk at drawn moments: it takes the program's long limit, if any.
    set(_randomised_timeout ${ARG_TIMEOUT})
    if(ARG_LONG_TIMEOUT)
      set(_randomised_timeout ${ARG_LONG_TIMEOUT})
    endif()
    gtest_discover_tests(${target} ${_suffix}
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 60
      TEST_FILTER "${ARG_RANDOMISED}"
      PROPERTIES ${ARG_PROPERTIES} LABELS randomised TIMEOUT ${_randomised_timeout})
    set(_apart "${ARG_RANDOMISED}")
  endif()
  if(ARG_LONG)
    if(NOT ARG_LONG_TIMEOUT)
      message(FATAL_ERROR "${target}: LONG needs LONG_TIMEOUT")
    endif()
    set(_long "${ARG_LONG}")
    if(_apart)
      set(_long "${ARG_LONG}-${_apart}")
    endif()
    gtest_discover_tests(${target} ${_suffix}
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 60
      TEST_FILTER "${_long}"
      PROPERTIES ${ARG_PROPERTIES} TIMEOUT ${ARG_LONG_TIMEOUT})
    if(_apart)
      set(_apart "${_apart}:${ARG_LONG}")
    else()
      set(_apart "${ARG_LONG}")
    endif()
  endif()
  set(_others "")
  if(_apart)
    set(_others TEST_FILTER "-${_apart}")
  endif()
  gtest_discover_tests(${target} ${_suffix}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    ${_others}
    PROPERTIES ${ARG_PROPERTIES} TIMEOUT ${ARG_TIMEOUT})
endfunction()

# vemparisto_area_tests(<name> [DEPS <targets>...] [LONG <filter> LONG_TIMEOUT <seconds>] [RANDOMISED <filter>])
#   One test executable per area: every .cpp in the calling folder, linked with the shared
#   test main (which also puts it on the offscreen platform). Each GoogleTest case becomes a CTest
#   test with 300 s, and those the GoogleTest filter LONG names (tests that wait, by design, as long
#   as the app itself may wait) LONG_TIMEOUT; those RANDOMISED names are labelled "randomised".
function(vemparisto_area_tests name)
  cmake_parse_arguments(ARG "" "LONG;LONG_TIMEOUT;RANDOMISED" "DEPS" ${ARGN})
  file(GLOB _sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  if(NOT _sources)
    return()
  endif()
  add_executable(${name}_tests ${_sources})
  target_link_libraries(${name}_tests PRIVATE vemparisto_testsupport ${ARG_DEPS})
  vemparisto_compile_setup(${name}_tests vemparisto_tests_pch)
  vemparisto_discover_tests(${name}_tests TIMEOUT 300 LONG "${ARG_LONG}" LONG_TIMEOUT "${ARG_LONG_TIMEOUT}"
    RANDOMISED "${ARG_RANDOMISED}" PROPERTIES ENVIRONMENT QT_QPA_PLATFORM=offscreen)
endfunction()

# Registers an area's tests again under each of the time zones named, as "<test> [TZ=<zone>]",
# for a set whose days, weeks or clock changes depend on the local zone.
function(vemparisto_area_tests_in_zones name)
  if(NOT TARGET ${name}_tests)
    return()
  endif()
  foreach(_zone ${ARGN})
    vemparisto_discover_tests(${name}_tests TIMEOUT 300 SUFFIX " [TZ=${_zone}]" PROPERTIES ENVIRONMENT TZ=${_zone})
  endforeach()
endfunction()
