# The Debian package of the desktop program: scripts/package builds it with `cpack -G DEB`.
# Its library dependencies come from dpkg-shlibdeps, so they follow what the build linked.

set(CPACK_PACKAGE_NAME "fernquill")
set(CPACK_PACKAGE_VENDOR "Fernquill")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Notes, on this computer and in sync")
set(CPACK_PACKAGE_DESCRIPTION
    "Fernquill keeps all of your notes on this computer, so they open at once and stay with you\n"
    "without a connection, and keeps them in sync with your account.")
set(CPACK_PACKAGE_CONTACT "Fernquill <desktop@${FERNQUILL_SERVICE_HOST}>")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://${FERNQUILL_SERVICE_HOST}/")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "editors")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The Secret Service keeps the session; without one a private file does, so it is a suggestion.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "dbus-user-session | dbus-x11")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "gnome-keyring")

include(CPack)
