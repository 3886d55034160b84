#!/usr/bin/env bash
# Sets up a fresh Debian machine for Brackenday, then either builds the five
# programs and starts bkd from the installation directory (./setup.sh run) or
# builds everything and runs every test through CTest (./setup.sh test).
set -euo pipefail
cd "$(dirname "$0")"

packages=(build-essential cmake pkg-config libncurses-dev ncurses-term libvterm-dev
  libzip-dev zlib1g-dev libdeflate-dev nettle-dev libgtest-dev zip unzip 7zip python3 tmux less vim-tiny
  acl e2fsprogs
  man-db groff-base lintian)
# CI also fuzzes (clang with libFuzzer) and checks the format and tidiness.
if [ -n "${CI:-}" ]; then packages+=(clang libclang-rt-14-dev clang-format clang-tidy); fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
fi

werror=OFF
[ -n "${CI:-}" ] && werror=ON
cmake -S . -B build -DBKD_WERROR=$werror >/dev/null

case "${1:-run}" in
  run)
    cmake --build build -j"$(nproc)" --target bkd bkdinst pkzip pkunzip command_com
    cd build/dist
    exec ./bkd
    ;;
  test)
    cmake --build build -j"$(nproc)"
    cd build
    exec ctest --output-on-failure -j"$(nproc)"
    ;;
  *)
    echo "usage: $0 [run|test]" >&2
    exit 2
    ;;
esac
