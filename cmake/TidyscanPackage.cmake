# A Debian package of what the install rules install: cpack -G DEB in the
# build directory.

set(TIDYSCAN_PACKAGE_MAINTAINER
    "tidyscan developers <tidyscan-dev@example.org>"
    CACHE STRING "Maintainer field of the Debian package")
# Counts the packagings of one upstream version.
set(TIDYSCAN_DEBIAN_REVISION 1)
set(TIDYSCAN_DEBIAN_VERSION ${PROJECT_VERSION}-${TIDYSCAN_DEBIAN_REVISION})

set(CPACK_PACKAGE_NAME tidyscan)
set(CPACK_PACKAGE_VENDOR "tidyscan developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "check that files hold plain text only")
set(CPACK_PACKAGE_CONTACT ${TIDYSCAN_PACKAGE_MAINTAINER})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
if(NOT CPACK_GENERATOR)
  set(CPACK_GENERATOR DEB)
endif()

set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${TIDYSCAN_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_RELEASE ${TIDYSCAN_DEBIAN_REVISION})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# tidyscan_1.0.0-1_amd64.deb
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
  # A library loaded when first needed is no link dpkg-shlibdeps sees.
  if(TIDYSCAN_EDITORCONFIG_SONAME)
    set(CPACK_DEBIAN_PACKAGE_DEPENDS libeditorconfig0)
  endif()
else()
  # The C++ runtime is linked in statically; the C library is shared, and
  # libeditorconfig when --editorconfig is built in.
  set(CPACK_DEBIAN_PACKAGE_DEPENDS libc6)
  if(TIDYSCAN_EDITORCONFIG_BUILT)
    string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", libeditorconfig0")
  endif()
endif()

# Debian wants the license as a machine-readable copyright file and the
# package's changelog, gzip -9n, in /usr/share/doc/tidyscan, and lintian
# reads its overrides from /usr/share/lintian/overrides. They belong to the
# package only, not to a plain install, so a script that cpack runs while
# staging the package puts them there.
set(debian_docs ${CMAKE_CURRENT_BINARY_DIR}/debian)
configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/changelog.in
               ${debian_docs}/changelog.Debian @ONLY)
set(TIDYSCAN_DEBIAN_DOCS ${PROJECT_SOURCE_DIR}/packaging/debian/copyright)
if(TIDYSCAN_GZIP)
  add_custom_command(
    OUTPUT ${debian_docs}/changelog.Debian.gz
    COMMAND sh -c "\"$0\" -9n -c \"$1\" > \"$2\"" ${TIDYSCAN_GZIP}
            ${debian_docs}/changelog.Debian ${debian_docs}/changelog.Debian.gz
    DEPENDS ${debian_docs}/changelog.Debian
    COMMENT "Compressing changelog.Debian"
    VERBATIM)
  add_custom_target(tidyscan_debian_changelog ALL
                    DEPENDS ${debian_docs}/changelog.Debian.gz)
  list(APPEND TIDYSCAN_DEBIAN_DOCS ${debian_docs}/changelog.Debian.gz)
else()
  message(STATUS "gzip not found: the Debian package has no changelog")
endif()
set(TIDYSCAN_LINTIAN_OVERRIDES
    ${PROJECT_SOURCE_DIR}/packaging/debian/lintian-overrides)
configure_file(${PROJECT_SOURCE_DIR}/cmake/TidyscanDebianDocs.cmake.in
               ${debian_docs}/TidyscanDebianDocs.cmake @ONLY)
set(CPACK_INSTALL_SCRIPTS ${debian_docs}/TidyscanDebianDocs.cmake)

include(CPack)
