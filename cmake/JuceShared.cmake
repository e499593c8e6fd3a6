# JUCE's modules are compiled once, in two groups: juce_audio (what the engine may use) and
# juce_gui (the window's modules on top of it). The engine links only juce_audio, so the build
# refuses a GUI include below the window. Everything else gets the module definitions and include
# paths through the INTERFACE properties re-exported below.
add_library(juce_audio STATIC)

target_link_libraries(juce_audio
    PRIVATE
        juce::juce_audio_formats
        juce::juce_audio_devices
        juce::juce_audio_basics
        juce::juce_events
        juce::juce_core
    PUBLIC
        juce::juce_recommended_config_flags)

target_compile_definitions(juce_audio
    PUBLIC
        JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
        JUCE_STANDALONE_APPLICATION=1
        JUCE_MODAL_LOOPS_PERMITTED=1
        JUCE_JACK=1
        JUCE_ALSA=1
        JUCE_USE_CURL=0
        JUCE_WEB_BROWSER=0
        JUCE_USE_FLAC=0
        JUCE_USE_OGGVORBIS=0
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_USE_XRANDR=1
        JUCE_JACK_CLIENT_NAME="${BRIVEL_PROGRAM_NAME}"
    INTERFACE
        $<TARGET_PROPERTY:juce_audio,COMPILE_DEFINITIONS>)

target_include_directories(juce_audio
    INTERFACE
        $<TARGET_PROPERTY:juce_audio,INCLUDE_DIRECTORIES>)

# The GUI modules' own sources only: linking their JUCE targets would compile the audio group's
# modules (their dependencies) a second time.
add_library(juce_gui STATIC)

foreach(module juce_data_structures juce_graphics juce_gui_basics)
    get_target_property(module_sources juce::${module} INTERFACE_SOURCES)
    target_sources(juce_gui PRIVATE ${module_sources})
    target_compile_definitions(juce_gui PUBLIC JUCE_MODULE_AVAILABLE_${module}=1)
endforeach()

target_link_libraries(juce_gui
    PUBLIC
        juce_audio
    PRIVATE
        juce::pkgconfig_juce_graphics_LINUX_DEPS
        juce::pkgconfig_JUCE_IMG_LINUX_DEPS)

foreach(target juce_audio juce_gui)
    set_target_properties(${target} PROPERTIES
        POSITION_INDEPENDENT_CODE ON
        VISIBILITY_INLINES_HIDDEN ON
        C_VISIBILITY_PRESET hidden
        CXX_VISIBILITY_PRESET hidden)
endforeach()
