#!/usr/bin/env bash
# Remakes the README's pictures in docs/pictures from the real programs:
# builds bkd, bkdinst, the tools and the capture program, drives the programs
# through every screen on a pseudo-terminal over a small fixture drive, and
# renders each screen with the PC's 8x16 code page 437 font in the 16 DOS
# colours.
#
#   docs/make-pictures.sh [BUILD_DIR]     (default: build)
#
# The font is default8x16.psf.gz of Debian's console-data package. When that
# package is not installed, its .deb is fetched with "apt-get download" and
# unpacked into BUILD_DIR/docs/font, so nothing is installed on the machine.
# Needs python3 (standard library only) and Info-ZIP zip, which setup.sh
# installs.
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$repo/build}"
case "$build" in /*) ;; *) build="$PWD/$build" ;; esac

cmake -S "$repo" -B "$build" >/dev/null
cmake --build "$build" -j"$(nproc)" --target capture_screens

font=/usr/share/consolefonts/default8x16.psf.gz
if [ ! -f "$font" ]; then
  fontdir="$build/docs/font"
  font="$fontdir/usr/share/consolefonts/default8x16.psf.gz"
  if [ ! -f "$font" ]; then
    mkdir -p "$fontdir"
    (cd "$fontdir" && apt-get download console-data >/dev/null && dpkg-deb -x console-data_*.deb .)
  fi
fi

dumps="$(mktemp -d)"
trap 'rm -rf "$dumps"' EXIT
# A screen that cannot be reached is reported; the others are still rendered.
status=0
"$build/docs/capture_screens" "$dumps" || status=$?
if compgen -G "$dumps/*.txt" >/dev/null; then
  python3 "$repo/docs/render_png.py" "$font" "$repo/docs/pictures" "$dumps"/*.txt
fi
exit $status
