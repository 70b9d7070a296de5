#!/usr/bin/env bash
# Sets up a Debian 12 machine for Punchkeep, builds it, and runs the station or the tests.
#   ./run.sh station   install packages, build, start the station
#   ./run.sh tests     install packages, build, run every test
#   ./run.sh asan      the same tests in a build of their own under Address-,
#                      UndefinedBehavior- and LeakSanitizer (build-asan/)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${PUNCHKEEP_BUILD_DIR:-$here/build}
asan_build=${PUNCHKEEP_ASAN_BUILD_DIR:-$here/build-asan}

packages=(build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools libqt6sql6-sqlite libgl-dev
  fonts-liberation poppler-utils
  libsqlite3-dev sqlite3 libjpeg62-turbo-dev libcurl4-openssl-dev libzip-dev zlib1g-dev
  clang libclang-rt-14-dev xvfb xauth python3
  python3-openpyxl
  desktop-file-utils
  libv4l-dev
  python3-aiosmtpd openssl
  postgresql libqt6sql6-psql libpq-dev)

install_packages() {
  local missing=()
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=()
  [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  echo "Installing: ${missing[*]}"
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# CMAKE_C_COMPILER_LAUNCHER / CMAKE_CXX_COMPILER_LAUNCHER from the environment
# (ccache, say) are taken by CMake itself.
build_all() {
  cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$build" --parallel
}

build_asan() {
  cmake -S "$here" -B "$asan_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPUNCHKEEP_SANITIZE=ON >/dev/null
  cmake --build "$asan_build" --parallel
}

case "${1:-}" in
  station)
    install_packages
    build_all
    exec "$build/bin/punchkeep"
    ;;
  tests)
    install_packages
    build_all
    cd "$build"
    QT_QPA_PLATFORM=offscreen ctest --output-on-failure --timeout 900 -j2
    ;;
  asan)
    install_packages
    build_asan
    cd "$asan_build"
    # The fuzz targets carry their own sanitizers and ran with the plain build.
    QT_QPA_PLATFORM=offscreen ctest --output-on-failure --timeout 900 -j2 -E '^fuzz_'
    ;;
  *)
    echo "usage: $0 station|tests|asan" >&2
    exit 2
    ;;
esac
