# Proves that one of the libraries without a window cannot include a GUI module's header: a
# source including one fails to compile with that library's include path and definitions,
# because the header is not found, while a source including the JUCE modules it may use compiles.
# Run as: cmake -DCOMPILER=... -DFLAGS=<file written by the build> -DSOURCES=<folder> -P gui_headers_check.cmake
include("${FLAGS}")   # sets library, includes, definitions
list(REMOVE_ITEM definitions "")   # a definition the build left empty

set(arguments -std=c++20 -fsyntax-only)
foreach(folder IN LISTS includes)
    list(APPEND arguments "-I${folder}")
endforeach()
foreach(definition IN LISTS definitions)
    list(APPEND arguments "-D${definition}")
endforeach()

execute_process(COMMAND "${COMPILER}" ${arguments} "${SOURCES}/AllowedHeaders.cpp"
                RESULT_VARIABLE allowed_result ERROR_VARIABLE allowed_errors)
if(NOT allowed_result EQUAL 0)
    message(FATAL_ERROR "${library}: a source including the JUCE audio modules does not compile with its flags:\n${allowed_errors}")
endif()

execute_process(COMMAND "${COMPILER}" ${arguments} "${SOURCES}/GuiHeader.cpp"
                RESULT_VARIABLE gui_result ERROR_VARIABLE gui_errors)
if(gui_result EQUAL 0)
    message(FATAL_ERROR "${library}: a source including <juce_gui_basics/juce_gui_basics.h> compiles with its flags: its include path reaches the GUI modules")
endif()
if(NOT gui_errors MATCHES "juce_gui_basics/juce_gui_basics\\.h[^\n]*(No such file|not found)")
    message(FATAL_ERROR "${library}: a source including <juce_gui_basics/juce_gui_basics.h> fails, but not because the header is not found:\n${gui_errors}")
endif()
message(STATUS "${library}: the JUCE audio modules are found, <juce_gui_basics/juce_gui_basics.h> is not")
