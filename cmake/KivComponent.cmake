# Shared build settings of the project's own targets.

# Warnings are errors in our own code; generated code gets kiv_generated_sources() instead.
function(kiv_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
endfunction()

# The three libraries export only their extern "C" functions, so the helpers and the logging set-up
# compiled into each of them stay private to that library (one threshold, one log file each). The platform
# and simulator libraries hide all but what they mark for export.
function(kiv_hidden_visibility target)
    set_target_properties(${target} PROPERTIES
        CXX_VISIBILITY_PRESET hidden
        C_VISIBILITY_PRESET hidden
        VISIBILITY_INLINES_HIDDEN ON)
endfunction()

# A shared library carries the project's version, with its major number in the soname. Given a linker
# version script (EXPORTS), the library exports the names the script lists and nothing else: neither the
# standard library's template code compiled into it (whose unique symbols would keep it from unloading)
# nor what the sanitizer build adds.
function(kiv_shared_library target)
    cmake_parse_arguments(ARG "" "EXPORTS" "" ${ARGN})
    set_target_properties(${target} PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
    if(ARG_EXPORTS)
        target_link_options(${target} PRIVATE "LINKER:--version-script=${ARG_EXPORTS}")
        set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${ARG_EXPORTS})
    endif()
endfunction()

# What the platform and simulator libraries offer other components: their headers mark it, the namespace of
# a header between KIV_COMPONENT_API_BEGIN and KIV_COMPONENT_API_END, a class or a C function with
# KIV_COMPONENT_API; the rest stays inside the library. A visibility pragma rather than an attribute on the
# namespace, because clang applies a namespace's attribute only to what is defined inside that very block.
add_compile_definitions("KIV_COMPONENT_API=[[gnu::visibility(\"default\")]]"
    "KIV_COMPONENT_API_BEGIN=_Pragma(\"GCC visibility push(default)\")"
    "KIV_COMPONENT_API_END=_Pragma(\"GCC visibility pop\")")

# The platform and simulator libraries: internals hidden, what other components use marked for export,
# and versioned.
function(kiv_component_libraries)
    foreach(target ${ARGN})
        kiv_hidden_visibility(${target})
        kiv_shared_library(${target})
    endforeach()
endfunction()

# Sources produced by a generator are built without -Werror.
function(kiv_generated_sources)
    set_source_files_properties(${ARGN} PROPERTIES COMPILE_OPTIONS "-Wno-error;-w")
endfunction()

# kiv_add_test(name SOURCES ... LIBS ... [LABEL component]): one GoogleTest program, run from the bin
# folder. Each of its test cases is a ctest test of its own, named <program>.<suite>.<case> and labelled with
# its component (by default the name of the tests/ folder it is in), so that `ctest -L Pellix` runs one
# component. The cases are listed when ctest runs, not at build time, so that a sanitizer-built program is
# never started by the build.
function(kiv_add_test name)
    cmake_parse_arguments(ARG "" "LABEL" "SOURCES;LIBS" ${ARGN})
    if(NOT ARG_LABEL)
        get_filename_component(ARG_LABEL ${CMAKE_CURRENT_SOURCE_DIR} NAME)
    endif()
    add_executable(${name} ${ARG_SOURCES})
    kiv_warnings(${name})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
    add_dependencies(${name} KivRuntimeFiles)
    gtest_discover_tests(${name}
        TEST_PREFIX ${name}.
        WORKING_DIRECTORY ${KIV_BIN_DIR}
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 60
        PROPERTIES LABELS ${ARG_LABEL} TIMEOUT 600)
endfunction()

# kiv_add_benchmark(name SOURCES ... LIBS ...): a program that prints modelled figures, run by hand from the bin
# folder and not by ctest. Like a test program it reads the data files beside it, so it is not built without
# them: a benchmark built alone must measure what a full build's would.
function(kiv_add_benchmark name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    kiv_warnings(${name})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS})
    add_dependencies(${name} KivRuntimeFiles)
endfunction()

# kiv_include_root(target prefix): the headers of the target's folder (and of its subfolders that are not
# components of their own) become visible as "<prefix>/<path below the folder>", to the target itself and to
# the targets that link it, and to no other. Each target gets an include root of its own in the build tree
# that holds links to just its headers, so a component that includes a header of a component it does not
# link fails to build.
function(kiv_include_root target prefix)
    set(root ${CMAKE_BINARY_DIR}/include/${target})
    file(REMOVE_RECURSE ${root})
    file(GLOB_RECURSE headers RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} CONFIGURE_DEPENDS
        ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
    foreach(relative ${headers})
        # A subfolder with a CMakeLists.txt of its own is another component.
        get_filename_component(folder ${relative} DIRECTORY)
        set(ownComponent FALSE)
        while(NOT folder STREQUAL "")
            if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/CMakeLists.txt)
                set(ownComponent TRUE)
            endif()
            get_filename_component(folder ${folder} DIRECTORY)
        endwhile()
        if(ownComponent)
            continue()
        endif()
        if(prefix STREQUAL "")
            set(link ${root}/${relative})
        else()
            set(link ${root}/${prefix}/${relative})
        endif()
        get_filename_component(linkFolder ${link} DIRECTORY)
        file(MAKE_DIRECTORY ${linkFolder})
        file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR}/${relative} ${link} SYMBOLIC)
    endforeach()
    target_include_directories(${target} PUBLIC ${root})
endfunction()

# kiv_add_gui_test(name COMMAND program [arguments...] [LABEL component]): a test of the window program that
# needs a display. It runs under a private Xvfb server of its own (scripts/with-xvfb.sh), from the bin
# folder. LeakSanitizer is off for these: the X and font libraries keep caches until exit by design.
function(kiv_add_gui_test name)
    cmake_parse_arguments(ARG "" "LABEL" "COMMAND" ${ARGN})
    if(NOT ARG_LABEL)
        get_filename_component(ARG_LABEL ${CMAKE_CURRENT_SOURCE_DIR} NAME)
    endif()
    add_test(NAME ${name} COMMAND ${CMAKE_SOURCE_DIR}/scripts/with-xvfb.sh ${ARG_COMMAND}
        WORKING_DIRECTORY ${KIV_BIN_DIR})
    set_tests_properties(${name} PROPERTIES LABELS ${ARG_LABEL} TIMEOUT 600
        ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0;QT_QPA_PLATFORM=xcb")
endfunction()
