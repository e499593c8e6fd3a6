configure_file("${PROJECT_SOURCE_DIR}/util/BuildSettings.h.in"
               "${CMAKE_CURRENT_BINARY_DIR}/generated/BuildSettings.h" @ONLY)

# The recording engine: device callback, take, disk path, levels, naming, WAV layer. No GUI
# module: it runs with no display.
add_library(recorder_engine STATIC
    engine/ChannelRings.cpp
    engine/ChannelRings.h
    engine/DeviceList.cpp
    engine/DeviceList.h
    engine/DeviceWorker.cpp
    engine/DeviceWorker.h
    engine/LevelFollower.cpp
    engine/LevelFollower.h
    engine/Recorder.cpp
    engine/Recorder.h
    engine/TakeFileWriter.cpp
    engine/TakeFileWriter.h
    engine/TakeNaming.cpp
    engine/TakeNaming.h
    util/CounterText.cpp
    util/CounterText.h
    util/StartTrace.cpp
    util/StartTrace.h
    util/paddedNumber.cpp
    util/paddedNumber.h
    "${CMAKE_CURRENT_BINARY_DIR}/generated/BuildSettings.h")

# The settings file and the per-user folders (no GUI module either).
add_library(recorder_settings STATIC
    settings/SettingsStore.cpp
    settings/SettingsStore.h
    settings/SettingsValues.cpp
    settings/SettingsValues.h)

# The command line without a window (devices, record), and what every start checks. No GUI
# module: it never connects to a display.
add_library(recorder_cli STATIC
    app/Headless.cpp
    app/Headless.h
    app/HeadlessOptions.cpp
    app/HeadlessOptions.h
    app/StartChecks.cpp
    app/StartChecks.h)

# The window: the main component, its widgets and the application object.
add_library(recorder_window STATIC
    app/BrivelRecorderApplication.cpp
    app/BrivelRecorderApplication.h
    components/backgroundComponent.cpp
    components/backgroundComponent.h
    components/CheckBox.cpp
    components/CheckBox.h
    components/CounterComponent.cpp
    components/CounterComponent.h
    components/HaltOverlay.cpp
    components/HaltOverlay.h
    components/HoverTooltips.cpp
    components/HoverTooltips.h
    components/infoComponent.cpp
    components/infoComponent.h
    components/DiskPanelText.cpp
    components/DiskPanelText.h
    components/vuMeter2.cpp
    components/vuMeter2.h
    components/MeterMapping.h
    main/MainComponent.h
    main/MainComponentButtons.cpp
    main/MainComponentDevices.cpp
    main/MainComponentLifecycle.cpp
    main/MainComponentScreen.cpp
    main/MainComponentTakes.cpp
    main/MainComponentTimer.cpp
    main/Prompts.cpp
    main/Prompts.h)

foreach(target recorder_engine recorder_settings recorder_cli recorder_window)
    target_include_directories(${target} PUBLIC
        "${PROJECT_SOURCE_DIR}"
        "${CMAKE_CURRENT_BINARY_DIR}/generated")
    target_compile_options(${target} PRIVATE -Wall -Wextra)
    target_link_libraries(${target} PRIVATE juce::juce_recommended_warning_flags)
    set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
endforeach()

target_link_libraries(recorder_engine PUBLIC juce_audio)
target_link_libraries(recorder_settings PUBLIC juce_audio)
target_link_libraries(recorder_cli PUBLIC recorder_engine recorder_settings)
target_link_libraries(recorder_window PUBLIC recorder_cli juce_gui recorder_resources)
