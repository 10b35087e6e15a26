#!/usr/bin/env bash
# Shared set-up of run.sh and test.sh: installs what is missing, configures and builds.
# Idempotent: with everything installed and built it only checks and returns.
set -euo pipefail

ZARNIT_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
ZARNIT_BUILD_DIR="${ZARNIT_BUILD_DIR:-$ZARNIT_ROOT/build}"
# Parallel jobs for the build and the tests; several checkouts building at once on one machine
# may want fewer.
ZARNIT_JOBS="${ZARNIT_JOBS:-$(nproc)}"
# Extra cmake arguments of a first configure (test.sh sets them for its sanitizer trees).
if [ -z "${ZARNIT_CONFIGURE_ARGS+set}" ]; then
    ZARNIT_CONFIGURE_ARGS=()
fi

zarnit_packages=(
    build-essential cmake ninja-build pkg-config ccache git
    juce-modules-source juce-tools
    libflac-dev libvorbis-dev libogg-dev libpng-dev libjpeg-dev zlib1g-dev
    libasound2-dev libcurl4-openssl-dev libfreetype-dev libfontconfig1-dev
    libx11-dev libxcomposite-dev libxcursor-dev libxext-dev libxinerama-dev libxrandr-dev libxrender-dev
    mesa-common-dev libgl1-mesa-dev libgl1-mesa-dri
    libboost-dev libsqlite3-dev
    libgtest-dev libgmock-dev libbenchmark-dev libebur128-dev libsoxr-dev
    xvfb xauth python3 ffmpeg
    fonts-material-design-icons-iconfont
)
# The npm client fetches the UI and title typefaces (zarnit_install_font_packages).
if ! command -v npm >/dev/null 2>&1; then
    zarnit_packages+=(npm)
fi

# Typefaces embedded at build time (cmake/ZarnitFonts.cmake reads them from here), pinned.
ZARNIT_NPM_DIR="$ZARNIT_ROOT/.deps/npm"
zarnit_font_packages=(@expo-google-fonts/ibm-plex-mono@0.4.1 @expo-google-fonts/audiowide@0.4.1)
zarnit_font_files=(
    "$ZARNIT_NPM_DIR/node_modules/@expo-google-fonts/ibm-plex-mono/500Medium/IBMPlexMono_500Medium.ttf"
    "$ZARNIT_NPM_DIR/node_modules/@expo-google-fonts/audiowide/400Regular/Audiowide_400Regular.ttf"
)

zarnit_install_packages() {
    local missing=()
    for package in "${zarnit_packages[@]}"; do
        if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$package")
        fi
    done
    if [ ${#missing[@]} -eq 0 ]; then
        return
    fi
    echo "Installing: ${missing[*]}"
    local sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        sudo=(sudo)
    fi
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

zarnit_install_font_packages() {
    local file
    for file in "${zarnit_font_files[@]}"; do
        if [ ! -f "$file" ]; then
            mkdir -p "$ZARNIT_NPM_DIR"
            # Only the font files are used: no package scripts run.
            npm install --prefix "$ZARNIT_NPM_DIR" --ignore-scripts --no-audit --no-fund --loglevel=error \
                "${zarnit_font_packages[@]}"
            return
        fi
    done
}

zarnit_configure_and_build() {
    export CCACHE_BASEDIR="$ZARNIT_ROOT"
    export CCACHE_NOHASHDIR=1
    if [ ! -f "$ZARNIT_BUILD_DIR/build.ninja" ]; then
        cmake -S "$ZARNIT_ROOT" -B "$ZARNIT_BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release \
            "${ZARNIT_CONFIGURE_ARGS[@]}"
    fi
    cmake --build "$ZARNIT_BUILD_DIR" --parallel "$ZARNIT_JOBS" "$@"
}

zarnit_install_packages
zarnit_install_font_packages
