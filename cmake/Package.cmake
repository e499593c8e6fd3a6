# The guides to the commands and to the web page beside the copyright file, compressed as Debian
# does documentation (and reproducibly, like the man page), and the example systemd units under
# examples/, as they are (a unit is copied, not read there). The manual page's SEE ALSO names them.
set(brivel_guides headless remote)
set(brivel_packed_guides "")
foreach(guide IN LISTS brivel_guides)
    add_custom_command(OUTPUT "${CMAKE_CURRENT_BINARY_DIR}/doc/${guide}.md.gz"
        COMMAND "${CMAKE_COMMAND}" -E copy "${PROJECT_SOURCE_DIR}/docs/${guide}.md" "${guide}.md"
        COMMAND "${BRIVEL_GZIP}" -9n --force "${guide}.md"
        DEPENDS "${PROJECT_SOURCE_DIR}/docs/${guide}.md"
        WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}/doc"
        VERBATIM)
    list(APPEND brivel_packed_guides "${CMAKE_CURRENT_BINARY_DIR}/doc/${guide}.md.gz")
endforeach()
add_custom_target(package_guides ALL DEPENDS ${brivel_packed_guides})
install(FILES ${brivel_packed_guides} DESTINATION "${brivel_doc_dir}")
install(FILES "${PROJECT_SOURCE_DIR}/docs/brivel-recorder.service" "${PROJECT_SOURCE_DIR}/docs/brivel-recorder-serve.service"
        DESTINATION "${brivel_doc_dir}/examples")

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
