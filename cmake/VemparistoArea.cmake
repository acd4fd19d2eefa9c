# SPDX-FileCopyrightText: The Vemparisto developers
# SPDX-License-Identifier: GPL-3.0-or-later
# Helpers shared by the areas' CMakeLists.
#
# vemparisto_area(<name> [QML_URI <uri>] [EXCLUDE <files>...] [DEPS <targets>...])
#   Builds every .cpp/.h below the calling folder into the static library vemparisto_<name>.
#   Files are picked up by glob, so adding a file needs no edit here.
#   With QML_URI the library is also that QML module: the .qml files beside the C++ are its
#   screens and QML_ELEMENT classes in it are registered. The app and the screen tests link the
#   static plugin vemparisto_<name>plugin and import it with Q_IMPORT_QML_PLUGIN.
function(vemparisto_area name)
  cmake_parse_arguments(ARG "" "QML_URI" "DEPS;EXCLUDE" ${ARGN})
  file(GLOB_RECURSE _sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  foreach(_excluded IN LISTS ARG_EXCLUDE)
    list(REMOVE_ITEM _sources ${CMAKE_CURRENT_SOURCE_DIR}/${_excluded})
  endforeach()
  if(NOT _sources)
    set(_sources ${PROJECT_SOURCE_DIR}/cmake/empty.cpp)
  endif()
  add_library(vemparisto_${name} STATIC ${_sources})
  target_include_directories(vemparisto_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(vemparisto_${name} PUBLIC ${ARG_DEPS})
  # The moc step re-runs only when files it already knows change, so it would miss a header added
  # since the last build. When the globbed list changes, drop its stamp so it runs again.
  set(_list_stamp ${CMAKE_CURRENT_BINARY_DIR}/sources.list)
  set(_previous "")
  if(EXISTS ${_list_stamp})
    file(READ ${_list_stamp} _previous)
  endif()
  if(NOT _previous STREQUAL "${_sources}")
    file(WRITE ${_list_stamp} "${_sources}")
    file(REMOVE ${CMAKE_CURRENT_BINARY_DIR}/vemparisto_${name}_autogen/timestamp)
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
    target_include_directories(vemparisto_${name} PRIVATE ${_header_dirs})
    file(GLOB _qml RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.qml)
    string(REPLACE "." "/" _module_path ${ARG_QML_URI})
    qt_add_qml_module(vemparisto_${name}
      URI ${ARG_QML_URI}
      VERSION 1.0
      RESOURCE_PREFIX /qt/qml
      OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/qml/${_module_path}
      QML_FILES ${_qml})
    target_link_libraries(vemparisto_${name} PUBLIC Qt6::Qml Qt6::Quick)
  endif()
endfunction()

# vemparisto_area_tests(<name> [QML] [DEPS <targets>...])
#   One test executable per area: every .cpp in the calling folder, linked with the shared
#   test main. Each GoogleTest case becomes a CTest test.
function(vemparisto_area_tests name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB _sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  if(NOT _sources)
    return()
  endif()
  add_executable(${name}_tests ${_sources})
  target_link_libraries(${name}_tests PRIVATE vemparisto_testsupport ${ARG_DEPS})
  gtest_discover_tests(${name}_tests
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QTWEBENGINE_DISABLE_SANDBOX=1" TIMEOUT 300)
endfunction()
