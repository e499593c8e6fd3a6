juce_add_gui_app(BrivelRecorder
    PRODUCT_NAME "${BRIVEL_PRODUCT_NAME}"
    COMPANY_NAME "${BRIVEL_COMPANY_NAME}"
    VERSION "${PROJECT_VERSION}"
    ICON_BIG "${PROJECT_SOURCE_DIR}/resources/icons/brivel-recorder-256.png"
    ICON_SMALL "${PROJECT_SOURCE_DIR}/resources/icons/brivel-recorder-32.png")

target_sources(BrivelRecorder PRIVATE app/Main.cpp)
set_target_properties(BrivelRecorder PROPERTIES OUTPUT_NAME "${BRIVEL_PROGRAM_NAME}")
target_link_libraries(BrivelRecorder PRIVATE recorder_app brivel_build_flags)

# Linux packaging: the binary, a desktop entry and hicolor icons.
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
install(FILES "${PROJECT_SOURCE_DIR}/resources/LICENSE-DejaVu.txt"
        DESTINATION "${CMAKE_INSTALL_DOCDIR}")

# The man page (the window and the commands) and the AppStream description.
install(FILES "${CMAKE_CURRENT_BINARY_DIR}/brivel-recorder.1" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
configure_file("${PROJECT_SOURCE_DIR}/resources/brivel-recorder.metainfo.xml.in"
               "${CMAKE_CURRENT_BINARY_DIR}/org.halvane.brivel_recorder.metainfo.xml" @ONLY)
install(FILES "${CMAKE_CURRENT_BINARY_DIR}/org.halvane.brivel_recorder.metainfo.xml"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo")

include(cmake/Package.cmake)
