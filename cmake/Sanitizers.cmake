# SPDX-FileCopyrightText: The Vemparisto developers
# SPDX-License-Identifier: GPL-3.0-or-later
# VEMPARISTO_SANITIZE instruments every target of the tree (set by the asan and tsan presets):
#   address  AddressSanitizer + UndefinedBehaviorSanitizer; undefined behaviour aborts the test
#            instead of printing a line that nobody reads
#   thread   ThreadSanitizer
# scripts/check-sanitizers.sh builds and runs the suite under both.
set(VEMPARISTO_SANITIZE "" CACHE STRING "Sanitizers to build with: empty, address (ASan + UBSan) or thread")
set_property(CACHE VEMPARISTO_SANITIZE PROPERTY STRINGS "" address thread)

if(VEMPARISTO_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
elseif(VEMPARISTO_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT VEMPARISTO_SANITIZE STREQUAL "")
  message(FATAL_ERROR "VEMPARISTO_SANITIZE must be empty, address or thread, not '${VEMPARISTO_SANITIZE}'")
endif()
