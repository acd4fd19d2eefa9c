# SPDX-FileCopyrightText: The Vemparisto developers
# SPDX-License-Identifier: GPL-3.0-or-later
# vemparisto_web_tests(<name> DEPS <targets>... [COST <n>] [LONG <filter> LONG_TIMEOUT <seconds>])
#   A test executable for screens with a web view: every .cpp in the calling folder plus the shared
#   web-test support (its own main sets up the web engine before the application object). The web
#   engine needs a display, so the test script runs ctest inside xvfb-run. COST (default 10) tells
#   ctest to start these slow tests before the quick ones, so a run of a fresh build, which has no
#   timings of its own yet, does not end waiting on one long walk. The label "web" gives the tests
#   the web engine's own sanitizer options in the sanitizer run. Each test has 300 s, and those the
#   GoogleTest filter LONG names (long walks through many screens) LONG_TIMEOUT.
set(VEMPARISTO_WEB_SUPPORT_DIR ${CMAKE_CURRENT_LIST_DIR})
function(vemparisto_web_tests name)
  cmake_parse_arguments(ARG "" "COST;LONG;LONG_TIMEOUT" "DEPS" ${ARGN})
  if(NOT ARG_COST)
    set(ARG_COST 10)
  endif()
  file(GLOB _sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  file(GLOB _support CONFIGURE_DEPENDS ${VEMPARISTO_WEB_SUPPORT_DIR}/*.cpp ${VEMPARISTO_WEB_SUPPORT_DIR}/*.h)
  add_executable(${name} ${_sources} ${_support} ${PROJECT_SOURCE_DIR}/tests/support/TestEnvironment.cpp
    ${PROJECT_SOURCE_DIR}/tests/support/TestProgramFolders.cpp ${PROJECT_SOURCE_DIR}/tests/support/FolderRemoval.cpp)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/src
                             ${VEMPARISTO_WEB_SUPPORT_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS}
    vemparisto_canvasauthplugin vemparisto_uiplugin
    Qt6::Quick Qt6::Qml Qt6::QuickControls2 Qt6::WebEngineQuick Qt6::Test
    GTest::gtest GTest::gmock QCoro6::Core PkgConfig::XCB)
  vemparisto_compile_setup(${name} vemparisto_tests_pch)
  vemparisto_discover_tests(${name} TIMEOUT 300 LONG "${ARG_LONG}" LONG_TIMEOUT "${ARG_LONG_TIMEOUT}"
    PROPERTIES ENVIRONMENT QTWEBENGINE_DISABLE_SANDBOX=1 COST ${ARG_COST} LABELS web)
endfunction()
