# Artwork and font compiled into the program. The font is DejaVu Sans; it is embedded under
# the identifier verdana_ttf, which is what the rest of the program looks for.
configure_file("${PROJECT_SOURCE_DIR}/resources/DejaVuSans.ttf"
               "${CMAKE_CURRENT_BINARY_DIR}/embedded/verdana.ttf" COPYONLY)

juce_add_binary_data(recorder_resources
    HEADER_NAME BinaryData.h
    NAMESPACE BinaryData
    SOURCES
        "${PROJECT_SOURCE_DIR}/resources/logo_halvane.png"
        "${PROJECT_SOURCE_DIR}/resources/PaypalButton.png"
        "${PROJECT_SOURCE_DIR}/resources/icons/brivel-recorder-256.png"
        "${CMAKE_CURRENT_BINARY_DIR}/embedded/verdana.ttf")

set_target_properties(recorder_resources PROPERTIES POSITION_INDEPENDENT_CODE ON)
