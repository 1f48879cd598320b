# What `cmake --install` puts where, and the packages scripts/package builds from it with CPack:
# a Debian package on Linux, a zip for Windows.
include(GNUInstallDirs)

if(WIN32)
  # One folder: the program beside its sample settings, the Task Scheduler task, the alert rules
  # and the README.
  install(TARGETS dailyfill RUNTIME DESTINATION .)
  install(FILES deploy/dailyfill.ini deploy/dailyfill-task.xml deploy/dailyfill-alerts.yml README.md DESTINATION .)
else()
  install(TARGETS dailyfill RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
  install(FILES deploy/dailyfill.ini deploy/dailyfill-alerts.yml DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
  # The service names the program where this install puts it: the prefix is known only when the
  # install runs (`cmake --install --prefix`, or CPack's /usr).
  set(service_file ${CMAKE_CURRENT_BINARY_DIR}/deploy/dailyfill.service)
  install(CODE "
    set(DAILYFILL_BIN_DIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
    set(DAILYFILL_DOC_DIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DOCDIR}\")
    configure_file(\"${CMAKE_CURRENT_SOURCE_DIR}/deploy/dailyfill.service.in\" \"${service_file}\" @ONLY)
  ")
  # systemd looks for units under /usr/lib and /usr/local/lib alike, never under a multiarch folder.
  install(FILES ${service_file} deploy/dailyfill.timer DESTINATION lib/systemd/system)
endif()

set(CPACK_PACKAGE_NAME dailyfill)
set(CPACK_PACKAGE_VENDOR "dailyfill")
set(CPACK_PACKAGE_CONTACT "dailyfill maintainers <dailyfill@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "daily job of an outbound calling operation: tops up the call list and hands it to the dialer station")
set(CPACK_STRIP_FILES ON)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME dailyfill-${PROJECT_VERSION}-win64)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION misc)
  # The shared libraries the program links (SQLite, unixODBC, fmt), found by dpkg-shlibdeps.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # The ODBC drivers are the site's choice: Oracle's comes from Oracle, these from Debian.
  set(CPACK_DEBIAN_PACKAGE_SUGGESTS "unixodbc, odbc-postgresql, libsqliteodbc")
endif()
include(CPack)
