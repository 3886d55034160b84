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
# The release number lives in one place, beside --version.
file(STRINGS ${CMAKE_SOURCE_DIR}/base/standard_options.h BKD_VERSION_LINE REGEX "BrackendayVersion\\[\\] = ")
string(REGEX MATCH "[0-9]+\\.[0-9]+\\.[0-9]+" BKD_VERSION "${BKD_VERSION_LINE}")

# Who answers for the package: the Debian field Maintainer, and the
# signature of its changelog. Set it when configuring
# (-DBKD_DEB_MAINTAINER="Name <mail>"); DEBFULLNAME and DEBEMAIL give the
# default, as for Debian's own tools.
if(DEFINED ENV{DEBFULLNAME} AND DEFINED ENV{DEBEMAIL})
  set(BKD_DEB_MAINTAINER_DEFAULT "$ENV{DEBFULLNAME} <$ENV{DEBEMAIL}>")
else()
  set(BKD_DEB_MAINTAINER_DEFAULT "Brackenday developers <brackenday@example.org>")
endif()
set(BKD_DEB_MAINTAINER "${BKD_DEB_MAINTAINER_DEFAULT}" CACHE STRING
    "Maintainer of the Debian package, as Name <mail>")

# Manual pages and the changelog go out compressed, as Debian has them;
# gzip -n keeps the bytes the same from build to build.
find_program(BKD_GZIP gzip REQUIRED)
file(GLOB BKD_MAN_PAGES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/docs/man/*.1)
set(BKD_MAN_GZ)
foreach(page ${BKD_MAN_PAGES})
  get_filename_component(name ${page} NAME)
  set(gz ${CMAKE_BINARY_DIR}/package/man/${name}.gz)
  add_custom_command(OUTPUT ${gz}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/package/man
    COMMAND ${BKD_GZIP} -9 -n -c ${page} > ${gz}
    DEPENDS ${page} VERBATIM)
  list(APPEND BKD_MAN_GZ ${gz})
endforeach()
string(TIMESTAMP BKD_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(${CMAKE_CURRENT_LIST_DIR}/changelog.in ${CMAKE_BINARY_DIR}/package/changelog @ONLY)
set(BKD_CHANGELOG_GZ ${CMAKE_BINARY_DIR}/package/changelog.gz)
add_custom_command(OUTPUT ${BKD_CHANGELOG_GZ}
  COMMAND ${BKD_GZIP} -9 -n -c ${CMAKE_BINARY_DIR}/package/changelog > ${BKD_CHANGELOG_GZ}
  DEPENDS ${CMAKE_BINARY_DIR}/package/changelog VERBATIM)
add_custom_target(bkd_package_docs ALL DEPENDS ${BKD_MAN_GZ} ${BKD_CHANGELOG_GZ})

install(FILES ${BKD_MAN_GZ} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_CURRENT_LIST_DIR}/copyright ${BKD_CHANGELOG_GZ}
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/brackenday)

set(CPACK_PACKAGE_NAME brackenday)
set(CPACK_PACKAGE_VERSION ${BKD_VERSION})
set(CPACK_PACKAGE_VENDOR "Brackenday developers")
set(CPACK_PACKAGE_CONTACT "${BKD_DEB_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${BKD_DEB_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "full-screen DOS-style front end for ZIP archives")
set(CPACK_PACKAGE_DESCRIPTION
    "Brackenday is a keyboard-driven front end for the ZIP archivers, re-created\n"
    "from an MS-DOS program for any Linux terminal: pick a drive and an action,\n"
    "walk the directory tree, tag files, choose the switches from an option menu\n"
    "and run the job. It comes with its own PKZIP.EXE and PKUNZIP.EXE on libzip,\n"
    "a DOS-style COMMAND.COM and a small installer, bkdinst.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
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
