# Where an installation puts what: every install rule of the project, in one place. Included at the end of
# the top-level CMakeLists.txt, when every target exists.
#
#   <prefix>/include/kiv/              the public C headers (Pellix.h, Zandrel.h, KivLib.h)
#   <prefix>/lib/<multiarch>/          libPellix, libZandrel, libKivLib (versioned), pkgconfig/, cmake/Kiv/
#   <prefix>/lib/<multiarch>/kiv/      the platform and simulator libraries they load (generic names)
#   <prefix>/share/kiv/                settings/ and target/CypressFx3/, found by Os::dataFolder()
#   <prefix>/lib/udev/rules.d/         the udev rules
#   <prefix>/share/doc/kiv/            the README and the changelog, compressed
#   <prefix>/bin/Kiv, share/applications, share/icons/hicolor/scalable/apps   the window program

# The multiarch library folder, as Debian's own packages use it, whatever the prefix (GNUInstallDirs picks it
# only for /usr, and the package is installed there while the build is configured for another prefix).
if(NOT DEFINED CMAKE_INSTALL_LIBDIR AND CMAKE_LIBRARY_ARCHITECTURE)
    set(CMAKE_INSTALL_LIBDIR lib/${CMAKE_LIBRARY_ARCHITECTURE} CACHE PATH "Object code libraries (LIBDIR)")
endif()
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(KIV_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/kiv)
set(KIV_INSTALL_PRIVATE_LIBDIR ${CMAKE_INSTALL_LIBDIR}/kiv)
set(KIV_INSTALL_DATADIR ${CMAKE_INSTALL_DATADIR}/kiv)
set(KIV_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/Kiv)
set(KIV_INSTALL_PKGCONFIGDIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
set(KIV_PUBLIC_LIBRARIES Pellix Zandrel KivLib)

# kiv_relative_install_path(out from to): the path from one install folder to another, both given relative to
# the prefix (or absolute), so that what refers to the other works wherever the prefix is.
function(kiv_relative_install_path out from to)
    foreach(folder from to)
        if(IS_ABSOLUTE "${${folder}}")
            set(${folder}Full "${${folder}}")
        else()
            set(${folder}Full "${CMAKE_INSTALL_PREFIX}/${${folder}}")
        endif()
    endforeach()
    file(RELATIVE_PATH relative "${fromFull}" "${toFull}")
    string(REGEX REPLACE "/$" "" relative "${relative}")
    if(relative STREQUAL "")
        set(relative ".")
    endif()
    set(${out} "${relative}" PARENT_SCOPE)
endfunction()

# kiv_shared_library_closure(out targets...): the project's own shared libraries that the given targets
# link, directly or through static libraries, including the given ones that are shared libraries.
function(kiv_shared_library_closure out)
    set(pending ${ARGN})
    set(seen)
    set(found)
    while(pending)
        list(POP_FRONT pending target)
        string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" target "${target}")
        if(target IN_LIST seen OR NOT TARGET "${target}")
            continue()
        endif()
        list(APPEND seen ${target})
        get_target_property(aliased ${target} ALIASED_TARGET)
        get_target_property(imported ${target} IMPORTED)
        if(aliased OR imported)
            continue()
        endif()
        get_target_property(type ${target} TYPE)
        if(type STREQUAL "SHARED_LIBRARY")
            list(APPEND found ${target})
        endif()
        foreach(property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
            get_target_property(libraries ${target} ${property})
            if(libraries)
                list(APPEND pending ${libraries})
            endif()
        endforeach()
    endwhile()
    set(${out} ${found} PARENT_SCOPE)
endfunction()

# The platform and simulator libraries: what the public libraries link, and the simulator that Os loads when
# KIV_BENCH names a bench file.
kiv_shared_library_closure(kivInstalledLibraries ${KIV_PUBLIC_LIBRARIES} Simulator)
set(KIV_PRIVATE_LIBRARIES ${kivInstalledLibraries})
list(REMOVE_ITEM KIV_PRIVATE_LIBRARIES ${KIV_PUBLIC_LIBRARIES})

# Each library finds the private ones, and KivLib its Pellix and Zandrel, through its RUNPATH, relative to
# where it lies, so that an installation works in any prefix.
kiv_relative_install_path(kivPublicToPrivate ${CMAKE_INSTALL_LIBDIR} ${KIV_INSTALL_PRIVATE_LIBDIR})
set_target_properties(${KIV_PUBLIC_LIBRARIES} PROPERTIES INSTALL_RPATH "$ORIGIN/${kivPublicToPrivate};$ORIGIN")
set_target_properties(${KIV_PRIVATE_LIBRARIES} PROPERTIES INSTALL_RPATH "$ORIGIN")

# Os finds the data files of the installation it belongs to from the folder it is loaded from; the prefix
# configured is the last resort.
kiv_relative_install_path(kivPrivateToData ${KIV_INSTALL_PRIVATE_LIBDIR} ${KIV_INSTALL_DATADIR})
target_compile_definitions(Os PRIVATE KIV_DATA_FOLDER_FROM_LIBRARY="${kivPrivateToData}"
    KIV_INSTALLED_DATA_FOLDER="${CMAKE_INSTALL_FULL_DATADIR}/kiv")

install(TARGETS ${KIV_PUBLIC_LIBRARIES} LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
# The simulator keeps its link-time name too: Os loads it by that name.
set(kivLinkedPrivateLibraries ${KIV_PRIVATE_LIBRARIES})
list(REMOVE_ITEM kivLinkedPrivateLibraries Simulator)
install(TARGETS ${kivLinkedPrivateLibraries}
    LIBRARY DESTINATION ${KIV_INSTALL_PRIVATE_LIBDIR} NAMELINK_SKIP)
install(TARGETS Simulator LIBRARY DESTINATION ${KIV_INSTALL_PRIVATE_LIBDIR})
install(DIRECTORY ${KIV_PUBLIC_INCLUDE_DIR}/ DESTINATION ${KIV_INSTALL_INCLUDEDIR} FILES_MATCHING PATTERN "*.h")

# The data files, as they lie beside the program in the build tree.
install(DIRECTORY ${CMAKE_SOURCE_DIR}/settings DESTINATION ${KIV_INSTALL_DATADIR})
if(TARGET CypressFx3Image)
    install(DIRECTORY ${KIV_BIN_DIR}/target/CypressFx3 DESTINATION ${KIV_INSTALL_DATADIR}/target)
endif()
install(DIRECTORY ${CMAKE_SOURCE_DIR}/packaging/udev/ DESTINATION lib/udev/rules.d
    FILES_MATCHING PATTERN "*.rules")

# The package's documents where Debian keeps them: the README (the window points to its USB permissions) and
# the changelog, compressed as Debian compresses them (gzip -9n: no name or time stamp, so the same text gives
# the same bytes).
set(KIV_INSTALL_DOCDIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/kiv)
set(kivDocumentsDir ${CMAKE_BINARY_DIR}/doc)
set(kivDocumentSources README.md packaging/debian/changelog)
set(kivDocuments ${kivDocumentsDir}/README.md.gz ${kivDocumentsDir}/changelog.gz)
foreach(source compressed IN ZIP_LISTS kivDocumentSources kivDocuments)
    add_custom_command(OUTPUT ${compressed}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${kivDocumentsDir}
        COMMAND sh -c "gzip -9nc \"$1\" > \"$2\"" gzip ${CMAKE_SOURCE_DIR}/${source} ${compressed}
        DEPENDS ${CMAKE_SOURCE_DIR}/${source} VERBATIM)
endforeach()
add_custom_target(KivDocuments ALL DEPENDS ${kivDocuments})
install(FILES ${kivDocuments} DESTINATION ${KIV_INSTALL_DOCDIR})

# pkg-config files, relocatable: the prefix is found from where the file lies.
kiv_relative_install_path(kivPkgConfigToPrefix ${KIV_INSTALL_PKGCONFIGDIR} ${CMAKE_INSTALL_PREFIX})
set(KIV_PC_PREFIX "\${pcfiledir}/${kivPkgConfigToPrefix}")
set(KIV_PC_LIBDIR "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
set(KIV_PC_INCLUDEDIR "\${prefix}/${KIV_INSTALL_INCLUDEDIR}")
foreach(library ${KIV_PUBLIC_LIBRARIES})
    string(TOLOWER ${library} pcName)
    configure_file(${CMAKE_SOURCE_DIR}/packaging/pkgconfig/${pcName}.pc.in
        ${CMAKE_BINARY_DIR}/packaging/pkgconfig/${pcName}.pc @ONLY)
    install(FILES ${CMAKE_BINARY_DIR}/packaging/pkgconfig/${pcName}.pc DESTINATION ${KIV_INSTALL_PKGCONFIGDIR})
endforeach()

# find_package(Kiv): imported targets Kiv::KivLib, Kiv::Pellix, Kiv::Zandrel. The targets file is written
# here rather than exported, since the libraries' build links (platform libraries, test-only links) are not
# what a host program links.
kiv_relative_install_path(kivCMakeToLibdir ${KIV_INSTALL_CMAKEDIR} ${CMAKE_INSTALL_LIBDIR})
kiv_relative_install_path(kivCMakeToInclude ${KIV_INSTALL_CMAKEDIR} ${KIV_INSTALL_INCLUDEDIR})
configure_file(${CMAKE_SOURCE_DIR}/packaging/cmake/KivTargets.cmake.in
    ${CMAKE_BINARY_DIR}/packaging/cmake/KivTargets.cmake @ONLY)
configure_package_config_file(${CMAKE_SOURCE_DIR}/packaging/cmake/KivConfig.cmake.in
    ${CMAKE_BINARY_DIR}/packaging/cmake/KivConfig.cmake INSTALL_DESTINATION ${KIV_INSTALL_CMAKEDIR})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/packaging/cmake/KivConfigVersion.cmake
    COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/packaging/cmake/KivConfig.cmake
    ${CMAKE_BINARY_DIR}/packaging/cmake/KivConfigVersion.cmake ${CMAKE_BINARY_DIR}/packaging/cmake/KivTargets.cmake
    DESTINATION ${KIV_INSTALL_CMAKEDIR})

# The window program, once it is part of the build: it finds libKivLib in the library folder.
if(TARGET Kiv)
    kiv_relative_install_path(kivBinToLibdir ${CMAKE_INSTALL_BINDIR} ${CMAKE_INSTALL_LIBDIR})
    set_target_properties(Kiv PROPERTIES INSTALL_RPATH "$ORIGIN/${kivBinToLibdir}")
    install(TARGETS Kiv RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    if(EXISTS ${CMAKE_SOURCE_DIR}/packaging/desktop)
        install(DIRECTORY ${CMAKE_SOURCE_DIR}/packaging/desktop/ DESTINATION ${CMAKE_INSTALL_DATADIR}/applications
            FILES_MATCHING PATTERN "*.desktop")
        install(DIRECTORY ${CMAKE_SOURCE_DIR}/packaging/desktop/
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps FILES_MATCHING PATTERN "*.svg")
    endif()
endif()
