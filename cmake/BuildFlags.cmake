# The flags every library and program of ours is built with: one interface target that each links
# privately, so the warnings (and any flag added later) reach a new target by linking it.
add_library(brivel_build_flags INTERFACE)
target_compile_options(brivel_build_flags INTERFACE -Wall -Wextra)
target_link_libraries(brivel_build_flags INTERFACE juce::juce_recommended_warning_flags)

# The test command builds with warnings as errors (scripts/test.sh): a warning left in stops it.
option(BRIVEL_WARNINGS_AS_ERRORS "Treat our targets' warnings as errors" OFF)
if(BRIVEL_WARNINGS_AS_ERRORS)
    target_compile_options(brivel_build_flags INTERFACE -Werror)
endif()

# The thread-role checks (engine/ThreadRole.h): on in debug builds and the test scripts' builds,
# compiled out of the others. Set here so that every target agrees on them.
if(CMAKE_BUILD_TYPE STREQUAL "Debug")
    set(brivel_thread_checks_default ON)
else()
    set(brivel_thread_checks_default OFF)
endif()
option(BRIVEL_THREAD_CHECKS "Abort when a member is called on a thread its comment does not allow" ${brivel_thread_checks_default})
target_compile_definitions(brivel_build_flags INTERFACE BRIVEL_THREAD_CHECKS=$<BOOL:${BRIVEL_THREAD_CHECKS}>)

# Targets built from code that is not ours: JUCE's modules and the generated binary data.
set(BRIVEL_FOREIGN_TARGETS juce_audio juce_gui recorder_resources remote_page)

# Refuses a configuration in which one of our compiled targets does not link the flags.
function(brivel_check_build_flags directory)
    get_property(targets DIRECTORY "${directory}" PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
        get_target_property(type ${target} TYPE)
        if(NOT type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$"
           OR target IN_LIST BRIVEL_FOREIGN_TARGETS)
            continue()
        endif()
        get_target_property(linked ${target} LINK_LIBRARIES)
        if(NOT "brivel_build_flags" IN_LIST linked)
            message(FATAL_ERROR "${target} does not link brivel_build_flags: it would be built without our warnings")
        endif()
    endforeach()
    get_property(subdirectories DIRECTORY "${directory}" PROPERTY SUBDIRECTORIES)
    foreach(subdirectory IN LISTS subdirectories)
        brivel_check_build_flags("${subdirectory}")
    endforeach()
endfunction()

# One of our libraries: its headers are reached from the top of the tree ("engine/Recorder.h") and
# from the generated folder (<BuildSettings.h>), it is built with our flags, and position-independent
# code (the fuzzers and the package's hardened program link it). What it links is said beside it.
function(brivel_add_library target)
    add_library(${target} STATIC ${ARGN})
    target_include_directories(${target} PUBLIC "${PROJECT_SOURCE_DIR}" "${PROJECT_BINARY_DIR}/generated")
    target_link_libraries(${target} PRIVATE brivel_build_flags)
    set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
endfunction()
# Debian's hardening, the flags dpkg-buildflags gives with hardening=+all, for everything linked
# into the program (JUCE's modules and the generated data too, so set for the whole build rather
# than on brivel_build_flags): the checked forms of the C library's string and memory functions
# (they need the optimiser, so not in Debug builds), stack protectors, and a relocation table
# resolved at start and then made read-only. The sanitizer builds (flags with -fsanitize, as
# scripts/sanitize.sh and scripts/fuzz.sh give them) go without: their own checks stand in.
option(BRIVEL_HARDENING "Build with Debian's hardening flags (fortified functions, stack protectors, full RELRO)" ON)
if(BRIVEL_HARDENING AND NOT "${CMAKE_CXX_FLAGS} ${CMAKE_C_FLAGS}" MATCHES "-fsanitize")
    foreach(language C CXX)
        string(APPEND CMAKE_${language}_FLAGS " -fstack-protector-strong")
        foreach(config RELEASE RELWITHDEBINFO MINSIZEREL)
            # -U first: a compiler or CPPFLAGS that define it already would warn of a redefinition.
            string(APPEND CMAKE_${language}_FLAGS_${config} " -U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2")
        endforeach()
    endforeach()
    foreach(kind EXE SHARED MODULE)
        string(APPEND CMAKE_${kind}_LINKER_FLAGS " -Wl,-z,relro -Wl,-z,now")
    endforeach()
endif()
