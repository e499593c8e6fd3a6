# Artwork and font compiled into the program. The font is DejaVu Sans (BinaryData::DejaVuSans_ttf).
juce_add_binary_data(recorder_resources
    HEADER_NAME BinaryData.h
    NAMESPACE BinaryData
    SOURCES
        "${PROJECT_SOURCE_DIR}/resources/logo_halvane.png"
        "${PROJECT_SOURCE_DIR}/resources/PaypalButton.png"
        "${PROJECT_SOURCE_DIR}/resources/icons/brivel-recorder-256.png"
        "${PROJECT_SOURCE_DIR}/resources/DejaVuSans.ttf")

set_target_properties(recorder_resources PROPERTIES POSITION_INDEPENDENT_CODE ON)

# The remote page: its HTML, CSS and JavaScript (RemotePageData::index_html, app_js, style_css).
# The HTML gets the product's name from the build.
configure_file("${PROJECT_SOURCE_DIR}/remote/page/index.html" "${CMAKE_CURRENT_BINARY_DIR}/generated/page/index.html" @ONLY)
juce_add_binary_data(remote_page
    HEADER_NAME RemotePageData.h
    NAMESPACE RemotePageData
    SOURCES
        "${CMAKE_CURRENT_BINARY_DIR}/generated/page/index.html"
        "${PROJECT_SOURCE_DIR}/remote/page/app.js"
        "${PROJECT_SOURCE_DIR}/remote/page/style.css")

set_target_properties(remote_page PROPERTIES POSITION_INDEPENDENT_CODE ON)
