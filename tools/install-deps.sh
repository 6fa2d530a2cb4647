#!/bin/bash
# Installs what the builds and tests need on a fresh Debian 12 machine (as root).
# Usage: tools/install-deps.sh [linux|all|bench]
set -euo pipefail
want=${1:-all}
packages=(g++ cmake ninja-build googletest libbenchmark-dev make python3)
# The quick loop's check of the code's format (tools/check-format.sh).
packages+=(clang-format)
# Man pages from the operator's guide; the Debian packages and their checks.
packages+=(go-md2man dpkg-dev fakeroot lintian)
if [ "$want" = all ]; then
  # wine gives the `wine` command; wine64 runs the x86_64 programs (no wine32:
  # this kernel cannot run 32-bit code). Recommends as tested here.
  packages+=(g++-mingw-w64-i686 g++-mingw-w64-x86-64 binutils-mingw-w64 wine wine64 faketime binutils)
  # Sanitizers and libFuzzer (clang's runtime), symbolised reports.
  packages+=(clang libclang-rt-14-dev llvm)
  # The Windows installers: built with wixl, their tables read with msiinfo.
  packages+=(wixl msitools)
  # Signing the programs and the installers (and the test's throwaway certificate).
  packages+=(osslsigncode openssl)
  # The log pipeline's test: rsyslog with RELP, TLS for its TCP syslog and
  # PostgreSQL output, and PostgreSQL itself.
  packages+=(rsyslog rsyslog-relp rsyslog-gnutls rsyslog-pgsql postgresql)
fi
if [ "$want" = bench ] || [ "$want" = all ]; then
  # Whole-process timing and memory figures.
  packages+=(hyperfine time linux-perf valgrind)
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  apt-get update
  # rsyslog-pgsql would otherwise offer to make a database of its own.
  echo "rsyslog-pgsql rsyslog-pgsql/dbconfig-install boolean false" | debconf-set-selections
  DEBIAN_FRONTEND=noninteractive apt-get install -y "${missing[@]}"
fi
