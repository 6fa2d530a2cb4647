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
# make_initrd FILE: busybox, the modules that mount the root disk (virtio
# and ext4 with what they need, crc32c for its checksums) and initrd-init.
make_initrd() {
  local initrd=$1 tree modules kernel module order=()
  tree=$(mktemp -d)
  kernel=$(basename "$(ls -d "$root"/lib/modules/* | tail -1)")
  modules=$root/lib/modules/$kernel
  add_module() {  # path relative to the kernel's module folder
    local dep
    for dep in $(sed -n "s|^$1: *||p" "$modules/modules.dep"); do add_module "$dep"; done
    case " ${order[*]} " in *" $1 "*) ;; *) order+=("$1") ;; esac
  }
  for module in crypto/crc32c_generic drivers/virtio/virtio_pci drivers/block/virtio_blk fs/ext4/ext4; do
    add_module "kernel/$module.ko"
  done
  mkdir -p "$tree/bin" "$tree/lib/modules"
  cp "$root/bin/busybox" "$tree/bin/busybox"
  for module in "${order[@]}"; do
    mkdir -p "$tree/lib/modules/$(dirname "$module")"
    cp "$modules/$module" "$tree/lib/modules/$module"
  done
  printf '%s\n' "${order[@]}" > "$tree/modules"
  install -m 0755 "$here/initrd-init" "$tree/init"
  (cd "$tree" && find . | cpio -o -H newc --quiet) | gzip -1 > "$initrd"
  rm -rf "$tree"
}

packages=$(grep -v '^#' "$here/packages" | grep . | paste -sd, -)

rm -rf "$root"
# The kernel's own initrd would be made by initramfs-tools' scripts run
# under qemu-user, which takes most of the set-up's time on a busy machine:
# their hook is left out and a small initrd made below instead. No
# documentation, manual pages or translations.
mmdebstrap --arch=i386 --variant=apt --include="$packages" \
  --aptopt='Acquire::Retries "3"' \
  --dpkgopt='path-exclude=/etc/kernel/postinst.d/initramfs-tools' \
  --dpkgopt='path-exclude=/usr/share/doc/*' --dpkgopt='path-exclude=/usr/share/man/*' \
  --dpkgopt='path-exclude=/usr/share/locale/*' --dpkgopt='path-exclude=/usr/share/info/*' \
  bookworm "$root" "$mirror" </dev/null

install -m 0755 "$here/init.sh" "$root/sbin/brisko-init"
install -m 0755 "$here/faketime" "$root/usr/local/bin/faketime"
mkdir -p "$root/usr/local/lib/brisko"
gcc -m32 -O2 -fPIC -shared -nostdlib -Wl,-soname,time64_shim.so \
  -o "$root/usr/local/lib/brisko/time64_shim.so" "$here/time64_shim.c"
install -m 0755 "$here/make-prefix.sh" "$root/usr/local/lib/brisko/make-prefix.sh"
printf '127.0.0.1\tlocalhost\n::1\tlocalhost ip6-localhost ip6-loopback\n' > "$root/etc/hosts"
echo i686 > "$root/etc/hostname"

cp "$(ls "$root"/boot/vmlinuz-* | tail -1)" "$out/vmlinuz"
make_initrd "$out/initrd.img"
rm -f "$out/root.img"
mke2fs -q -t ext4 -L i686root -d "$root" "$out/root.img" 6G
rm -rf "$root"
