# Where an install puts washterm, and its Debian package (CPack's DEB generator), built by
# ./wash package with the prefix /usr.
if(NOT TARGET washterm OR NOT TARGET washsim)
  return()
endif()

set(WASHTERM_PACKAGE_MAINTAINER "washterm developers <washterm@example.com>"
    CACHE STRING "Maintainer field of the Debian package")

set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(pkgSource ${CMAKE_CURRENT_LIST_DIR})
set(pkgBinary ${CMAKE_BINARY_DIR}/packaging)
set(docDir ${CMAKE_INSTALL_DATADIR}/doc/washterm)

install(TARGETS washterm RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The simulator is a tool of the demo and of support, not a command of the operator: off the PATH.
install(TARGETS washsim RUNTIME DESTINATION lib/washterm)
install(FILES ${pkgSource}/washterm.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
# Shipped where no session looks for it: starting at login is each user's choice (README).
install(FILES ${pkgSource}/washterm.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/washterm/autostart)
install(FILES ${pkgSource}/washterm.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${pkgSource}/com.example.washterm.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${pkgSource}/copyright DESTINATION ${docDir})

# Compressed without name and time stamp, so that the same source gives the same package. The
# owner's guide is installed beside the changelog, with the pictures it shows; the developers'
# README stays in the source.
set(gzipped)
foreach(pair "${pkgSource}/washterm.1:washterm.1.gz" "${pkgSource}/washsim.1:washsim.1.gz"
        "${pkgSource}/changelog:changelog.gz" "${PROJECT_SOURCE_DIR}/docs/owner-guide.md:owner-guide.md.gz")
  string(REPLACE ":" ";" pair "${pair}")
  list(GET pair 0 from)
  list(GET pair 1 to)
  add_custom_command(OUTPUT ${pkgBinary}/${to}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${pkgBinary}
    COMMAND sh -c "gzip -9 -n -c \"$1\" > \"$2\"" sh ${from} ${pkgBinary}/${to}
    DEPENDS ${from}
    VERBATIM)
  list(APPEND gzipped ${pkgBinary}/${to})
endforeach()
add_custom_target(washterm_docs ALL DEPENDS ${gzipped})
install(FILES ${pkgBinary}/washterm.1.gz ${pkgBinary}/washsim.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${pkgBinary}/changelog.gz ${pkgBinary}/owner-guide.md.gz DESTINATION ${docDir})
install(FILES ${PROJECT_SOURCE_DIR}/docs/owner-certificate.png ${PROJECT_SOURCE_DIR}/docs/owner-certificate-150.png
              ${PROJECT_SOURCE_DIR}/docs/owner-certificate-trusted.png
              ${PROJECT_SOURCE_DIR}/docs/owner-certificate-expired.png ${PROJECT_SOURCE_DIR}/docs/owner-key.png
              ${PROJECT_SOURCE_DIR}/docs/owner-key-150.png ${PROJECT_SOURCE_DIR}/docs/owner-host-key.png
              ${PROJECT_SOURCE_DIR}/docs/owner-host-key-150.png ${PROJECT_SOURCE_DIR}/docs/window.png
        DESTINATION ${docDir})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME washterm)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "washterm developers")
set(CPACK_PACKAGE_CONTACT "${WASHTERM_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "car wash terminal: wash post counters and status pages")
set(CPACK_PACKAGE_DESCRIPTION [[
washterm is the operator's terminal of a car wash with six wash posts. It
talks to the wash controller over a serial port, shows how many cars each
post has served and for how many minutes, sets the controller's clock,
counters and timers, keeps a daily report and statistics, and publishes
three HTML status pages to the owner's web server over FTP.

The package also holds washsim, a simulator of the wash controller on a
pseudo-terminal, for trying the terminal out without a controller.]])
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Dependencies come from the binaries (dpkg-shlibdeps), and besides them only what the binaries load
# at run time, which dpkg-shlibdeps cannot see: Qt's platform plugins, without which the window cannot
# open on an install without recommended packages, and Qt's translations, which make Qt's own dialogs
# and buttons speak Russian. The layout is designed around the Liberation fonts.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, qt6-translations-l10n")
# ssh-keygen makes the SFTP key of the settings window ("Создать ключ").
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-liberation2, openssh-client")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The version stands in three places besides project(): refuse a package where they disagree.
set(CPACK_WASHTERM_PACKAGING_DIR ${pkgSource})
set(CPACK_PRE_BUILD_SCRIPTS ${pkgSource}/check_versions.cmake)
include(CPack)
