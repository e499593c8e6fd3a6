# A Debian package: cpack -G DEB in the build folder gives brivel-recorder_<version>_<arch>.deb,
# its Depends derived from the binary's libraries by dpkg-shlibdeps.
set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "brivel-recorder")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "${BRIVEL_COMPANY_NAME}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Record many audio inputs at once, one WAV file per channel")
# The long description: Debian wants its lines at most 80 characters; an empty line is a new
# paragraph.
set(CPACK_PACKAGE_DESCRIPTION "${BRIVEL_PRODUCT_NAME} is a multichannel recorder for bands, rehearsals, lectures and
measurement rigs. Pick an input device (ALSA, JACK or PipeWire), tick the
channels and press Record: each channel is written to its own mono WAV file,
16 or 24 bits, with a level meter per channel, a time counter and a disk
panel.

Headers are rewritten every half second and the files synced every two
seconds, so a crash loses only the last moments. The same recorder runs
without a window from a terminal, or as a service with a web page to watch
and control it remotely.")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_DEBIAN_FILE_NAME "DEB-DEFAULT")
set(CPACK_DEBIAN_PACKAGE_SECTION "sound")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${BRIVEL_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${BRIVEL_WEBSITE_URL}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The JACK and X11 libraries are loaded when used, so dpkg-shlibdeps cannot see them.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libjack-jackd2-0 | libjack0, libx11-6, libxext6, libxrandr2, libxcursor1, libxinerama1")
# PipeWire's JACK library makes PipeWire's nodes devices of their own (the PipeWire type).
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "pipewire-jack")
set(CPACK_STRIP_FILES ON)
include(CPack)
