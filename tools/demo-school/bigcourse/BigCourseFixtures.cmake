# SPDX-FileCopyrightText: The Vemparisto developers
# SPDX-License-Identifier: GPL-3.0-or-later
# The big course's documents: the committed fixtures of the ingestion tests (and PDFs joined from
# them) are compiled into the demo school by a small build-time tool.
add_executable(demo-school-embed-fixtures ${CMAKE_CURRENT_LIST_DIR}/EmbedFixtures.cpp)
target_link_libraries(demo-school-embed-fixtures PRIVATE PkgConfig::QPDF)

set(_fixtures_dir ${PROJECT_SOURCE_DIR}/tests/Ingestion/fixtures)
set(_embedded ${CMAKE_CURRENT_BINARY_DIR}/EmbeddedFixtures.cpp)
add_custom_command(
  OUTPUT ${_embedded}
  COMMAND demo-school-embed-fixtures ${_fixtures_dir} ${_embedded}
  DEPENDS demo-school-embed-fixtures
          ${_fixtures_dir}/eigenvalues.pdf ${_fixtures_dir}/scanned.pdf ${_fixtures_dir}/lecture.pdf
          ${_fixtures_dir}/ligatures.pdf ${_fixtures_dir}/lecture.docx ${_fixtures_dir}/lecture-streamed.docx
          ${_fixtures_dir}/thermodynamics.pptx
  COMMENT "Embedding the big course's document fixtures"
  VERBATIM)
target_sources(vemparisto_demoschool PRIVATE ${_embedded} ${CMAKE_CURRENT_LIST_DIR}/EmbeddedFixtures.h
               ${CMAKE_CURRENT_LIST_DIR}/EmbeddedFixtureLookup.cpp)
