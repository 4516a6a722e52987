# SPDX-License-Identifier: MIT
# Installing the game for a desktop under any prefix (/usr, /usr/local, ~/.local), and
# the same files as a Debian package under /usr (cpack -G DEB in the build folder).
# The world board installs beside it as a component of its own, and packs into a
# package of its own, nimbo-board, so that a player's game pulls in none of the board's
# libraries (SQLite, PostgreSQL's, HTTP) and a board's machine needs no SDL.
include(GNUInstallDirs)
set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME game)

set(NIMBO_SCREENSHOT_URL "https://nimbo.invalid/screenshots" CACHE STRING
    "Where the AppStream metadata says the screenshots can be fetched")
set(NIMBO_ICON_SIZES 16 24 32 48 64 128 256)
set(NIMBO_GAME_DIR ${CMAKE_INSTALL_LIBEXECDIR}/pluck-the-nimbo)
set(NIMBO_SHIPPED_DIR ${CMAKE_INSTALL_DATADIR}/pluck-the-nimbo)

# The launcher finds the game and the shipped lists from its own folder, so that an
# installation works wherever its prefix is.
file(RELATIVE_PATH game_from_launcher ${CMAKE_INSTALL_FULL_BINDIR}
     ${CMAKE_INSTALL_FULL_LIBEXECDIR}/pluck-the-nimbo/nimbo)
file(RELATIVE_PATH shipped_from_launcher ${CMAKE_INSTALL_FULL_BINDIR}
     ${CMAKE_INSTALL_FULL_DATADIR}/pluck-the-nimbo)
target_compile_definitions(pluck-the-nimbo PRIVATE NIMBO_GAME_FROM_LAUNCHER="${game_from_launcher}"
                                                   NIMBO_SHIPPED_FROM_LAUNCHER="${shipped_from_launcher}")

set(desktop_dir ${CMAKE_BINARY_DIR}/desktop)
configure_file(assets/pluck-the-nimbo.desktop.in ${desktop_dir}/${NIMBO_APP_ID}.desktop @ONLY)
configure_file(assets/pluck-the-nimbo.metainfo.xml.in ${desktop_dir}/${NIMBO_APP_ID}.metainfo.xml @ONLY)
configure_file(assets/pluck-the-nimbo.6 ${desktop_dir}/pluck-the-nimbo.6 @ONLY)
configure_file(assets/nimbo-board.1 ${desktop_dir}/nimbo-board.1 @ONLY)
configure_file(assets/changelog.in ${desktop_dir}/changelog @ONLY)
# Debian keeps games in games/; there the name leads to the launcher in bin/.
file(CREATE_LINK ../${CMAKE_INSTALL_BINDIR}/pluck-the-nimbo ${desktop_dir}/pluck-the-nimbo SYMBOLIC)

# The icons are drawn from the game's own sprites by a tool of ours at build time.
set(icon_files)
foreach(size ${NIMBO_ICON_SIZES})
  list(APPEND icon_files ${desktop_dir}/icons/${size}x${size}.png)
endforeach()
add_custom_command(OUTPUT ${icon_files}
                   COMMAND ${CMAKE_COMMAND} -E make_directory ${desktop_dir}/icons
                   COMMAND make-icons ${desktop_dir}/icons ${NIMBO_ICON_SIZES}
                   DEPENDS make-icons
                   COMMENT "Drawing the icons")
foreach(text pluck-the-nimbo.6 nimbo-board.1 changelog)
  add_custom_command(OUTPUT ${desktop_dir}/${text}.gz
                     COMMAND gzip -9 -n -f -k ${desktop_dir}/${text}
                     DEPENDS ${desktop_dir}/${text}
                     COMMENT "Compressing ${text}")
endforeach()
add_custom_target(nimbo_desktop_files ALL
                  DEPENDS ${icon_files} ${desktop_dir}/pluck-the-nimbo.6.gz ${desktop_dir}/nimbo-board.1.gz
                          ${desktop_dir}/changelog.gz)

install(TARGETS nimbo RUNTIME DESTINATION ${NIMBO_GAME_DIR})
install(TARGETS pluck-the-nimbo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${desktop_dir}/pluck-the-nimbo DESTINATION games)
file(GLOB shipped_lists assets/highsc*.dat)
install(FILES ${shipped_lists} DESTINATION ${NIMBO_SHIPPED_DIR})
install(FILES ${desktop_dir}/${NIMBO_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${desktop_dir}/${NIMBO_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
foreach(size ${NIMBO_ICON_SIZES})
  install(FILES ${desktop_dir}/icons/${size}x${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME ${NIMBO_APP_ID}.png)
endforeach()
install(FILES ${desktop_dir}/pluck-the-nimbo.6.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
install(FILES assets/copyright ${desktop_dir}/changelog.gz DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/pluck-the-nimbo)

# The board is a program that anyone may run, with no root: among the programs in bin/.
install(TARGETS nimbo-board RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT board)
install(FILES ${desktop_dir}/nimbo-board.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT board)
install(FILES assets/copyright ${desktop_dir}/changelog.gz DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/nimbo-board
        COMPONENT board)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME pluck-the-nimbo)
set(CPACK_PACKAGE_VENDOR "The Pluck the Nimbo developers")
set(CPACK_PACKAGE_CONTACT "The Pluck the Nimbo developers <dev@nimbo.invalid>")
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL game board)
set(CPACK_DEBIAN_GAME_PACKAGE_NAME pluck-the-nimbo)
set(CPACK_DEBIAN_BOARD_PACKAGE_NAME nimbo-board)
# Each package's first line is its summary (no CPACK_PACKAGE_DESCRIPTION_SUMMARY, which
# CPack would put in front of both).
set(CPACK_DEBIAN_GAME_DESCRIPTION
    "catch the wandering runner in a walled field
A small single-player arcade game on a 320 x 200 screen with 256 colours.
You steer a yellow cross with the arrow keys across a walled field to catch
a red ring that wanders at random. The time to the catch is ranked in a list
of the ten best times for each of the five fields.")
set(CPACK_DEBIAN_BOARD_DESCRIPTION
    "world board of Pluck the Nimbo's daily runner
A server that ranks the daily games of Pluck the Nimbo that players send it.
It believes a time only after it has played the game's record again with the
game's own code. It keeps the runs in SQLite or PostgreSQL and serves a JSON
API, the board's page and, if asked, the game's web page.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
# A server of the network, which a player's machine need not have.
set(CPACK_DEBIAN_BOARD_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# dpkg-shlibdeps finds libsdl2-2.0-0, the board's libraries and the C and C++ runtimes from
# what the programs link.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
