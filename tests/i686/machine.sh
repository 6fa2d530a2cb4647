#!/bin/bash
# The emulated 32-bit machine (i386 Debian with the 32-bit Wine, run by
# qemu-system-i386 without KVM) in which the i686 Windows programs run.
#
#   machine.sh setup        make the machine if it is missing or its recipe
#                           changed (installs what the host needs; as root)
#   machine.sh run JOBDIR   boot it with JOBDIR shared as /job, run
#                           /job/job.sh, power off; exits with the job's
#                           status (125: the machine did not give one).
#                           The job writes its results to /job/out.
#   machine.sh shell [DIR]  boot it with a shell on this terminal (DIR, or
#                           an empty folder, is /job); 'exit' powers it off
#   machine.sh path         print the machine's folder
#
# With BRISKO_I686_SHARE set to a folder, run and shell share it as well,
# under the tag "share" (the job mounts it where it wants it).
#
# The emulated processor, for measuring another one against it
# (fault-rate.sh): BRISKO_I686_CPU (-cpu), BRISKO_I686_ACCEL (-accel),
# BRISKO_I686_SMP (-smp) and BRISKO_I686_KERNEL_OPTIONS (added to the
# kernel's command line). BRISKO_I686_RETRY=0: a job whose machine's
# kernel failed is not run again.
#
# The machine is kept for the whole host in $BRISKO_I686_MACHINES (default
# /var/cache/brisko-i686), in a folder named by a hash of recipe/, so every
# checkout and clone finds it: it is made once and reused while the recipe
# is unchanged. Jobs run on a throw-away overlay of its disk, so every job
# starts from the same machine.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
machines=${BRISKO_I686_MACHINES:-/var/cache/brisko-i686}
timeout_s=${BRISKO_I686_TIMEOUT:-1500}
# How long setup waits for another run that is making the machine: making
# it took up to 13 minutes on a busy host.
lock_wait_s=${BRISKO_I686_LOCK_WAIT:-3600}
not_run=125

recipe_key() {
  (cd "$here/recipe" && find . -type f | LC_ALL=C sort | xargs sha256sum) | sha256sum | cut -c1-16
}
machine_dir() { echo "$machines/$(recipe_key)"; }
# The folder that boot starts the machine from: the finished machine, or
# during setup the one being made.
booted=${booted:-}

host_packages() {
  local wanted=(qemu-system-x86 qemu-user-static mmdebstrap arch-test e2fsprogs gcc cpio) missing=() p
  for p in "${wanted[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "installing: ${missing[*]}"
    apt-get update -q
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q -o DPkg::Lock::Timeout=600 --no-install-recommends "${missing[@]}"
  fi
}

# mmdebstrap runs the i386 packages' scripts while it makes the root: this
# kernel runs no 32-bit code, so qemu-user runs them. Debian registers no
# i386 interpreter on amd64; the registration is done here.
register_i386() {
  local misc=/proc/sys/fs/binfmt_misc
  [ -e "$misc/register" ] || mount -t binfmt_misc binfmt_misc "$misc"
  [ -e "$misc/qemu-i386" ] && return 0
  printf '%s' ':qemu-i386:M::\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00:\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff:/usr/bin/qemu-i386-static:F' > "$misc/register"
}

# boot DIR writable|overlay [kernel options...]
# norandmaps: each Wine program's libraries at the addresses of the one
# before, where the emulator finds the code it has translated already (a
# Wine program starts in 1.4 s instead of 2.0 s). oops=panic: a kernel
# that failed powers the machine off at once (-no-reboot), and the job runs
# again on a fresh boot, instead of going on in a machine that may hang.
# 768 MiB: all of it low memory for the 32-bit kernel. With 2 GiB, its
# temporary mappings of high memory faulted under the emulator while the
# host was busy (a kernel oops in zero_user_segments writing a file, at
# an address of those mappings; seen once, with both host cores loaded).
boot() {
  local job=$1 disk_mode=$2 dir=${booted:-$(machine_dir)} snapshot=on
  shift 2
  [ "$disk_mode" = writable ] && snapshot=off
  qemu-system-i386 -machine pc -accel "${BRISKO_I686_ACCEL:-tcg,thread=multi}" \
    -cpu "${BRISKO_I686_CPU:-max,smap=off}" -smp "${BRISKO_I686_SMP:-2}" -m 768 \
    -nographic -no-reboot -nic none \
    -kernel "$dir/vmlinuz" -initrd "$dir/initrd.img" \
    -append "root=/dev/vda rw init=/sbin/brisko-init console=ttyS0 quiet loglevel=1 panic=1 oops=panic norandmaps ${BRISKO_I686_KERNEL_OPTIONS:-} $*" \
    -drive "file=$dir/root.img,format=raw,if=virtio,snapshot=$snapshot" \
    -virtfs "local,path=${job//,/,,},mount_tag=job,security_model=none,id=job" \
    ${BRISKO_I686_SHARE:+-virtfs "local,path=${BRISKO_I686_SHARE//,/,,},mount_tag=share,security_model=none,id=share"}
}

# The job's exit status from one boot (the machine's console shown and
# kept in DIR/machine.console).
boot_for_job() {
  local job=$1 mode=$2
  rm -rf "$job/out"
  mkdir -p "$job/out"
  timeout --foreground -k 10 "$timeout_s" bash -c 'boot "$@"' boot "$job" "$mode" </dev/null 2>&1 |
    tee "$job/machine.console" || true
  if [ -s "$job/out/status" ]; then
    return "$(cat "$job/out/status")"
  fi
  echo "the machine gave no exit status for the job in $job" >&2
  return "$not_run"
}

# Whether the machine's own kernel failed during the boot whose console is
# in the file $1. Nothing a job runs can do that; the emulator has, while
# both host cores were busy (a double fault in the kernel's allocator, a
# fault in its temporary mappings of high memory), each seen once.
kernel_failure='Kernel panic|double fault|Oops: |BUG: '
machine_kernel_failed() {
  grep -aqE "$kernel_failure" "$1"
}

# Tells of a boot whose kernel failed ($1 the job, $2 its console, $3 what
# became of the job): on standard error, and in the file that
# $BRISKO_TEST_NOTES names, when the test command gives one, for its
# summary; so that a run says whether it needed the second boot, and a
# failure the job survived is counted too.
note_kernel_failure() {
  local line
  line="the emulated machine's kernel failed ($(grep -aE "$kernel_failure|EIP: " "$2" |
    head -3 | tr -s ' \r' ' ' | paste -sd '|')); $3; its console: $2"
  echo "$line" >&2
  [ -n "${BRISKO_TEST_NOTES:-}" ] && echo "$line" >> "$BRISKO_TEST_NOTES"
  touch "$1/kernel-failed"  # the job folder is kept, with the console
}

# run_job DIR writable|overlay: the job's exit status. A job on the
# throw-away overlay whose machine's kernel failed is run once more from
# the start, on a fresh boot, and says so; the failed boot's console stays
# in DIR/machine-failed.console.
run_job() {
  local job=$1 mode=$2 status=0
  boot_for_job "$job" "$mode" || status=$?
  if machine_kernel_failed "$job/machine.console"; then
    if [ "$status" -ne 0 ] && [ "$mode" = overlay ] && [ "${BRISKO_I686_RETRY:-1}" != 0 ]; then
      mv "$job/machine.console" "$job/machine-failed.console"
      note_kernel_failure "$job" "$job/machine-failed.console" "the job runs again on a fresh boot"
      status=0
      boot_for_job "$job" "$mode" || status=$?
      machine_kernel_failed "$job/machine.console" &&
        note_kernel_failure "$job" "$job/machine.console" "on the second boot too, which ended with $status"
    else
      note_kernel_failure "$job" "$job/machine.console" "the job ended with $status, on its only boot"
    fi
  fi
  return "$status"
}

# Takes the lock on the host's machines (descriptor 9) within
# $lock_wait_s, saying whom it waits for; the holder writes who it is into
# the lock file.
lock_machines() {
  exec 9>>"$machines/.lock"
  if ! flock -n 9; then
    echo "waiting for another run that is making the 32-bit machine ($(cat "$machines/.lock" 2>/dev/null || echo unknown)); at most $lock_wait_s s"
    local waited=0 step=60
    until flock -w "$step" 9; do
      waited=$((waited + step))
      if [ "$waited" -ge "$lock_wait_s" ]; then
        echo "gave up after $waited s waiting for the lock $machines/.lock, held by: $(cat "$machines/.lock" 2>/dev/null || echo unknown)" >&2
        return 1
      fi
      echo "still waiting for the lock $machines/.lock after $waited s"
    done
  fi
  printf 'pid %s, from %s, since %s\n' "$$" "$here" "$(date -u '+%F %T UTC')" > "$machines/.lock"
}

# The machine is made in a temporary folder beside its place and renamed
# into place only when it is whole, so a run never sees a half-made one: a
# folder named by a recipe's hash is always ready. Two runs at once make it
# once: the second waits for the lock, then finds it made. The host's
# packages are installed under the lock too: two first runs on a fresh host
# would otherwise both run apt-get, and one would fail on its lock.
# Machines of other recipes are left: another checkout on this host may be
# at another revision and still use its own (removing it would have each
# remake the other's at every run); the set-up lists them so that they can
# be removed by hand.
setup() {
  local dir key started=$SECONDS making mounted other
  dir=$(machine_dir)
  key=$(basename "$dir")
  mkdir -p "$machines"
  lock_machines || return 1
  host_packages
  register_i386
  if [ -e "$dir/ready" ]; then
    return 0
  fi
  # What a run that was cut off while making a machine left (the lock is
  # ours, so nobody is making one now): its root may still have the host's
  # /proc, /sys or /dev mounted.
  awk -v under="$machines/.making-" 'index($2, under) == 1 { print $2 }' /proc/mounts | sort -r |
    while read -r mounted; do umount -l "$mounted"; done
  find "$machines" -mindepth 1 -maxdepth 1 -type d -name '.making-*' -exec rm -rf --one-file-system {} +
  [ -e "$dir" ] && rm -rf --one-file-system "$dir"
  for other in "$machines"/*/; do
    [ -e "$other/ready" ] && echo "another recipe's machine is kept: $other ($(du -sh "$other" | cut -f1); rm -rf it if no checkout needs it)"
  done
  making=$(mktemp -d "$machines/.making-$key-XXXXXX")
  # mmdebstrap's apt downloads as _apt, which must be able to enter it.
  chmod 0755 "$making"
  echo "making the 32-bit machine in $making, to become $dir"
  "$here/recipe/make.sh" "$making"
  echo "root and disk made after $((SECONDS - started)) s; making the Wine prefix"
  local job
  job=$(mktemp -d)
  echo 'bash /usr/local/lib/brisko/make-prefix.sh' > "$job/job.sh"
  booted=$making
  if ! run_job "$job" writable; then
    echo "the Wine prefix could not be made" >&2
    return 1
  fi
  booted=
  rm -rf "$job"
  touch "$making/ready"
  sync -f "$making/root.img"
  mv -T "$making" "$dir"
  echo "32-bit machine made in $((SECONDS - started)) s: $dir"
}

export -f boot machine_dir recipe_key
export here machines booted

case ${1:-} in
  setup) setup ;;
  path) machine_dir ;;
  run)
    [ $# -eq 2 ] || { echo "usage: $0 run JOBDIR" >&2; exit 2; }
    [ -e "$(machine_dir)/ready" ] || setup
    job=$(cd "$2" && pwd)
    run_job "$job" overlay ;;
  shell)
    [ -e "$(machine_dir)/ready" ] || setup
    job=${2:-$(mktemp -d)}
    job=$(cd "$job" && pwd)
    mkdir -p "$job/out"
    boot "$job" overlay brisko.shell ;;
  *) sed -n '2,/^set /p' "$0" | grep '^#' | sed 's/^# \{0,1\}//'; exit 2 ;;
esac
