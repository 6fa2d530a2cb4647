#!/bin/bash
# The 32-bit machine's first process: it mounts what the programs need,
# runs the job found on the shared folder tagged "job" (its job.sh, in
# /job, with /job/out for its results), writes the job's exit status to
# /job/out/status and powers the machine off. With brisko.shell on the
# kernel's command line it gives a shell on the console instead.
export PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
export HOME=/root LANG=C.UTF-8
# The root has no mount package: busybox's mount and umount serve.
mount() { busybox mount "$@"; }
umount() { busybox umount "$@"; }
# The initrd hands over /proc, /sys and /dev mounted; a boot without one does not.
mountpoint -q /proc || mount -t proc proc /proc
mountpoint -q /sys || mount -t sysfs sysfs /sys
mountpoint -q /dev || mount -t devtmpfs devtmpfs /dev
mkdir -p /dev/shm /dev/pts
mount -t tmpfs -o mode=1777 tmpfs /dev/shm   # libfaketime's semaphore
mount -t devpts devpts /dev/pts
mount -t tmpfs -o mode=1777 tmpfs /tmp
mount -t tmpfs tmpfs /run
ip link set lo up
hostname i686
modprobe -q 9pnet_virtio
modprobe -q 9p
mkdir -p /job
mount -t 9p -o trans=virtio,version=9p2000.L,msize=262144 job /job

power_off() {
  sync
  echo o > /proc/sysrq-trigger
  sleep 60
}

if grep -qw brisko.shell /proc/cmdline; then
  echo "shell in the 32-bit machine (the job's folder is /job); 'exit' powers it off"
  setsid -c bash -l </dev/console >/dev/console 2>&1
  power_off
fi

status=125
if [ -f /job/job.sh ]; then
  mkdir -p /job/out
  cd /job
  bash /job/job.sh
  status=$?
  echo "$status" > /job/out/status
else
  echo "no /job/job.sh"
fi
power_off
