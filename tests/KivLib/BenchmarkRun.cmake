# One run of a benchmark program (cmake -P), chosen by STEP:
#   WithDataFiles     from the bin folder, beside settings/: it succeeds and prints its figures
#   WithoutDataFiles  a copy of it in a folder of its own, beside links to the libraries it loads and no data
#                     files: it fails with an error line and prints no figure, since what it would time is an
#                     enumeration that identified nothing
# Arguments: PROGRAM, WORK (a scratch folder), INSTALLED_DATA (where an installation keeps its data files,
# which the copy would find), ERROR (a text the error line holds).

function(fail)
    string(JOIN "" text ${ARGN})
    message(FATAL_ERROR "${text}")
endfunction()

get_filename_component(bin ${PROGRAM} DIRECTORY)
get_filename_component(name ${PROGRAM} NAME)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/appdata)

if(STEP STREQUAL "WithDataFiles")
    set(program ${PROGRAM})
elseif(STEP STREQUAL "WithoutDataFiles")
    if(EXISTS ${INSTALLED_DATA}/settings)
        message("an installation's data files lie in ${INSTALLED_DATA}, so the benchmark is not without them")
        return()
    endif()
    # The program is copied, since the folder it is found in is that of its resolved path; links suffice for
    # the libraries, which know the folder they were loaded from by the name they were loaded by.
    file(COPY ${PROGRAM} DESTINATION ${WORK})
    file(GLOB libraries RELATIVE ${bin} ${bin}/lib*.so*)
    foreach(library ${libraries})
        file(CREATE_LINK ${bin}/${library} ${WORK}/${library} SYMBOLIC)
    endforeach()
    set(program ${WORK}/${name})
else()
    fail("unknown STEP '${STEP}'")
endif()

execute_process(COMMAND ${CMAKE_COMMAND} -E env APPDATA=${WORK}/appdata ${program}
    WORKING_DIRECTORY ${WORK} RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors TIMEOUT 300)
message("exit status: ${result}\nstandard output:\n${output}\nstandard error:\n${errors}")
string(REGEX MATCHALL "[0-9] ms" figures "${output}")

if(STEP STREQUAL "WithDataFiles")
    if(NOT result STREQUAL "0" OR NOT figures)
        fail("${name} beside its data files did not succeed with figures")
    endif()
else()
    if(result STREQUAL "0")
        fail("${name} without its data files succeeded")
    endif()
    if(figures)
        fail("${name} without its data files printed figures")
    endif()
    string(FIND "${errors}" "${ERROR}" at)
    if(at EQUAL -1)
        fail("${name} without its data files did not say '${ERROR}'")
    endif()
endif()
