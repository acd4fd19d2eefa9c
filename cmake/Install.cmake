# SPDX-FileCopyrightText: The Vemparisto developers
# SPDX-License-Identifier: GPL-3.0-or-later
# What `cmake --install` puts where: the program, its desktop entry, icon and AppStream metainfo
# in the standard places, and the word-vector file where the program looks for an installed copy
# (share/vemparisto). Screens, fonts of the tutor's pages and the other assets are compiled in.
# With the shared core (dev and sanitizer presets) the library goes to a private folder under the
# library folder, and the program finds it there through its RPATH wherever the prefix is.
include(GNUInstallDirs)

set(VEMPARISTO_APP_ID com.vemparisto.Vemparisto)
set(_private_libdir ${CMAKE_INSTALL_LIBDIR}/vemparisto)

install(TARGETS vemparisto RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(VEMPARISTO_SHARED_CORE)
  file(RELATIVE_PATH _bin_to_lib /${CMAKE_INSTALL_BINDIR} /${_private_libdir})
  set_target_properties(vemparisto PROPERTIES INSTALL_RPATH "$ORIGIN/${_bin_to_lib}")
  install(TARGETS vemparisto_core LIBRARY DESTINATION ${_private_libdir})
endif()

install(FILES ${PROJECT_SOURCE_DIR}/data/${VEMPARISTO_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/data/${VEMPARISTO_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${PROJECT_SOURCE_DIR}/data/${VEMPARISTO_APP_ID}.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

# Made by scripts/setup.sh; without it the app starts but finds no related course material. Whether
# it is there is decided when installing, not when configuring: a tree configured before the set-up
# made the file installs it all the same, and an install without it fails and says why.
set(VEMPARISTO_WORD_VECTORS ${PROJECT_SOURCE_DIR}/assets/generated/embeddings-glove100-pca64.bin
    CACHE FILEPATH "The converted word-vector file that the install puts in share/vemparisto")
install(CODE "if(NOT EXISTS \"${VEMPARISTO_WORD_VECTORS}\")
  message(FATAL_ERROR \"The word vectors are missing (${VEMPARISTO_WORD_VECTORS}): run scripts/setup.sh, which makes them, then install again.\")
endif()" COMPONENT word-vectors)
install(FILES ${VEMPARISTO_WORD_VECTORS} DESTINATION ${CMAKE_INSTALL_DATADIR}/vemparisto
        RENAME embeddings-glove100-pca64.bin COMPONENT word-vectors)
