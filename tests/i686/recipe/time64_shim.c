/* Preloaded beside libfaketime in the 32-bit machine. The i386 Wine is
 * built with 64-bit time and calls __clock_gettime64, __time64 and
 * __gettimeofday64, which this libfaketime does not intercept: without
 * this shim an accelerated clock would not move for the Windows programs,
 * neither the wall clock nor the monotonic one (GetTickCount and the
 * restart interval). Each call goes to the 32-bit function of the same
 * meaning, which libfaketime does intercept.
 *
 * Built with -nostdlib and no system header (the host has no i386 C
 * library to build against); the types are the i386 ABI's own. */
typedef long long time64;
struct timespec64 { time64 tv_sec; long tv_nsec; long padding; };
struct timespec32 { long tv_sec; long tv_nsec; };
struct timeval64 { time64 tv_sec; long long tv_usec; };
struct timeval32 { long tv_sec; long tv_usec; };

extern int clock_gettime(int clock, struct timespec32 *now);
extern long time(long *now);
extern int gettimeofday(struct timeval32 *now, void *zone);

int __clock_gettime64(int clock, struct timespec64 *now) {
  struct timespec32 t;
  int status = clock_gettime(clock, &t);
  if (status == 0) {
    now->tv_sec = t.tv_sec;
    now->tv_nsec = t.tv_nsec;
    now->padding = 0;
  }
  return status;
}

time64 __time64(time64 *now) {
  time64 t = time(0);
  if (now) *now = t;
  return t;
}

int __gettimeofday64(struct timeval64 *now, void *zone) {
  struct timeval32 t;
  int status = gettimeofday(&t, zone);
  if (status == 0 && now) {
    now->tv_sec = t.tv_sec;
    now->tv_usec = t.tv_usec;
  }
  return status;
}
