# Installing, and the Debian package (lintian-clean: copyright, changelog,
# compressed manual pages, stripped programs, computed dependencies).

# The manual pages name the paths of this configuration, and go compressed.
set(QX_SYSTEM_SCRIPT "${CMAKE_INSTALL_FULL_SYSCONFDIR}/qxmenu/menu.mnu")
set(QX_MAN_PAGES menu.1 MENUQX.1 qxmenu-script.5 qxmenu.conf.5 menusup.8)
set(QX_COMPRESSED_PAGES)
foreach(page ${QX_MAN_PAGES})
  configure_file(${CMAKE_SOURCE_DIR}/man/${page} ${CMAKE_BINARY_DIR}/man/${page} @ONLY)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/man/${page}.gz
    COMMAND gzip -9nc ${CMAKE_BINARY_DIR}/man/${page} > ${CMAKE_BINARY_DIR}/man/${page}.gz
    DEPENDS ${CMAKE_BINARY_DIR}/man/${page}
    COMMENT "Compressing the manual page ${page}")
  list(APPEND QX_COMPRESSED_PAGES ${CMAKE_BINARY_DIR}/man/${page}.gz)
  string(REGEX MATCH "[0-9]$" section ${page})
  install(FILES ${CMAKE_BINARY_DIR}/man/${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
endforeach()
add_custom_target(qx_man_pages ALL DEPENDS ${QX_COMPRESSED_PAGES})

# The package's changelog, compressed as Debian keeps it.
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/packaging/changelog.gz
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging
  COMMAND gzip -9nc ${CMAKE_SOURCE_DIR}/packaging/changelog > ${CMAKE_BINARY_DIR}/packaging/changelog.gz
  DEPENDS ${CMAKE_SOURCE_DIR}/packaging/changelog
  COMMENT "Compressing the changelog")
add_custom_target(qx_changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/packaging/changelog.gz)

install(TARGETS menu MENUQX menusup RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# Where menusup --set-password writes the security password (and the system
# menu script goes), there from the installation on.
get_filename_component(QX_SECURITY_PASSWORD_DIR ${QX_SECURITY_PASSWORD_FILE} DIRECTORY)
install(DIRECTORY DESTINATION ${QX_SECURITY_PASSWORD_DIR}
        DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
install(FILES examples/demo.mnu examples/BULLETIN.TXT DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
install(FILES packaging/copyright ${CMAKE_BINARY_DIR}/packaging/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME qxmenu)
set(CPACK_PACKAGE_VENDOR "QX Menu")
set(CPACK_PACKAGE_CONTACT "QX Menu Maintainers <maintainers@qxmenu.example>")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "QX Menu Maintainers <maintainers@qxmenu.example>")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "full-screen text-mode menu shell for Novell-style menu scripts
QX Menu shows the menus of a Novell-style menu script in full-screen
windows on a text terminal. The user picks an option with the arrow keys
or its first letter; the commands under it run through a small DOS-style
command interpreter, never through a shell, and the menu comes back on the
option just run.
.
The package holds the launcher menu (also usable as a login shell, which
refuses remote commands), the menu program MENUQX, the supervisor menusup
for the site settings, and a checker for menu scripts (menu --check).")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The maintainer scripts carry the site settings in MENUQX across an upgrade.
set(QX_PACKAGE_STATE_DIR "${CMAKE_INSTALL_FULL_LOCALSTATEDIR}/lib/qxmenu")
foreach(script preinst postinst postrm)
  configure_file(${CMAKE_SOURCE_DIR}/packaging/${script}.in ${CMAKE_BINARY_DIR}/packaging/${script} @ONLY
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  list(APPEND CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/packaging/${script})
endforeach()
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
include(CPack)
