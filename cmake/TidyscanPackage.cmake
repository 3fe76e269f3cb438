# A Debian package of what the install rules install: cpack -G DEB in the
# build directory.

set(TIDYSCAN_PACKAGE_MAINTAINER
    "tidyscan developers <tidyscan-dev@example.org>"
    CACHE STRING "Maintainer field of the Debian package")

set(CPACK_PACKAGE_NAME tidyscan)
set(CPACK_PACKAGE_VENDOR "tidyscan developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "check that files hold plain text only")
set(CPACK_PACKAGE_CONTACT ${TIDYSCAN_PACKAGE_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
if(NOT CPACK_GENERATOR)
  set(CPACK_GENERATOR DEB)
endif()

set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${TIDYSCAN_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The long description; CPack puts the summary above it and indents it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "tidyscan reads a file and reports every byte outside printable ASCII, tab
and line feed, with its offset, line and column, and whether the file lacks
a final line feed. The exit status tells both apart. tidyscan-each checks
many files at once, with output for editors or GitHub Actions.")

find_program(TIDYSCAN_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(TIDYSCAN_DPKG_SHLIBDEPS)
  # Adds the library packages the programs link against, with versions.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  # The C++ runtime is linked in statically; only the C library is shared.
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6")
endif()

include(CPack)
