# The Debian package, made by CPack's DEB generator from the install rules:
#   cmake --preset package && cmake --build --preset package && cpack --preset package
# gives vakr-font-manager_<version>_<arch>.deb in build/package, its dependencies computed by
# dpkg-shlibdeps from the installed executables.
set(VAKR_PACKAGE_MAINTAINER "VAKR Font Manager maintainers <desktop@vakr.example>" CACHE STRING
  "The Debian package's maintainer (name <address>)")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vakr-font-manager)
set(CPACK_PACKAGE_VENDOR VAKR)
set(CPACK_PACKAGE_VERSION ${VAKR_VERSION})
set(CPACK_PACKAGE_CONTACT ${VAKR_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_HOMEPAGE_URL ${VAKR_SERVICE_ORIGIN})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "fonts of the VAKR web font service for the desktop session")
# One text, its lines wrapped for the package tools (a semicolon would split a CMake list).
set(CPACK_PACKAGE_DESCRIPTION [=[
VAKR Font Manager (文墨坊) lists the free fonts of the VAKR web font
service and, after a sign-in through the system browser, the fonts of the
user's account. Activating a font downloads and checks it and makes it
usable in every application that the user starts afterwards, for the
current session only. The program removes every font it activated when it
closes, or at its next start after a crash.
.
The package holds the window program, vakr-font-manager, and the same
program as a headless shell for scripts, vakr-font-manager-headless.]=])
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEBIAN_PACKAGE_VERSION ${VAKR_DEBIAN_VERSION})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${VAKR_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The browser sign-in opens the address with xdg-open.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "xdg-utils")
# The window's Chinese text is drawn the way it was designed in Noto Sans CJK (regular and bold,
# punctuation centred as in Traditional Chinese); without it fontconfig falls back to whatever
# CJK font there is, often one without bold.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-cjk")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)

include(CPack)
