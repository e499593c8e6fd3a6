# JUCE's modules are compiled once, in two groups: juce_audio (what the engine may use) and
# juce_gui (the window's modules on top of it). Everything else gets the module definitions
# through the INTERFACE properties re-exported below, and the modules' headers through a folder of
# its group's own: a target that links only juce_audio (util, the engine, present, settings, the
# remote library, the commands) cannot even include a GUI header, its compiler does not find it.
set(brivel_juce_audio_modules juce_core juce_events juce_audio_basics juce_audio_devices juce_audio_formats)
set(brivel_juce_gui_modules juce_data_structures juce_graphics juce_gui_basics)

# A group's header folder: a link to each of its modules' folders in JUCE's modules folder, made
# anew at each configure so that a module taken out of a group leaves no link behind.
function(brivel_juce_module_folder folder)
    file(REMOVE_RECURSE "${folder}")
    file(MAKE_DIRECTORY "${folder}")
    foreach(module IN LISTS ARGN)
        get_target_property(modules_path juce::${module} INTERFACE_JUCE_MODULE_PATH)
        file(CREATE_LINK "${modules_path}/${module}" "${folder}/${module}" SYMBOLIC)
    endforeach()
endfunction()
set(BRIVEL_JUCE_AUDIO_HEADERS "${PROJECT_BINARY_DIR}/juce_modules/audio")
set(BRIVEL_JUCE_GUI_HEADERS "${PROJECT_BINARY_DIR}/juce_modules/gui")
brivel_juce_module_folder("${BRIVEL_JUCE_AUDIO_HEADERS}" ${brivel_juce_audio_modules})
brivel_juce_module_folder("${BRIVEL_JUCE_GUI_HEADERS}" ${brivel_juce_gui_modules})

add_library(juce_audio STATIC)

list(TRANSFORM brivel_juce_audio_modules PREPEND "juce::" OUTPUT_VARIABLE brivel_juce_audio_targets)
target_link_libraries(juce_audio
    PRIVATE
        ${brivel_juce_audio_targets}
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

target_include_directories(juce_audio INTERFACE "${BRIVEL_JUCE_AUDIO_HEADERS}")

# The GUI modules' own sources only: linking their JUCE targets would compile the audio group's
# modules (their dependencies) a second time.
add_library(juce_gui STATIC)

foreach(module IN LISTS brivel_juce_gui_modules)
    get_target_property(module_sources juce::${module} INTERFACE_SOURCES)
    target_sources(juce_gui PRIVATE ${module_sources})
    target_compile_definitions(juce_gui PUBLIC JUCE_MODULE_AVAILABLE_${module}=1)
endforeach()

target_include_directories(juce_gui PUBLIC "${BRIVEL_JUCE_GUI_HEADERS}")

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
