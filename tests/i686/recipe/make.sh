#!/bin/bash
# Makes the 32-bit machine's disk, kernel and initrd in the folder given,
# from Debian's i386 packages (the machine's Wine prefix is made after, at
# its first boot). Run as root, by machine.sh setup.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=$1
root=$out/root

# The host's own Debian sources, so the machine comes from where the host's
# packages come from.
mirror=/etc/apt/sources.list.d/debian.sources
[ -f "$mirror" ] || mirror=/etc/apt/sources.list
packages=$(grep -v '^#' "$here/packages" | grep . | paste -sd, -)

rm -rf "$root"
mmdebstrap --arch=i386 --variant=apt --include="$packages" \
  --aptopt='Acquire::Retries "3"' bookworm "$root" "$mirror" </dev/null

install -m 0755 "$here/init.sh" "$root/sbin/brisko-init"
install -m 0755 "$here/faketime" "$root/usr/local/bin/faketime"
mkdir -p "$root/usr/local/lib/brisko"
gcc -m32 -O2 -fPIC -shared -nostdlib -Wl,-soname,time64_shim.so \
  -o "$root/usr/local/lib/brisko/time64_shim.so" "$here/time64_shim.c"
install -m 0755 "$here/make-prefix.sh" "$root/usr/local/lib/brisko/make-prefix.sh"
printf '127.0.0.1\tlocalhost\n::1\tlocalhost ip6-localhost ip6-loopback\n' > "$root/etc/hosts"
echo i686 > "$root/etc/hostname"

cp "$(ls "$root"/boot/vmlinuz-* | tail -1)" "$out/vmlinuz"
cp "$(ls "$root"/boot/initrd.img-* | tail -1)" "$out/initrd.img"
rm -f "$out/root.img"
mke2fs -q -t ext4 -L i686root -d "$root" "$out/root.img" 6G
rm -rf "$root"
