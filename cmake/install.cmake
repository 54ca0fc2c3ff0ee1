# Install rules, manual pages and the Debian package. Included after every
# program is defined, so that mrvread is installed when it is built.
include(GNUInstallDirs)
# Everything but the hosting (cmake/host.cmake) is the package mrvgen.
set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME main)
set(MRV_PACKAGE_MAINTAINER "mrvgen developers <mrvgen@example.org>" CACHE STRING
    "maintainer of the Debian package, as Name <address>")

# --- manual pages: the version (and mrvgen's contacts) filled in ------------
foreach(page mrvgen mrvpal mrvread)
  configure_file(man/${page}.1.in ${CMAKE_BINARY_DIR}/man/${page}.1 @ONLY)
endforeach()
configure_file(man/mrvgen-host.8.in ${CMAKE_BINARY_DIR}/man/mrvgen-host.8 @ONLY)

# --- the copyright file: the licence's terms in Debian's machine-readable form
file(READ ${CMAKE_SOURCE_DIR}/LICENSE mrv_licence)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]*)" mrv_ignored "${mrv_licence}")
set(MRV_COPYRIGHT_HOLDERS "${CMAKE_MATCH_1}")
# The terms follow the copyright line; Debian indents them by one blank and
# writes an empty line as " .".
string(REGEX REPLACE "^.*Copyright \\(c\\) [^\n]*\n\n" "" mrv_terms "${mrv_licence}")
string(STRIP "${mrv_terms}" mrv_terms)
string(REPLACE "\n\n" "\n.\n" mrv_terms "${mrv_terms}")
string(REPLACE "\n" "\n " mrv_terms " ${mrv_terms}")
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/copyright @ONLY CONTENT
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: mrvgen

Files: *
Copyright: @MRV_COPYRIGHT_HOLDERS@
License: Expat
@mrv_terms@
")

# --- what cmake --install puts where -----------------------------------------
install(TARGETS mrvgen mrvpal RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_BINARY_DIR}/man/mrvgen.1 ${CMAKE_BINARY_DIR}/man/mrvpal.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
if(TARGET mrvread)
  install(TARGETS mrvread RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${CMAKE_BINARY_DIR}/man/mrvread.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
# The changelog in Debian's form; the package ships it compressed.
configure_file(packaging/changelog.in ${CMAKE_BINARY_DIR}/changelog @ONLY)
install(FILES README.md ARCHITECTURE.md LICENSE ${CMAKE_BINARY_DIR}/copyright
        ${CMAKE_BINARY_DIR}/changelog
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The README's pages and pictures, beside it as in the source tree, so that
# its links hold in the installed copy too.
file(GLOB mrv_readme_docs CONFIGURE_DEPENDS docs/*.md docs/*.png)
install(FILES ${mrv_readme_docs} DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)

include(cmake/host.cmake)

# --- the Debian packages (cpack, or the preset "package") --------------------
# mrvgen (the programs) and mrvgen-host (taking applications on this
# machine), from the components main and host.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME mrvgen)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL main host)
set(CPACK_DEBIAN_MAIN_PACKAGE_NAME mrvgen)
set(CPACK_DEBIAN_HOST_PACKAGE_NAME mrvgen-host)
set(CPACK_DEBIAN_HOST_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_HOST_PACKAGE_DEPENDS
    "mrvgen (= ${PROJECT_VERSION}), openssh-server, openssh-client, passwd, procps")
set(CPACK_DEBIAN_HOST_PACKAGE_RECOMMENDS "nodejs (>= 18), nginx, openssl")
set(CPACK_DEBIAN_HOST_PACKAGE_CONTROL_EXTRA ${CMAKE_SOURCE_DIR}/packaging/host/prerm)
set(CPACK_DEBIAN_HOST_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_HOST_DESCRIPTION
"take applications to the morvenda group over SSH and from a web page
mrvgen-host open makes the account callers reach over SSH, its spool, its
sshd snippet and limits; with --web also the web page at
https://HOSTNAME/apply (the web server, on the node modules of its
lockfile, and its nginx site). mrvgen-host status checks it all and
mrvgen-host close undoes it, keeping the applications.")
set(CPACK_PACKAGE_VENDOR "the morvenda application generator developers")
set(CPACK_PACKAGE_CONTACT "${MRV_PACKAGE_MAINTAINER}")
# Each package's description starts with its summary line.
set(CPACK_PACKAGE_DESCRIPTION
"apply to join the morvenda group of musicians, artists and programmers
mrvgen is how a musician, artist or programmer, or the operator of a
bulletin board, applies to join the morvenda group: a menu of four forms on
an emulated PC with a VGA, shown in the terminal (over SSH too, or as a
door of a bulletin board) or in a window. Each form is saved as a
fixed-size application file.")
if(TARGET mrvread)
  string(APPEND CPACK_PACKAGE_DESCRIPTION
    "\nmrvread shows those files as text, JSON Lines or CSV for the group.")
endif()
string(APPEND CPACK_PACKAGE_DESCRIPTION
  "\nmrvpal makes and changes the palette files that restyle the program.")
set(CPACK_DEBIAN_MAIN_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${MRV_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Depends comes from the libraries the programs link, as dpkg-shlibdeps
# finds them. SDL2 is opened only when a window is asked for, so it is
# recommended, not required.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_MAIN_PACKAGE_RECOMMENDS "libsdl2-2.0-0")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# Debian keeps manual pages and the changelog compressed; the install tree
# keeps them plain.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/cmake/debian_compress.cmake)
set(CPACK_MRV_MANDIR ${CMAKE_INSTALL_MANDIR})
set(CPACK_MRV_DATADIR ${CMAKE_INSTALL_DATADIR})
include(CPack)
