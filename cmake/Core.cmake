configure_file("${PROJECT_SOURCE_DIR}/util/BuildSettings.h.in"
               "${CMAKE_CURRENT_BINARY_DIR}/generated/BuildSettings.h" @ONLY)

# Small plain helpers: padded numbers, bytes per second, the quit signals, the start-up trace.
add_library(recorder_util STATIC
    util/AudioBytes.h
    util/DecimalNumber.cpp
    util/DecimalNumber.h
    util/PaddedNumber.cpp
    util/PaddedNumber.h
    util/QuitSignals.cpp
    util/QuitSignals.h
    util/StartTrace.h
    "${CMAKE_CURRENT_BINARY_DIR}/generated/BuildSettings.h")

# The start-up trace is built into the benchmark build only.
if(BRIVEL_BUILD_BENCH)
    target_sources(recorder_util PRIVATE util/StartTrace.cpp)
    target_compile_definitions(recorder_util PUBLIC BRIVEL_START_TRACE=1)
endif()

# The recording engine: device callback, take, disk thread, input meters, events, naming and the
# WAV file layer. No GUI module: it runs with no display.
add_library(recorder_engine STATIC
    engine/BroadcastTime.cpp
    engine/BroadcastTime.h
    engine/BroadcastWave.cpp
    engine/ChannelRings.cpp
    engine/ChannelRings.h
    engine/DeviceEntry.h
    engine/DeviceTimeline.h
    engine/DeviceList.cpp
    engine/DeviceList.h
    engine/DeviceWorker.cpp
    engine/DeviceWorker.h
    engine/DiskThread.cpp
    engine/DiskThread.h
    engine/FrameClock.cpp
    engine/FrameClock.h
    engine/InputHistory.cpp
    engine/InputHistory.h
    engine/InputMeters.cpp
    engine/InputMeters.h
    engine/IxmlChunk.cpp
    engine/IxmlChunk.h
    engine/JackDevice.cpp
    engine/JackDevice.h
    engine/JackLibrary.cpp
    engine/JackLibrary.h
    engine/LevelFollower.cpp
    engine/LevelFollower.h
    engine/OwnClient.cpp
    engine/OwnClient.h
    engine/PcmConversion.cpp
    engine/PcmConversion.h
    engine/Recorder.cpp
    engine/Recorder.h
    engine/Take.cpp
    engine/Take.h
    engine/TakeEvents.cpp
    engine/TakeEvents.h
    engine/TakeFileRepair.cpp
    engine/TakeFileRepair.h
    engine/TakeFileWriter.cpp
    engine/TakeFileWriter.h
    engine/TakeNaming.cpp
    engine/TakeNaming.h
    engine/TakeTypes.cpp
    engine/TakeTypes.h
    engine/TakesOnDisk.cpp
    engine/TakesOnDisk.h
    engine/ThreadRole.cpp
    engine/ThreadRole.h
    engine/WavChunks.cpp
    engine/WavChunks.h
    engine/WavHeaderLayout.cpp
    engine/WavHeaderLayout.h)

# What the front ends show, the window's, the command line's and the web page's alike: the
# counter's and the disk panel's texts, the meters' scale and colours, the halt and event texts,
# the status line, the refresh rates. No GUI module.
add_library(recorder_present STATIC
    present/CounterText.cpp
    present/CounterText.h
    present/DiskPanelText.cpp
    present/DiskPanelText.h
    present/MeterMapping.h
    present/ProgressLine.cpp
    present/ProgressLine.h
    present/RefreshRates.h
    present/SizeText.cpp
    present/SizeText.h
    present/TakeTexts.cpp
    present/TakeTexts.h)

# The settings files (the window's, serve's) and the per-user folders (no GUI module either).
add_library(recorder_settings STATIC
    settings/ServeSettingsFile.cpp
    settings/ServeSettingsFile.h
    settings/SettingsStore.cpp
    settings/SettingsStore.h
    settings/SettingsValues.cpp
    settings/SettingsValues.h)

# Every command without a window (devices, record, align, serve). No GUI module: it never
# connects to a display.
add_library(recorder_cli STATIC
    cli/Align.cpp
    cli/AlignCopy.cpp
    cli/AlignCopy.h
    cli/Align.h
    cli/ChannelList.cpp
    cli/ChannelList.h
    cli/CommandDevice.cpp
    cli/CommandDevice.h
    cli/CommandLine.cpp
    cli/CommandLine.h
    cli/CommandWords.cpp
    cli/CommandWords.h
    cli/DeviceChoice.cpp
    cli/DeviceChoice.h
    cli/DeviceListing.cpp
    cli/DeviceListing.h
    cli/ExitStatus.cpp
    cli/ExitStatus.h
    cli/ListenAddress.cpp
    cli/ListenAddress.h
    cli/ManPage.cpp
    cli/ManPage.h
    cli/Options.cpp
    cli/Options.h
    cli/Record.cpp
    cli/Record.h
    cli/Serve.cpp
    cli/Serve.h
    cli/ServiceNotifier.cpp
    cli/ServiceNotifier.h
    cli/ServeDevice.cpp
    cli/ServeDevice.h
    cli/TakeRun.cpp
    cli/TakeRun.h)

# The web library "serve" runs: the page, its HTTP API, its stream and the access token, over
# Debian's civetweb. No GUI module.
# (Debian's CMake files for it name the civetweb server program too, which the library package
# does not bring: the header and the library are found directly.)
find_path(CIVETWEB_INCLUDE_DIR civetweb.h REQUIRED)
find_library(CIVETWEB_LIBRARY civetweb REQUIRED)
add_library(recorder_remote STATIC
    remote/AccessToken.cpp
    remote/AccessToken.h
    remote/RecorderControl.cpp
    remote/RecorderControl.h
    remote/RemoteApi.cpp
    remote/RemoteApi.h
    remote/RemotePage.cpp
    remote/RemotePage.h
    remote/TakeFileHandle.cpp
    remote/TakeFileHandle.h
    remote/WebServer.cpp
    remote/WebServer.h)

# Our widgets, each with its window-free logic beside it.
add_library(recorder_components STATIC
    components/CheckBox.cpp
    components/CheckBox.h
    components/ClosingOverlay.cpp
    components/ClosingOverlay.h
    components/CounterComponent.cpp
    components/CounterComponent.h
    components/DiskPanel.cpp
    components/DiskPanel.h
    components/FilledPanel.cpp
    components/FilledPanel.h
    components/HoverTooltips.cpp
    components/HoverTooltips.h
    components/LevelMeter.cpp
    components/LevelMeter.h)

# The window: the main component and its children, as a view over the engine.
add_library(recorder_window STATIC
    main/ChannelStrip.cpp
    main/ChannelStrip.h
    main/DevicePicker.cpp
    main/DevicePicker.h
    main/MainComponent.cpp
    main/MainComponent.h
    main/Prompts.cpp
    main/Prompts.h
    main/StatusArea.cpp
    main/StatusArea.h
    main/TakeDestination.cpp
    main/TakeDestination.h
    main/TakeEventLog.h
    main/WindowLayout.h)

# The window's application: the start checks and the main window.
add_library(recorder_app STATIC
    app/BrivelRecorderApplication.cpp
    app/BrivelRecorderApplication.h
    app/DisplayLoss.cpp
    app/DisplayLoss.h
    app/StartChecks.cpp
    app/StartChecks.h)

# The engine owns the JACK device type: it takes libjack's declarations (the library itself is
# loaded when first used, so the program runs without it).
find_package(PkgConfig REQUIRED)
pkg_check_modules(JACK_HEADERS REQUIRED jack)
target_include_directories(recorder_engine PRIVATE ${JACK_HEADERS_INCLUDE_DIRS})
# PipeWire's JACK client library lies in the multiarch library folder (Debian's pipewire-jack:
# /usr/lib/<multiarch>/pipewire-0.3/jack); the one the program is built for is a place to look.
set_source_files_properties(engine/JackLibrary.cpp PROPERTIES
    COMPILE_DEFINITIONS "BRIVEL_LIBRARY_ARCHITECTURE=\"${CMAKE_LIBRARY_ARCHITECTURE}\"")

# "serve" tells systemd when it is ready and pings its watchdog through Debian's libsystemd.
pkg_check_modules(SYSTEMD REQUIRED IMPORTED_TARGET libsystemd)

# A take's files go out as one ZIP, written as it is sent, through Debian's libarchive.
pkg_check_modules(LIBARCHIVE REQUIRED IMPORTED_TARGET libarchive)

foreach(target recorder_util recorder_engine recorder_present recorder_settings recorder_cli recorder_remote recorder_components recorder_window recorder_app)
    target_include_directories(${target} PUBLIC
        "${PROJECT_SOURCE_DIR}"
        "${CMAKE_CURRENT_BINARY_DIR}/generated")
    target_link_libraries(${target} PRIVATE brivel_build_flags)
    set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
endforeach()

target_link_libraries(recorder_util PUBLIC juce_audio)
target_link_libraries(recorder_engine PUBLIC recorder_util juce_audio)
target_link_libraries(recorder_present PUBLIC recorder_engine recorder_util juce_audio)
target_link_libraries(recorder_settings PUBLIC recorder_engine juce_audio)
target_link_libraries(recorder_cli PUBLIC recorder_engine recorder_present recorder_settings recorder_remote)
target_link_libraries(recorder_cli PRIVATE PkgConfig::SYSTEMD)
target_include_directories(recorder_remote SYSTEM PRIVATE "${CIVETWEB_INCLUDE_DIR}")
target_link_libraries(recorder_remote PUBLIC recorder_engine recorder_present remote_page "${CIVETWEB_LIBRARY}")
target_link_libraries(recorder_remote PRIVATE PkgConfig::LIBARCHIVE)
target_link_libraries(recorder_components PUBLIC recorder_present juce_gui)
target_link_libraries(recorder_window PUBLIC recorder_engine recorder_present recorder_settings recorder_components recorder_resources)
target_link_libraries(recorder_app PUBLIC recorder_window recorder_cli recorder_remote)

# The manual page: its option list and synopsis come from the command line's option table.
add_executable(brivel_manpage cli/ManPageMaker.cpp)
target_link_libraries(brivel_manpage PRIVATE recorder_cli brivel_build_flags)
add_custom_command(OUTPUT "${CMAKE_CURRENT_BINARY_DIR}/brivel-recorder.1"
    COMMAND brivel_manpage "${PROJECT_SOURCE_DIR}/resources/brivel-recorder.1.in" "${CMAKE_CURRENT_BINARY_DIR}/brivel-recorder.1"
            "BRIVEL_PRODUCT_NAME=${BRIVEL_PRODUCT_NAME}" "BRIVEL_COMPANY_NAME=${BRIVEL_COMPANY_NAME}"
            "BRIVEL_PROGRAM_NAME=${BRIVEL_PROGRAM_NAME}"
            "PROJECT_VERSION=${PROJECT_VERSION}"
    DEPENDS brivel_manpage "${PROJECT_SOURCE_DIR}/resources/brivel-recorder.1.in"
    VERBATIM)
add_custom_target(man_page ALL DEPENDS "${CMAKE_CURRENT_BINARY_DIR}/brivel-recorder.1")
