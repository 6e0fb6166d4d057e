# Install rules and the Debian package:
#   cmake --build build --target package   ->  build/velantis-tool_<version>_<arch>.deb
# The package installs below /usr; `cmake --install` uses CMAKE_INSTALL_PREFIX as usual.

set(VT_PACKAGE_MAINTAINER "Velantis Tool developers <velantis-tool@example.org>"
    CACHE STRING "Maintainer named in the Debian package")
set(VT_PROJECT_URL "https://example.org/velantis-tool"
    CACHE STRING "Home page named in the Debian package and the AppStream metadata")
set(VT_SCREENSHOT_URL "${VT_PROJECT_URL}/images/main-window.png"
    CACHE STRING "Screenshot named in the AppStream metadata (a copy of docs/images/main-window.png)")
execute_process(COMMAND date -u -R -d "${VT_RELEASE_DATE}" OUTPUT_VARIABLE VT_RELEASE_DATE_RFC2822
                OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)

set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(VT_DOCDIR ${CMAKE_INSTALL_DATADIR}/doc/velantis-tool)
set(VT_GENERATED ${CMAKE_BINARY_DIR}/package-files)

# Files made from templates: AppStream metadata, manual pages and the changelog (the last two gzipped).
configure_file(${CMAKE_SOURCE_DIR}/res/desktop/${VT_APP_ID}.metainfo.xml.in
               ${VT_GENERATED}/${VT_APP_ID}.metainfo.xml @ONLY)
set(VT_GZIPPED)
foreach(template IN ITEMS res/man/velantis-tool.1.in res/man/velantis-cli.1.in res/man/make-driver-image.1.in
                         res/deb/changelog.in)
  get_filename_component(name ${template} NAME_WLE)
  configure_file(${CMAKE_SOURCE_DIR}/${template} ${VT_GENERATED}/${name} @ONLY)
  add_custom_command(OUTPUT ${VT_GENERATED}/${name}.gz
                     COMMAND gzip -9nkf ${VT_GENERATED}/${name}
                     DEPENDS ${VT_GENERATED}/${name}
                     COMMENT "Compressing ${name}")
  list(APPEND VT_GZIPPED ${VT_GENERATED}/${name}.gz)
endforeach()
add_custom_target(vt_package_files ALL DEPENDS ${VT_GZIPPED})

# Read-only relocations bound at start, as Debian's hardening asks of installed programs.
foreach(program IN ITEMS velantis-tool velantis-cli make-driver-image)
  target_link_options(${program} PRIVATE LINKER:-z,relro,-z,now)
endforeach()
install(TARGETS velantis-tool velantis-cli make-driver-image RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/res/data/ DESTINATION ${CMAKE_INSTALL_DATADIR}/velantis-tool)
# udev reads /usr/lib/udev/rules.d; the package's prefix is /usr.
install(FILES ${CMAKE_SOURCE_DIR}/res/udev/70-velantis-kvprog.rules DESTINATION lib/udev/rules.d)
install(FILES ${CMAKE_SOURCE_DIR}/res/desktop/${VT_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_SOURCE_DIR}/res/icons/velantis-tool.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps RENAME ${VT_APP_ID}.svg)
install(FILES ${CMAKE_SOURCE_DIR}/res/icons/velantis-tool-256.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps RENAME ${VT_APP_ID}.png)
install(FILES ${VT_GENERATED}/${VT_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${VT_GENERATED}/velantis-tool.1.gz ${VT_GENERATED}/velantis-cli.1.gz ${VT_GENERATED}/make-driver-image.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_SOURCE_DIR}/res/deb/copyright ${VT_GENERATED}/changelog.gz DESTINATION ${VT_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velantis-tool)
set(CPACK_PACKAGE_VENDOR Korvani)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${VT_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "configuration tool for KvProg LED driver programmers")
# Lines of at most 80 characters, as Debian asks.
set(CPACK_PACKAGE_DESCRIPTION
    "Velantis Tool is the desktop configuration tool for the KvProg-4Wire and\n"
    "KvProg-3Wire USB programmers of LED drivers: it identifies the driver on the\n"
    "programmer, edits its output current, 0-10V dimming profile and optional\n"
    "functions, programs lots with CSV records, updates firmware and keeps a\n"
    "configuration database. A simulated programmer lets every page be tried\n"
    "without hardware.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${VT_PROJECT_URL})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The lot history: Qt SQL's SQLite driver (the embedded default) is loaded as a plugin, which
# dpkg-shlibdeps cannot see; the PostgreSQL driver is needed only for a line's shared server.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6sql6-sqlite")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland, ca-certificates, libqt6sql6-psql")  # ca-certificates: the catalogue download
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_SOURCE_DIR}/res/deb/postinst ${CMAKE_SOURCE_DIR}/res/deb/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS ${CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS})
include(CPack)
