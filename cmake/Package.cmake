# A Debian package of what the install rules install (scripts/package builds it). Library
# dependencies come from dpkg-shlibdeps; the rest are what the programs need at run time besides
# linked libraries: the display plugins, the certificates that https needs, a font for Chinese text.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velmora-krastel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Velmora and Krastel developers <maintainers@velmora.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "batch song downloader and song link extractor")
# The long description as the control file shows it: lines of at most 80 columns.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "Krastel scans a page of a music service and saves the address of every song\n"
    "it links to; Velmora downloads the songs of such a link file, with their\n"
    "lyrics, into the user's music folder, checks every FLAC file against its\n"
    "signature and, when asked, writes the song's tags into it.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, libqt6svg6, ca-certificates")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-cjk | fonts-wqy-microhei, xdg-utils")
include(CPack)
