# What is installed and packaged (the program itself is built in app/): the binary, a desktop entry
# and hicolor icons.
include(GNUInstallDirs)
install(TARGETS BrivelRecorder RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
configure_file("${PROJECT_SOURCE_DIR}/resources/brivel-recorder.desktop.in"
               "${CMAKE_CURRENT_BINARY_DIR}/brivel-recorder.desktop" @ONLY)
install(FILES "${CMAKE_CURRENT_BINARY_DIR}/brivel-recorder.desktop"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
foreach(size 16 32 48 256)
    install(FILES "${PROJECT_SOURCE_DIR}/resources/icons/brivel-recorder-${size}.png"
            DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps"
            RENAME "${BRIVEL_PROGRAM_NAME}.png")
endforeach()

# The man page (the window and the commands) and the AppStream description.
# Debian wants the man page compressed, and reproducibly (-n: no file name, no time stamp).
find_program(BRIVEL_GZIP gzip REQUIRED)
add_custom_command(OUTPUT "${CMAKE_CURRENT_BINARY_DIR}/brivel-recorder.1.gz"
    COMMAND "${BRIVEL_GZIP}" -9n --force --keep brivel-recorder.1
    DEPENDS man_page "${PROJECT_BINARY_DIR}/brivel-recorder.1"
    WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}"
    VERBATIM)
install(FILES "${CMAKE_CURRENT_BINARY_DIR}/brivel-recorder.1.gz" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
configure_file("${PROJECT_SOURCE_DIR}/resources/brivel-recorder.metainfo.xml.in"
               "${CMAKE_CURRENT_BINARY_DIR}/org.halvane.brivel_recorder.metainfo.xml" @ONLY)
install(FILES "${CMAKE_CURRENT_BINARY_DIR}/org.halvane.brivel_recorder.metainfo.xml"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo")

# The package's documentation folder, as Debian lays it out: the copyright file in Debian's
# machine-readable format (the program's own, and that of the DejaVu Sans font the binary embeds,
# taken from the licence file beside the font) and the changelog, compressed like the man page.
set(BRIVEL_PACKAGE_CONTACT "${BRIVEL_COMPANY_NAME} <packages@brivel-recorder.example.org>")
set(brivel_doc_dir "${CMAKE_INSTALL_DATADIR}/doc/brivel-recorder")
set(brivel_font_licence "${PROJECT_SOURCE_DIR}/resources/LICENSE-DejaVu.txt")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${brivel_font_licence}")
file(READ "${brivel_font_licence}" brivel_font_licence_text)
# The licence file is itself in that format; its "Files: *" paragraph is the font's (the rest is
# about the font's own Debian packaging).
string(FIND "${brivel_font_licence_text}" "\nFiles: *\n" brivel_font_start)
if(brivel_font_start EQUAL -1)
    message(FATAL_ERROR "${brivel_font_licence} has no \"Files: *\" paragraph")
endif()
math(EXPR brivel_font_start "${brivel_font_start} + 1")
string(SUBSTRING "${brivel_font_licence_text}" ${brivel_font_start} -1 BRIVEL_FONT_COPYRIGHT)
string(FIND "${BRIVEL_FONT_COPYRIGHT}" "\n\n" brivel_font_end)
string(SUBSTRING "${BRIVEL_FONT_COPYRIGHT}" 0 ${brivel_font_end} BRIVEL_FONT_COPYRIGHT)
string(REPLACE "Files: *\n" "Files: resources/DejaVuSans.ttf\n" BRIVEL_FONT_COPYRIGHT "${BRIVEL_FONT_COPYRIGHT}")
configure_file("${PROJECT_SOURCE_DIR}/resources/brivel-recorder.copyright.in"
               "${CMAKE_CURRENT_BINARY_DIR}/doc/copyright" @ONLY)
add_custom_command(OUTPUT "${CMAKE_CURRENT_BINARY_DIR}/doc/changelog.gz"
    COMMAND "${CMAKE_COMMAND}" -E copy "${PROJECT_SOURCE_DIR}/resources/brivel-recorder.changelog" changelog
    COMMAND "${BRIVEL_GZIP}" -9n --force changelog
    DEPENDS "${PROJECT_SOURCE_DIR}/resources/brivel-recorder.changelog"
    WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}/doc"
    VERBATIM)
add_custom_target(package_docs ALL
    DEPENDS "${CMAKE_CURRENT_BINARY_DIR}/brivel-recorder.1.gz" "${CMAKE_CURRENT_BINARY_DIR}/doc/changelog.gz")
install(FILES "${CMAKE_CURRENT_BINARY_DIR}/doc/copyright" "${CMAKE_CURRENT_BINARY_DIR}/doc/changelog.gz"
        DESTINATION "${brivel_doc_dir}")

include(cmake/Package.cmake)
