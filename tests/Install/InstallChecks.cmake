# One step of the install test (cmake -P), chosen by STEP:
#   Install              installs the build into PREFIX and checks where the pieces went
#   PkgConfigClients     builds each client program with pkg-config and runs it on the bench file
#   CMakePackageClients  builds the client programs with find_package(Kiv) and runs them on the bench file
#   KivStarts            starts the installed Kiv under Xvfb with --version (skipped when it is not installed)

function(fail)
    string(JOIN "" text ${ARGN})
    message(FATAL_ERROR "${text}")
endfunction()

# run(<what> COMMAND ...): runs a command; fails the step with its output when it does not exit with 0.
function(run what)
    cmake_parse_arguments(ARG "" "" "COMMAND" ${ARGN})
    execute_process(COMMAND ${ARG_COMMAND} RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output
        TIMEOUT 120)
    if(NOT result STREQUAL "0")
        fail("${what} failed (${result}):\n" "${output}")
    endif()
    message(STATUS "${what}: ${output}")
    set(runOutput "${output}" PARENT_SCOPE)
endfunction()

# The client programs run on the bench file, with their logs in the work folder.
set(clientEnvironment ${CMAKE_COMMAND} -E env KIV_BENCH=${SOURCE_DIR}/bench.json APPDATA=${WORK}/appdata)
set(clients Pellix Zandrel KivLib)
separate_arguments(linkOptions UNIX_COMMAND "${LINK_OPTIONS}")

if(STEP STREQUAL "Install")
    file(REMOVE_RECURSE ${WORK})
    run("cmake --install" COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX})
    set(expected
        ${INCLUDEDIR}/Pellix.h ${INCLUDEDIR}/Zandrel.h ${INCLUDEDIR}/KivLib.h
        ${LIBDIR}/pkgconfig/pellix.pc ${LIBDIR}/pkgconfig/zandrel.pc ${LIBDIR}/pkgconfig/kivlib.pc
        ${LIBDIR}/cmake/Kiv/KivConfig.cmake ${LIBDIR}/cmake/Kiv/KivConfigVersion.cmake
        ${LIBDIR}/kiv/libOs.so.1 ${LIBDIR}/kiv/libSimulator.so
        ${DATADIR}/settings/EepromMemoryMaps.xml ${DATADIR}/settings/FtdiDeviceConfig_VelmorantKiv.xml
        ${DATADIR}/target/CypressFx3/VelmorantFx3SlaveFifoApplication.img
        lib/udev/rules.d/60-kiv.rules share/doc/kiv/README.md.gz share/doc/kiv/changelog.gz)
    foreach(library ${clients})
        list(APPEND expected ${LIBDIR}/lib${library}.so.${VERSION} ${LIBDIR}/lib${library}.so)
    endforeach()
    foreach(path ${expected})
        if(NOT EXISTS ${PREFIX}/${path})
            fail("${path} is not installed")
        endif()
    endforeach()
    # The platform libraries stay private: no link-time names, nothing of theirs in the public folder; and
    # nothing that only the tests use is installed.
    file(GLOB misplaced RELATIVE ${PREFIX} ${PREFIX}/${LIBDIR}/kiv/lib*.so ${PREFIX}/${LIBDIR}/libOs*)
    file(GLOB_RECURSE testFiles RELATIVE ${PREFIX} ${PREFIX}/*LogTest* ${PREFIX}/*Tests)
    list(APPEND misplaced ${testFiles})
    list(REMOVE_ITEM misplaced ${LIBDIR}/kiv/libSimulator.so)
    if(misplaced)
        string(JOIN ", " misplaced ${misplaced})
        fail("installed where they do not belong: ${misplaced}")
    endif()

elseif(STEP STREQUAL "PkgConfigClients")
    set(ENV{PKG_CONFIG_PATH} ${PREFIX}/${LIBDIR}/pkgconfig)
    foreach(library ${clients})
        string(TOLOWER ${library} package)
        run("pkg-config ${package}" COMMAND pkg-config --cflags --libs ${package})
        separate_arguments(packageFlags UNIX_COMMAND "${runOutput}")
        run("pkg-config libdir" COMMAND pkg-config --variable=libdir ${package})
        string(STRIP "${runOutput}" libdir)
        set(program ${WORK}/pkg-config/${library}Client)
        file(MAKE_DIRECTORY ${WORK}/pkg-config)
        run("building ${library}Client" COMMAND ${C_COMPILER} -Wall -Wextra -Werror ${SOURCE_DIR}/${library}Client.c
            ${packageFlags} -Wl,-rpath,${libdir} ${linkOptions} -o ${program})
        run("${library}Client" COMMAND ${clientEnvironment} ${program})
    endforeach()

elseif(STEP STREQUAL "CMakePackageClients")
    set(clientBuild ${WORK}/cmake-client)
    run("configuring the find_package project" COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR}/CMakeClient -B ${clientBuild}
        -DCMAKE_PREFIX_PATH=${PREFIX} -DCMAKE_C_COMPILER=${C_COMPILER} "-DCMAKE_C_FLAGS=-Wall -Wextra -Werror"
        "-DCMAKE_EXE_LINKER_FLAGS=${LINK_OPTIONS}")
    run("building the find_package project" COMMAND ${CMAKE_COMMAND} --build ${clientBuild} --parallel 3)
    foreach(library ${clients})
        run("${library}Client" COMMAND ${clientEnvironment} ${clientBuild}/${library}Client)
    endforeach()

elseif(STEP STREQUAL "KivStarts")
    if(NOT EXISTS ${PREFIX}/bin/Kiv)
        message("Kiv is not installed: the window program is not part of this build, so its start is not checked")
        return()
    endif()
    run("Kiv --version" COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0 APPDATA=${WORK}/appdata
        ${XVFB} ${PREFIX}/bin/Kiv --version)
    # The window carries its own four-part version, apart from the libraries'.
    if(NOT runOutput MATCHES "(^|\n)Kiv [0-9]+\\.[0-9]+\\.[0-9]+\\.[0-9]+")
        fail("Kiv --version does not print \"Kiv\" and its version: ${runOutput}")
    endif()

else()
    fail("unknown step '${STEP}'")
endif()
