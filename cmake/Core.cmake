# All program code except the entry point, shared by the app, the tests and the benchmarks.
add_library(recorder_core STATIC
    app/BrivelRecorderApplication.cpp
    app/BrivelRecorderApplication.h
    components/backgroundComponent.cpp
    components/backgroundComponent.h
    components/CheckBox.cpp
    components/CheckBox.h
    components/CounterComponent.cpp
    components/CounterComponent.h
    components/CounterText.cpp
    components/CounterText.h
    components/HaltOverlay.cpp
    components/infoComponent.cpp
    components/infoComponent.h
    components/DiskPanelText.cpp
    components/DiskPanelText.h
    components/vuMeter2.cpp
    components/vuMeter2.h
    components/MeterMapping.h
    main/CapturePlayer.cpp
    main/CapturePlayer.h
    main/LevelFollower.cpp
    main/LevelFollower.h
    main/MainComponent.h
    main/MainComponentButtons.cpp
    main/MainComponentCapture.cpp
    main/MainComponentDevices.cpp
    main/MainComponentLifecycle.cpp
    main/MainComponentScreen.cpp
    main/MainComponentTakes.cpp
    main/MainComponentTimer.cpp
    main/Prompts.cpp
    main/Prompts.h
    main/TakeFileWriter.cpp
    main/TakeFileWriter.h
    main/TakeNaming.cpp
    main/TakeNaming.h
    settings/SettingsStore.cpp
    settings/SettingsStore.h
    settings/SettingsValues.cpp
    settings/SettingsValues.h
    util/paddedNumber.cpp
    util/paddedNumber.h
    "${CMAKE_CURRENT_BINARY_DIR}/generated/BuildSettings.h")

configure_file("${PROJECT_SOURCE_DIR}/util/BuildSettings.h.in"
               "${CMAKE_CURRENT_BINARY_DIR}/generated/BuildSettings.h" @ONLY)

target_include_directories(recorder_core PUBLIC
    "${PROJECT_SOURCE_DIR}"
    "${CMAKE_CURRENT_BINARY_DIR}/generated")

target_link_libraries(recorder_core
    PUBLIC
        juce_shared
        recorder_resources
    PRIVATE
        juce::juce_recommended_warning_flags)

target_compile_options(recorder_core PRIVATE -Wall -Wextra)
set_target_properties(recorder_core PROPERTIES POSITION_INDEPENDENT_CODE ON)
