# Shared build settings of the project's own targets.

# Warnings are errors in our own code; generated code gets kiv_generated_sources() instead.
function(kiv_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
endfunction()

# The three libraries export only their extern "C" functions, so the helpers and the logging set-up
# compiled into each of them stay private to that library (one threshold, one log file each).
function(kiv_hidden_visibility target)
    set_target_properties(${target} PROPERTIES
        CXX_VISIBILITY_PRESET hidden
        C_VISIBILITY_PRESET hidden
        VISIBILITY_INLINES_HIDDEN ON)
endfunction()

# Sources produced by a generator are built without -Werror.
function(kiv_generated_sources)
    set_source_files_properties(${ARGN} PROPERTIES COMPILE_OPTIONS "-Wno-error;-w")
endfunction()

# kiv_add_test(name SOURCES ... LIBS ...): one GoogleTest program, run by ctest from the bin folder.
function(kiv_add_test name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    kiv_warnings(${name})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
    add_dependencies(${name} KivRuntimeFiles)
    add_test(NAME ${name} COMMAND ${name} WORKING_DIRECTORY ${KIV_BIN_DIR})
    set_tests_properties(${name} PROPERTIES TIMEOUT 600)
endfunction()
