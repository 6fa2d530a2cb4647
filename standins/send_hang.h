// Sends that hang holding something, for the tests of what a caller's
// forced stop leaves behind. MORWICK_SEND_HANGS names the way; a message
// whose evtm_text begins with "hang" then hangs in it, for good, and the
// others are sent as usual:
//   heap-lock    holding the process heap's lock (Windows)
//   allocating   allocating and freeing with the C runtime, without end
//                (Windows; a stop lands inside its allocator or between)
//   loader-lock  inside the loading of a library whose start never returns,
//                holding the loader lock (Windows)
//   own-lock     holding a lock of the library's own, which every send
//                takes, so that every later send hangs as well (both)
#ifndef STANDINS_SEND_HANG_H
#define STANDINS_SEND_HANG_H

namespace standins {

enum class HangWay { none, heap_lock, allocating, loader_lock, own_lock, unknown };

HangWay configured_hang();

// The library's own lock, taken around every send in the own-lock way.
void take_own_lock();
void release_own_lock();

// Hangs in `way` for good; false when this system has no such way.
bool hang_in(HangWay way);

}  // namespace standins

#endif
