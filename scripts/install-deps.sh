#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need; installs nothing when all are present.
set -euo pipefail

packages=(
    build-essential cmake pkg-config
    libgtest-dev libgmock-dev
    libboost-dev libboost-iostreams-dev
    libxerces-c-dev xsdcxx
    libssl-dev
    nlohmann-json3-dev
    libusb-1.0-0-dev
    clang-14 libclang-rt-14-dev
    libftdi1-dev
    libx11-dev libxtst-dev qtbase5-dev qtdeclarative5-dev libqt5svg5-dev qtbase5-dev-tools qtdeclarative5-dev-tools
    qml-module-qtquick2 qml-module-qtquick-window2 qml-module-qtquick-controls qml-module-qtquick-dialogs
    qml-module-qtquick-layouts qml-module-qt-labs-settings qml-module-qt-labs-folderlistmodel
    qml-module-qtquick-privatewidgets qml-module-qttest qml-module-qtgraphicaleffects
    xvfb xauth fonts-open-sans fonts-font-awesome fonts-dejavu-core
    dpkg-dev fakeroot file lintian
)

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

echo "Installing: ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
    sudo_cmd=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
