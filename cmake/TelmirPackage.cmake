# The Debian package: `cpack -G DEB` in the build folder packs what `cmake --install` installs,
# under /usr. Library dependencies come from the executables themselves (dpkg-shlibdeps);
# what they load at run time without linking it is named here.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME telmir)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "The TELMIR developers <telmir@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "receiver for the Morse code of the 17.2 kHz VLF transmitter")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION hamradio)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt finds its window-system plugins at run time; the interface speaks Japanese by default.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
# Qt's own texts (file dialogs, context menus) in Japanese and Russian.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-cjk, qt6-translations-l10n")
# The extended description; CPack indents it and marks the empty line as a paragraph break.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "TELMIR receives the Morse code that a very-low-frequency transmitter sends on
a 17.2 kHz carrier. The antenna, or a recording of it, reaches an ordinary
sound card at 48 kHz; band-pass filtering, mix-down to an audible tone, the
carrier envelope and the Morse decoding are done in software. It shows a
spectrum that is also the tuning control, records and re-decodes WAV files,
keeps daily transcripts, and speaks Japanese, English and Russian.

The command-line tool telmir-decode decodes recordings with the same chain.")

include(CPack)
