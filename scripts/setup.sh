# Shared by scripts/run and scripts/test: installs what the build and the
# tests need from Debian, then configures and builds a preset.
set -euo pipefail

PACKAGES=(
    # build
    g++ cmake ninja-build pkg-config ccache
    qt6-base-dev qt6-base-dev-tools libgl-dev libx11-dev
    libjpeg62-turbo-dev libfontconfig-dev libasound2-dev libexiv2-dev libpng-dev
    libwebp-dev libtiff-dev libheif-dev
    # tests and benchmarks
    libgtest-dev libgmock-dev libbenchmark-dev
    xvfb xauth xdotool x11-utils imagemagick libjpeg-turbo-progs fontconfig libimage-exiftool-perl
    fonts-dejavu-core fonts-dejavu-extra fonts-arphic-ukai fonts-wqy-microhei xfonts-base fonts-urw-base35
    # Qt's own dialogs in the user's language
    qt6-translations-l10n
    # the Debian package and the desktop files (cpack -G DEB and its checks)
    dpkg-dev file desktop-file-utils appstream
)

root_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

install_packages() {
    local missing=()
    for package in "${PACKAGES[@]}"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    if [ "$(id -u)" -ne 0 ]; then
        echo "Missing packages. Install them with:" >&2
        echo "  sudo apt-get install -y ${missing[*]}" >&2
        exit 1
    fi
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# configure_and_build PRESET [build arguments...]: the build settings live in
# CMakePresets.json only.
configure_and_build() {
    local preset=$1
    shift
    (cd "$root_dir" && cmake --preset "$preset" && cmake --build --preset "$preset" "$@")
}
