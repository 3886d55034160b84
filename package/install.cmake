# Installation and the Debian package. The five programs lie together in
# one directory (the front end runs its tools from the directory it starts
# in); the command bkd on PATH is a small launcher that starts the front end
# in a directory of the user's own holding links to them (see bkd(1)).
include(GNUInstallDirs)

set(BKD_TOOLS_INSTALL_DIR ${CMAKE_INSTALL_LIBEXECDIR}/brackenday)
file(RELATIVE_PATH BKD_TOOLS_FROM_BIN /prefix/${CMAKE_INSTALL_BINDIR} /prefix/${BKD_TOOLS_INSTALL_DIR})
configure_file(${CMAKE_CURRENT_LIST_DIR}/bkd.sh.in ${CMAKE_BINARY_DIR}/package/bkd @ONLY)

install(TARGETS bkd bkdinst pkzip pkunzip command_com RUNTIME DESTINATION ${BKD_TOOLS_INSTALL_DIR})
install(PROGRAMS ${CMAKE_BINARY_DIR}/package/bkd DESTINATION ${CMAKE_INSTALL_BINDIR})
file(GLOB BKD_MAN_PAGES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/docs/man/*.1)
install(FILES ${BKD_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/brackenday)

# The release number lives in one place, beside --version.
file(STRINGS ${CMAKE_SOURCE_DIR}/base/standard_options.h BKD_VERSION_LINE REGEX "BrackendayVersion\\[\\] = ")
string(REGEX MATCH "[0-9]+\\.[0-9]+\\.[0-9]+" BKD_VERSION "${BKD_VERSION_LINE}")

set(CPACK_PACKAGE_NAME brackenday)
set(CPACK_PACKAGE_VERSION ${BKD_VERSION})
set(CPACK_PACKAGE_VENDOR "Brackenday developers")
set(CPACK_PACKAGE_CONTACT "Brackenday developers <brackenday@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "full-screen DOS-style front end for ZIP archives, with its own PKZIP and PKUNZIP")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# The libraries the programs link: found by dpkg-shlibdeps with their
# versions, else as Debian 12 names them.
find_program(BKD_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(BKD_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libc6, libstdc++6, libgcc-s1, libncursesw6, libtinfo6, libvterm0, libzip4, zlib1g, libdeflate0")
endif()
set(CPACK_STRIP_FILES ON)
# xterm-16color and friends; lp for PKUNZIP -p.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "ncurses-term")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "cups-client")
include(CPack)
