# What `cmake --install` puts where, and the packages scripts/package builds from it with CPack:
# a Debian package on Linux, a zip for Windows.
include(GNUInstallDirs)

if(WIN32)
  # One folder, the zip's top level: the program beside its sample settings, the Task Scheduler
  # task, the alert rules and the README.
  install(TARGETS dailyfill RUNTIME DESTINATION .)
  install(FILES deploy/dailyfill.ini deploy/dailyfill-task.xml deploy/dailyfill-alerts.yml README.md DESTINATION .)
else()
  install(TARGETS dailyfill RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # The packaged build carries no compiler identification (.comment), as Debian's packages do not.
  install(CODE "
    execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
                    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/dailyfill\"
                    RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR \"objcopy could not remove .comment from the installed program\")
    endif()
  ")
  install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
  # The manual pages, compressed as dpkg's tools do (no name, no time stamp: the build stays
  # reproducible).
  set(man_dir ${CMAKE_CURRENT_BINARY_DIR}/man)
  add_custom_command(OUTPUT ${man_dir}/dailyfill.1.gz ${man_dir}/dailyfill.ini.5.gz
                     COMMAND ${CMAKE_COMMAND} -E make_directory ${man_dir}
                     COMMAND dailyfill_manual_pages ${man_dir}
                     COMMAND gzip -9nf ${man_dir}/dailyfill.1 ${man_dir}/dailyfill.ini.5
                     DEPENDS dailyfill_manual_pages VERBATIM)
  set(package_files ${man_dir}/dailyfill.1.gz ${man_dir}/dailyfill.ini.5.gz)
  install(FILES ${man_dir}/dailyfill.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${man_dir}/dailyfill.ini.5.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man5)
  install(FILES deploy/dailyfill.ini deploy/dailyfill-alerts.yml DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

  # The account and the folders, made by systemd-sysusers and systemd-tmpfiles (the package's
  # postinst runs them; both read /usr/lib and /usr/local/lib).
  install(FILES deploy/debian/dailyfill.sysusers DESTINATION lib/sysusers.d RENAME dailyfill.conf)
  install(FILES deploy/debian/dailyfill.tmpfiles DESTINATION lib/tmpfiles.d RENAME dailyfill.conf)

  # The settings file and the log rotation go to /etc for an install into /usr (the package's),
  # else to etc/ under the prefix. The units name the settings file; the program, where the
  # install put it. An install never replaces settings already there: they hold the site's
  # connections and passwords.
  #
  # Two pairs of units from the same files: dailyfill.service and .timer run the campaign of
  # dailyfill.ini in /var/lib/dailyfill; the templates dailyfill@NAME.service and .timer run one
  # of several campaigns on the host, each with NAME.ini and /var/lib/dailyfill/NAME.
  set(unit_dir ${CMAKE_CURRENT_BINARY_DIR}/deploy)
  install(CODE "
    if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
      set(sysconf_dir /etc)
    else()
      set(sysconf_dir \"\${CMAKE_INSTALL_PREFIX}/etc\")
    endif()
    set(DAILYFILL_BIN_DIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
    set(DAILYFILL_DOC_DIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DOCDIR}\")
    foreach(instance IN ITEMS plain template)
      if(instance STREQUAL plain)
        set(DAILYFILL_UNIT_NAME dailyfill.service)
        set(DAILYFILL_TIMER_NAME dailyfill.timer)
        set(DAILYFILL_SETTINGS_FILE \"\${sysconf_dir}/dailyfill/dailyfill.ini\")
        set(DAILYFILL_STATE_DIRECTORY dailyfill)
        set(DAILYFILL_UNIT_COMMENT \"The daily run of dailyfill, started by dailyfill.timer.\")
        set(DAILYFILL_UNIT_DESCRIPTION \"dailyfill: top up the call list and hand it to the dialer station\")
        set(DAILYFILL_TIMER_DESCRIPTION \"dailyfill every day\")
        set(unit_base dailyfill)
      else()
        set(DAILYFILL_UNIT_NAME dailyfill@NAME.service)
        set(DAILYFILL_TIMER_NAME dailyfill@NAME.timer)
        set(DAILYFILL_SETTINGS_FILE \"\${sysconf_dir}/dailyfill/%i.ini\")
        set(DAILYFILL_STATE_DIRECTORY dailyfill/%i)
        set(DAILYFILL_UNIT_COMMENT \"The daily run of one campaign of several on this host (dailyfill@NAME.service, started by dailyfill@NAME.timer): its settings NAME.ini, its working folder of its own.\")
        set(DAILYFILL_UNIT_DESCRIPTION \"dailyfill of campaign %i: top up the call list and hand it to the dialer station\")
        set(DAILYFILL_TIMER_DESCRIPTION \"dailyfill of campaign %i every day\")
        set(unit_base dailyfill@)
      endif()
      set(DAILYFILL_SERVICE_NAME \"\${DAILYFILL_UNIT_NAME}\")
      configure_file(\"${CMAKE_CURRENT_SOURCE_DIR}/deploy/dailyfill.service.in\" \"${unit_dir}/\${unit_base}.service\" @ONLY)
      configure_file(\"${CMAKE_CURRENT_SOURCE_DIR}/deploy/dailyfill.timer.in\" \"${unit_dir}/\${unit_base}.timer\" @ONLY)
    endforeach()
    set(DAILYFILL_SETTINGS_FILE \"\${sysconf_dir}/dailyfill/dailyfill.ini\")
    if(EXISTS \"\$ENV{DESTDIR}\${DAILYFILL_SETTINGS_FILE}\")
      message(STATUS \"Keeping: \$ENV{DESTDIR}\${DAILYFILL_SETTINGS_FILE}\")
    else()
      file(INSTALL \"${CMAKE_CURRENT_SOURCE_DIR}/deploy/debian/dailyfill.ini\"
           DESTINATION \"\${sysconf_dir}/dailyfill\")
    endif()
    file(INSTALL \"${CMAKE_CURRENT_SOURCE_DIR}/deploy/debian/dailyfill.logrotate\"
         DESTINATION \"\${sysconf_dir}/logrotate.d\" RENAME dailyfill)
  ")
  # systemd looks for units under /usr/lib and /usr/local/lib alike, never under a multiarch folder.
  install(FILES ${unit_dir}/dailyfill.service ${unit_dir}/dailyfill.timer ${unit_dir}/dailyfill@.service
                ${unit_dir}/dailyfill@.timer DESTINATION lib/systemd/system)
  # The tables' definitions, for creating a test campaign or a station's Inf.
  install(DIRECTORY schema/ DESTINATION ${CMAKE_INSTALL_DATADIR}/dailyfill/schema)
endif()

set(CPACK_PACKAGE_NAME dailyfill)
set(CPACK_PACKAGE_VENDOR "dailyfill")
# The address that bug reports about the package go to; a site that builds its own sets its own.
set(DAILYFILL_PACKAGE_MAINTAINER "dailyfill maintainers <dailyfill@example.org>"
    CACHE STRING "Maintainer field of the Debian package")
set(CPACK_PACKAGE_CONTACT "${DAILYFILL_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "daily top-up of a call list for a dialer station")
set(CPACK_PACKAGE_DESCRIPTION
    "dailyfill is the daily job of an outbound calling operation. Started once a day
by a systemd timer, it waits for the day's control mark in the campaign
database, tops up the call list with SQL inserts under the day's limits and a
persistent phase flag, and hands the whole list to the dialer station: into
its table Inf and a text file in its folder.
.
It reaches the databases through SQLite or ODBC (Oracle, PostgreSQL, MariaDB,
SQLite drivers). The package runs it as the system user dailyfill in
/var/lib/dailyfill with its settings in /etc/dailyfill/dailyfill.ini; the
timer is enabled by the operator once the settings are edited and
`dailyfill check` passes.")
set(CPACK_STRIP_FILES ON)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME dailyfill-${PROJECT_VERSION}-win64)
  # The files land in the folder the zip is unpacked into, not in a folder of the zip's name.
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
else()
  set(CPACK_GENERATOR DEB)
  # Installed under DESTDIR, so that the files under /etc go to the package, not to this machine.
  set(CPACK_SET_DESTDIR ON)
  set(CPACK_INSTALL_PREFIX /usr)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION misc)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # The shared libraries the program links (SQLite, unixODBC, fmt), found by dpkg-shlibdeps, and
  # the tools the maintainer scripts run.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS
      "systemd | systemd-standalone-sysusers, systemd | systemd-standalone-tmpfiles")
  # The ODBC drivers are the site's choice: Oracle's comes from Oracle, these from Debian.
  set(CPACK_DEBIAN_PACKAGE_SUGGESTS "unixodbc, odbc-postgresql, odbc-mariadb, libsqliteodbc, logrotate, acl")
  # The maintainer scripts and the conffiles, with the modes dpkg wants.
  set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
      ${CMAKE_CURRENT_SOURCE_DIR}/deploy/debian/conffiles
      ${CMAKE_CURRENT_SOURCE_DIR}/deploy/debian/postinst
      ${CMAKE_CURRENT_SOURCE_DIR}/deploy/debian/prerm
      ${CMAKE_CURRENT_SOURCE_DIR}/deploy/debian/postrm)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

  # The Debian changelog and the copyright file in the package's documentation folder, the
  # changelog compressed as dpkg's tools do (no name, no time stamp: the build stays reproducible).
  set(changelog ${CMAKE_CURRENT_BINARY_DIR}/deploy/changelog.gz)
  add_custom_command(OUTPUT ${changelog}
                     COMMAND gzip -9nc ${CMAKE_CURRENT_SOURCE_DIR}/deploy/debian/changelog > ${changelog}
                     DEPENDS deploy/debian/changelog VERBATIM)
  # What the installation holds besides the program (scripts/package builds both targets).
  add_custom_target(dailyfill_package_files ALL DEPENDS ${package_files} ${changelog})
  install(FILES ${changelog} deploy/debian/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
  install(FILES deploy/debian/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
          RENAME dailyfill)
endif()
include(CPack)
