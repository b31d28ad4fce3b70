# The Debian package of an installation (cpack -G DEB, or make package in the build folder): what
# cmake/KivInstall.cmake installs, below /usr. Its dependencies are the Debian libraries the binaries link
# (dpkg-shlibdeps; a sanitizer build so depends on the sanitizers' runtimes) and what the window program loads
# at run time without linking it: its QML modules and fonts.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kiv)
set(CPACK_PACKAGE_VENDOR Velmorant)
set(CPACK_PACKAGE_CONTACT "Velmorant <kiv@velmorant.invalid>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "configures FPGA and SoC modules over FT2232H and FX3 USB bridges")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Kiv finds the Tolva and Brenna modules attached over an FT2232H or an FX3 USB
bridge, identifies each from its secure EEPROM, configures its FPGA, programs,
reads, erases and tests its SPI flash, boots it, and gives I2C and JTAG access.
The package holds the libraries Pellix, Zandrel and KivLib with their headers,
pkg-config files and CMake package, their data files, and the udev rules that
let the group plugdev open the boards.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The public libraries are announced to dpkg-shlibdeps of other packages, and to ldconfig by a trigger.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_SOURCE_DIR}/packaging/debian/triggers)
# The platform libraries are private to the package; dpkg-shlibdeps finds them there.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_INSTALL_LIBDIR}/kiv)

if(TARGET Kiv)
    set(CPACK_DEBIAN_PACKAGE_DEPENDS
        "qml-module-qtquick2, qml-module-qtquick-window2, qml-module-qtquick-controls, \
qml-module-qtquick-dialogs, qml-module-qtquick-layouts, qml-module-qt-labs-settings, \
qml-module-qt-labs-folderlistmodel, qml-module-qtquick-privatewidgets, qml-module-qtgraphicaleffects, \
libqt5svg5, fonts-open-sans, fonts-font-awesome")
endif()

include(CPack)
