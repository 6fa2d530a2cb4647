/* Preloaded beside libfaketime in the 32-bit machine. Its first part
 * builds for x86_64 too, but the host's wine64 runs do not preload it yet
 * (the README says why).
 *
 * It keeps the Wine server from spinning on the accelerated clock:
 * libfaketime divides a wait's timeout by the clock's rate, in whole
 * milliseconds, so the server's 16 ms wait between its updates of the
 * shared tick count became no wait at all at 20 times the real clock (one
 * of the two processors taken for as long as the server ran). A wait of
 * less than one real millisecond is given one.
 *
 * On i386 only: the i386 Wine is built with 64-bit time and calls
 * __clock_gettime64, __time64 and __gettimeofday64, which this libfaketime
 * does not intercept: without this shim an accelerated clock would not
 * move for the Windows programs, neither the wall clock nor the monotonic
 * one (GetTickCount and the restart interval). Each call goes to the
 * 32-bit function of the same meaning, which libfaketime does intercept.
 *
 * Built with -nostdlib and no system header (the host has no i386 C
 * library to build against); the types are the i386 ABI's own. */
extern char *getenv(const char *name);
extern void *dlsym(void *handle, const char *name);
#define RTLD_NEXT ((void *)-1l)
struct epoll_event;
typedef int epoll_wait_function(int fd, struct epoll_event *events, int count, int timeout_ms);

#if defined(__i386__)
typedef long long time64;
struct timespec64 {
    time64 tv_sec;
    long tv_nsec;
    long padding;
};
struct timespec32 {
    long tv_sec;
    long tv_nsec;
};
struct timeval64 {
    time64 tv_sec;
    long long tv_usec;
};
struct timeval32 {
    long tv_sec;
    long tv_usec;
};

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
    if (now)
        *now = t;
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
#endif

/* The rate of FAKETIME ("+0 x20"), rounded up: the least timeout in
 * milliseconds of the accelerated clock that is not cut to none. */
static int least_timeout_ms(void) {
    const char *setting = getenv("FAKETIME");
    const char *p = setting;
    int whole = 0, fraction = 0;
    while (p && *p && *p != 'x')
        ++p;
    if (!p || *p != 'x')
        return 1;
    for (++p; *p >= '0' && *p <= '9'; ++p)
        whole = whole * 10 + (*p - '0');
    if (*p == '.')
        for (++p; *p >= '0' && *p <= '9'; ++p)
            fraction |= *p != '0';
    whole += fraction;
    return whole > 1 ? whole : 1;
}

int epoll_wait(int fd, struct epoll_event *events, int count, int timeout_ms) {
    static epoll_wait_function *next;
    static int least;
    if (!next) {
        least = least_timeout_ms();
        next = (epoll_wait_function *)dlsym(RTLD_NEXT, "epoll_wait");
    }
    if (timeout_ms > 0 && timeout_ms < least)
        timeout_ms = least;
    return next(fd, events, count, timeout_ms);
}
