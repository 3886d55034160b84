#!/usr/bin/env bash
# Sets up a fresh Debian machine for Brackenday, builds it, and then either
# starts bkd from the installation directory (./setup.sh run) or runs every
# test through CTest (./setup.sh test).
set -euo pipefail
cd "$(dirname "$0")"

packages=(build-essential cmake pkg-config libncurses-dev ncurses-term libvterm-dev
  libzip-dev zlib1g-dev libdeflate-dev libgtest-dev zip unzip 7zip tmux less vim-tiny)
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
cmake --build build -j"$(nproc)"

case "${1:-run}" in
  run)
    cd build/dist
    exec ./bkd
    ;;
  test)
    cd build
    exec ctest --output-on-failure -j"$(nproc)"
    ;;
  *)
    echo "usage: $0 [run|test]" >&2
    exit 2
    ;;
esac
