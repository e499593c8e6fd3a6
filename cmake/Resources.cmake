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
