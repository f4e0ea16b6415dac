# Install rules and CPack settings.
#   Linux:   cpack -G DEB   in the build folder gives morvane_<version>_<arch>.deb
#   Windows: cpack -G ZIP   in a mingw build folder gives morvane-<version>-win64.zip (or win32)
#
# The launcher reads its settings beside its executable, and /proc/self/exe
# resolves links, so on Linux the executable lives in its own folder under
# libexec, /usr/bin/morvane links to it, and that folder holds links to the
# deployment in /etc/morvane, where administrators keep configuration.

include(GNUInstallDirs)

set(MORVANE_PACKAGE_PREFIX "/usr" CACHE PATH "Linux packages: the prefix the .deb installs into")
set(MORVANE_DEPLOYMENT_DIR "/etc/morvane" CACHE PATH
    "Linux packages: the folder the launcher's morvane.ini and logon.tpl links point to")

if(WIN32)
  # One flat folder, as it is deployed: run morvane.exe from it as unpacked.
  if(TARGET morvane)
    install(TARGETS morvane RUNTIME DESTINATION .)
  endif()
  if(TARGET morvane_admin)
    install(TARGETS morvane_admin RUNTIME DESTINATION .)
  endif()
  # The sample template hands itself to it, where the package installs it.
  if(TARGET morvane_connect)
    install(TARGETS morvane_connect RUNTIME DESTINATION .)
  endif()
  install(FILES
    ${PROJECT_SOURCE_DIR}/examples/windows/morvane.ini
    ${PROJECT_SOURCE_DIR}/examples/windows/logon.tpl
    DESTINATION .)
  # The Windows administrator's guide as README.txt, with the reference and
  # the security page: plain text that Notepad, which opens no .md, shows
  # as it is (packaging/windows/guide-to-text.awk).
  set(morvane_guides admin-windows.md=README.txt reference.md=reference.txt security.md=security.txt)
  list(JOIN morvane_guides " " morvane_guide_names)
  set(morvane_guide_converter ${PROJECT_SOURCE_DIR}/packaging/windows/guide-to-text.awk)
  set(morvane_guide_texts)
  foreach(pair IN LISTS morvane_guides)
    string(REPLACE "=" ";" pair ${pair})
    list(GET pair 0 guide)
    list(GET pair 1 text)
    add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/guides/${text}
                       COMMAND sh -c "awk -v shipped=\"$1\" -f \"$2\" \"$3\" >\"$4\"" sh "${morvane_guide_names}"
                               ${morvane_guide_converter} ${PROJECT_SOURCE_DIR}/docs/${guide}
                               ${PROJECT_BINARY_DIR}/guides/${text}
                       DEPENDS ${morvane_guide_converter} ${PROJECT_SOURCE_DIR}/docs/${guide} VERBATIM)
    list(APPEND morvane_guide_texts ${PROJECT_BINARY_DIR}/guides/${text})
  endforeach()
  file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/guides)
  add_custom_target(morvane_guides ALL DEPENDS ${morvane_guide_texts})
  install(FILES ${morvane_guide_texts} DESTINATION .)
else()
  set(morvane_launcher_dir ${CMAKE_INSTALL_LIBEXECDIR}/morvane)
  # The desktop entry names the runner by its packaged path; a copy for the
  # build tree names the one built here (scripts/lib/desktop-data.sh).
  set(MORVANE_RUNNER_PATH ${MORVANE_PACKAGE_PREFIX}/${morvane_launcher_dir}/morvane-run-script)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/linux/morvane-logon-script.desktop.in
                 ${PROJECT_BINARY_DIR}/packaging-desktop/morvane-logon-script.desktop @ONLY)
  set(MORVANE_RUNNER_PATH ${PROJECT_BINARY_DIR}/runner/morvane-run-script)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/linux/morvane-logon-script.desktop.in
                 ${PROJECT_BINARY_DIR}/desktop-data/applications/morvane-logon-script.desktop @ONLY)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/linux/morvane-logon-script.xml
                 ${PROJECT_BINARY_DIR}/desktop-data/mime/packages/morvane-logon-script.xml COPYONLY)
  set(morvane_links ${PROJECT_BINARY_DIR}/packaging-links)
  file(MAKE_DIRECTORY ${morvane_links}/bin ${morvane_links}/launcher)
  file(RELATIVE_PATH morvane_bin_to_launcher /${CMAKE_INSTALL_BINDIR} /${morvane_launcher_dir}/morvane)
  file(CREATE_LINK ${morvane_bin_to_launcher} ${morvane_links}/bin/morvane SYMBOLIC)
  foreach(name morvane.ini logon.tpl)
    file(CREATE_LINK ${MORVANE_DEPLOYMENT_DIR}/${name} ${morvane_links}/launcher/${name} SYMBOLIC)
  endforeach()

  if(TARGET morvane)
    install(TARGETS morvane RUNTIME DESTINATION ${morvane_launcher_dir})
    if(TARGET morvane_gtk)
      install(TARGETS morvane_gtk morvane_open LIBRARY DESTINATION ${morvane_launcher_dir})
    endif()
    install(FILES ${morvane_links}/bin/morvane DESTINATION ${CMAKE_INSTALL_BINDIR})
    install(FILES ${morvane_links}/launcher/morvane.ini ${morvane_links}/launcher/logon.tpl
            DESTINATION ${morvane_launcher_dir})
    install(FILES ${PROJECT_SOURCE_DIR}/packaging/linux/morvane.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  endif()
  if(TARGET morvane_run_script)
    # "Open" on the logon script runs it: a file type of its own, matched by
    # the script's name, handed to the runner in a terminal. dpkg's triggers
    # of shared-mime-info and desktop-file-utils rebuild both databases.
    install(TARGETS morvane_run_script RUNTIME DESTINATION ${morvane_launcher_dir})
    install(FILES ${PROJECT_SOURCE_DIR}/packaging/linux/morvane-logon-script.xml
            DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages)
    install(FILES ${PROJECT_BINARY_DIR}/packaging-desktop/morvane-logon-script.desktop
            DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  endif()
  if(TARGET morvane_admin)
    install(TARGETS morvane_admin RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()

  set(morvane_doc_dir ${CMAKE_INSTALL_DATADIR}/doc/morvane)
  # The README and the guides a Linux administrator reads, in the layout of
  # the source, so the README's links to docs/ lead there.
  install(FILES ${PROJECT_SOURCE_DIR}/README.md
          DESTINATION ${morvane_doc_dir})
  install(FILES ${PROJECT_SOURCE_DIR}/docs/admin-linux.md ${PROJECT_SOURCE_DIR}/docs/reference.md
                ${PROJECT_SOURCE_DIR}/docs/security.md
          DESTINATION ${morvane_doc_dir}/docs)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/windows ${PROJECT_SOURCE_DIR}/examples/linux
          DESTINATION ${morvane_doc_dir}/examples PATTERN ".*" EXCLUDE)
endif()

# ---- Protected mode (Linux): the settings helper beside the launcher. The
# .deb's postinst creates the helper's group and makes the helper setgid to
# it; the settings file stays as the administrator left it.
if(NOT WIN32 AND TARGET morvane_settings_helper)
  set(morvane_packaged_helper ${MORVANE_PACKAGE_PREFIX}/${morvane_launcher_dir}/morvane-settings-helper)
  if(NOT MORVANE_SETTINGS_HELPER STREQUAL morvane_packaged_helper)
    message(WARNING "MORVANE_SETTINGS_HELPER is ${MORVANE_SETTINGS_HELPER}, but the package installs the helper "
                    "as ${morvane_packaged_helper}: the packaged launcher won't find it")
  endif()
  if(NOT MORVANE_PROTECTED_SETTINGS STREQUAL "${MORVANE_DEPLOYMENT_DIR}/morvane.ini")
    message(WARNING "MORVANE_PROTECTED_SETTINGS is ${MORVANE_PROTECTED_SETTINGS}, but the packaged launcher "
                    "reads ${MORVANE_DEPLOYMENT_DIR}/morvane.ini: the helper won't answer for it")
  endif()
  install(TARGETS morvane_settings_helper RUNTIME DESTINATION ${morvane_launcher_dir})
  # The postinst asks morvane-admin whether an existing group may be the helper's.
  if(NOT TARGET morvane_admin)
    message(FATAL_ERROR "the package's postinst runs morvane-admin check-group, which this build doesn't make")
  endif()
  set(MORVANE_ADMIN ${MORVANE_PACKAGE_PREFIX}/${CMAKE_INSTALL_BINDIR}/morvane-admin)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/linux/postinst.in ${PROJECT_BINARY_DIR}/packaging-control/postinst
                 @ONLY)
  list(APPEND CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_BINARY_DIR}/packaging-control/postinst)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
endif()

# ---- The connect helper (Linux): root's through a sudo rule the site adds
# (examples/linux/sudoers); the package enables nothing by itself.
if(NOT WIN32 AND TARGET morvane_connect)
  if(NOT MORVANE_CONNECT_PATH STREQUAL "${MORVANE_PACKAGE_PREFIX}/${morvane_launcher_dir}/morvane-connect")
    message(WARNING "MORVANE_CONNECT_PATH is ${MORVANE_CONNECT_PATH}, but the package installs the helper in "
                    "${MORVANE_PACKAGE_PREFIX}/${morvane_launcher_dir}: the sample template and sudo rule name it")
  endif()
  install(TARGETS morvane_connect RUNTIME DESTINATION ${morvane_launcher_dir})
endif()

# ---- What Debian expects of every package (Linux): manual pages for the
# programs, a changelog and a copyright file, compressed as dh_installman and
# dh_installchangelogs compress them. morvane-admin's page is its own help,
# the others are written in the same layout (packaging/linux/man/).
if(NOT WIN32)
  set(morvane_changelog ${PROJECT_SOURCE_DIR}/packaging/linux/changelog)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${morvane_changelog})
  file(STRINGS ${morvane_changelog} morvane_changelog_lines)
  list(GET morvane_changelog_lines 0 morvane_changelog_top)
  if(NOT morvane_changelog_top MATCHES "^morvane \\(${PROJECT_VERSION}\\) ")
    message(FATAL_ERROR "packaging/linux/changelog's newest entry is not for version ${PROJECT_VERSION}: add one, "
                        "saying what changed for the administrators who install the package")
  endif()
  # The pages' date is that of the release, so they are the same in every build.
  list(FILTER morvane_changelog_lines INCLUDE REGEX "^ -- ")
  list(GET morvane_changelog_lines 0 morvane_release_line)
  string(REGEX MATCH "[0-9]+ [A-Z][a-z][a-z] [0-9][0-9][0-9][0-9]" morvane_release_date "${morvane_release_line}")

  set(morvane_man ${PROJECT_BINARY_DIR}/man)
  set(morvane_man_tool ${PROJECT_SOURCE_DIR}/packaging/linux/man/man-page.sh
                       ${PROJECT_SOURCE_DIR}/packaging/linux/man/help-to-roff.awk)
  set(MORVANE_LAUNCHER_DIR ${MORVANE_PACKAGE_PREFIX}/${morvane_launcher_dir})
  set(morvane_docs ${morvane_man}/changelog.gz)
  add_custom_command(OUTPUT ${morvane_man}/changelog.gz
                     COMMAND sh -c "gzip -9nc \"$1\" >\"$2\"" sh ${morvane_changelog} ${morvane_man}/changelog.gz
                     DEPENDS ${morvane_changelog} VERBATIM)
  install(FILES ${morvane_man}/changelog.gz ${PROJECT_SOURCE_DIR}/packaging/linux/copyright
          DESTINATION ${morvane_doc_dir})
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/linux/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
          RENAME morvane)
  # morvane_page NAME SECTION TARGET: NAME's page, when TARGET is built.
  function(morvane_page name section target)
    if(NOT TARGET ${target})
      return()
    endif()
    set(page ${morvane_man}/${name}.${section}.gz)
    if(name STREQUAL morvane-admin)
      set(source --help $<TARGET_FILE:${target}>)
      set(depends ${target})
    else()
      configure_file(${PROJECT_SOURCE_DIR}/packaging/linux/man/${name}.${section}.in ${morvane_man}/${name}.${section}.txt
                     @ONLY)
      set(source ${morvane_man}/${name}.${section}.txt)
      set(depends ${source})
    endif()
    add_custom_command(OUTPUT ${page}
                       COMMAND bash ${PROJECT_SOURCE_DIR}/packaging/linux/man/man-page.sh ${page} ${name} ${section}
                               ${PROJECT_VERSION} ${morvane_release_date} ${source}
                       DEPENDS ${depends} ${morvane_man_tool} VERBATIM)
    install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
    set(morvane_docs ${morvane_docs} ${page} PARENT_SCOPE)
  endfunction()
  morvane_page(morvane 1 morvane)
  morvane_page(morvane-admin 8 morvane_admin)
  morvane_page(morvane-settings-helper 8 morvane_settings_helper)
  morvane_page(morvane-connect 8 morvane_connect)
  add_custom_target(morvane_package_docs ALL DEPENDS ${morvane_docs})

  # dh_strip's work beyond what CPack's strip does: no compiler's note in
  # the programs (.comment, .note).
  set(CPACK_MORVANE_STRIP ${CMAKE_STRIP})
  set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/packaging/linux/strip-notes.cmake)
endif()

set(CPACK_PACKAGE_NAME morvane)
set(CPACK_PACKAGE_VENDOR "Morvane")
set(CPACK_PACKAGE_CONTACT "Morvane maintainers <morvane@example.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "One-click launcher for the company VPN")
# Lines of at most 80 characters, as Debian's tools show them.
set(CPACK_PACKAGE_DESCRIPTION
    "Morvane fills the signed-in user's firewall site, name and password into a\n\
logon-script template and asks the desktop to open the script, which starts the\n\
VPN client. morvane-admin writes and checks its settings.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_STRIP_FILES ON)

if(WIN32)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(CPACK_SYSTEM_NAME win64)
  else()
    set(CPACK_SYSTEM_NAME win32)
  endif()
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME morvane-${PROJECT_VERSION}-${CPACK_SYSTEM_NAME})
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX ${MORVANE_PACKAGE_PREFIX})
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION net)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # What makes "open" run the logon script in every mode of xdg-open: the
  # generic mode asks mimetype (libfile-mimeinfo-perl), which alone reads the
  # MIME database there, and the desktop database for the handler; a
  # Terminal=true entry needs a terminal.
  set(CPACK_DEBIAN_PACKAGE_DEPENDS
      "xdg-utils, libfile-mimeinfo-perl, shared-mime-info, desktop-file-utils, xterm | x-terminal-emulator")
  # What the sample template's way to a tunnel uses: a site may use another.
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "openconnect, sudo")
endif()

# ---- Protected mode: the postinst's groupadd comes with passwd.
if(NOT WIN32 AND TARGET morvane_settings_helper)
  if(CPACK_DEBIAN_PACKAGE_DEPENDS)
    string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", passwd")
  else()
    set(CPACK_DEBIAN_PACKAGE_DEPENDS passwd)
  endif()
endif()

include(CPack)
