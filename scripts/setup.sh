#!/usr/bin/env bash
# Sets up a Debian 12 machine for Corvantile desktop, builds it, then runs it or its tests
# or makes its Debian package.
#   bash scripts/setup.sh run    install what is missing, build, start the program
#   bash scripts/setup.sh test   install what is missing, build, run every test
#   bash scripts/setup.sh package  install what is missing, build, make the Debian package
set -euo pipefail
cd "$(dirname "$0")/.."

mode="${1:-}"
case "$mode" in
  run|test|package) ;;
  *) echo "usage: $0 run|test|package" >&2; exit 2 ;;
esac

build_packages=(
  build-essential cmake pkg-config
  libwebkit2gtk-4.1-dev libgtk-3-dev libayatana-appindicator3-1 libayatana-appindicator3-dev
  libbrotli-dev libicu-dev nlohmann-json3-dev libwayland-dev wayland-protocols
  libgtest-dev googletest libbenchmark-dev
)
# WebKit's sandbox for web pages runs them under bubblewrap behind xdg-dbus-proxy.
sandbox_packages=(bubblewrap xdg-dbus-proxy)
# The program needs a display; without one `run` starts it on a virtual one.
run_packages=("${sandbox_packages[@]}" xvfb xauth)
# CPack's Debian packages: dpkg-shlibdeps finds the libraries the program links to.
package_packages=(dpkg-dev file)
test_packages=(
  "${sandbox_packages[@]}" xvfb xauth dbus dbus-daemon python3 python3-dbus python3-dbusmock
  xdotool x11-utils openbox mutter clang libclang-rt-14-dev openssl
  gstreamer1.0-plugins-good gstreamer1.0-plugins-bad gstreamer1.0-gl libgl1-mesa-dri
  "${package_packages[@]}" desktop-file-utils appstream libglib2.0-bin lintian
  gir1.2-gtk-3.0 python3-gi weston
)

wanted=("${build_packages[@]}")
case "$mode" in
  run) wanted+=("${run_packages[@]}") ;;
  test) wanted+=("${test_packages[@]}") ;;
  package) wanted+=("${package_packages[@]}") ;;
esac

missing=()
for package in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
if [ "${#missing[@]}" -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
  "${sudo_cmd[@]}" apt-get update
  # With recommends: WebKitGTK's GStreamer and Mesa recommends serve media and rendering.
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y "${missing[@]}"
fi

jobs="$(nproc)"
build_tests=OFF
if [ "$mode" = test ]; then build_tests=ON; fi
# The test build also honours the test-only switches; a build for running never does.
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORV_BUILD_TESTS="$build_tests" \
  -DCORV_TEST_HOOKS="$build_tests"
cmake --build build -j "$jobs"

if [ "$mode" = run ]; then
  if [ "$(id -u)" -eq 0 ]; then
    echo "Starting Corvantile as root: its web pages keep root's capabilities in their sandbox." \
      "On a desktop, run this as your own user." >&2
  fi
  if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "No display: starting Corvantile on a virtual one (Xvfb)."
    exec xvfb-run -a build/src/corvantile-desktop "${@:2}"
  fi
  exec build/src/corvantile-desktop "${@:2}"
fi

if [ "$mode" = package ]; then
  (cd build && cpack)
  exit 0
fi

# Tests run in parallel. End-to-end modules each serve the development port: where each can
# have a network namespace of its own (as root) they run side by side, elsewhere by turns.
ctest --test-dir build --output-on-failure -j "$jobs"
