# The Debian package a Linux desktop user installs: the program, its desktop entry and its icons
# in the hicolor theme. `cpack -G DEB` in the build folder makes it.
include(GNUInstallDirs)

set(PELTOVARINE_IDENTIFIER app.peltovarine.desktop)
set(PELTOVARINE_ICONS ${CMAKE_SOURCE_DIR}/icons)

install(TARGETS peltovarine-desktop RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_CURRENT_LIST_DIR}/${PELTOVARINE_IDENTIFIER}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
# The theme looks icons up by size folder and the entry's Icon name.
foreach(icon IN ITEMS "32x32.png:32" "64x64.png:64" "128x128.png:128" "128x128@2x.png:256"
                      "icon.png:512")
  string(REPLACE ":" ";" icon "${icon}")
  list(GET icon 0 file)
  list(GET icon 1 size)
  install(FILES ${PELTOVARINE_ICONS}/${file}
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME ${PELTOVARINE_IDENTIFIER}.png)
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME pelto-varine-desktop)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR brisquell)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "PeltoVarine desktop shell")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER brisquell)
# dpkg-shlibdeps turns the program's shared libraries (WebKitGTK, GTK, ...) into Depends.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libcurl is opened at run time, so dpkg-shlibdeps cannot see it; 7.85 brought
# CURLOPT_PROTOCOLS_STR.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libcurl4 (>= 7.85.0)")
include(CPack)

if(PELTOVARINE_TESTS)
  # Packs the built program, so it runs after the build, not under the sanitizer run's unit label.
  add_test(NAME linux_package
           COMMAND ${CMAKE_SOURCE_DIR}/tests/packaging/package_test.sh ${CMAKE_BINARY_DIR})
  set_tests_properties(linux_package PROPERTIES LABELS package TIMEOUT 90)
endif()
