// The client library stand-in's guard against callers that never return.
// A caller ended by TerminateThread inside a call (Windows) runs no
// destructor: its socket and its network start-up would stay behind for
// ever. Each call therefore registers what it holds together with its
// thread, and every call first closes what callers that have ended inside
// a call left behind. On POSIX a cancelled caller unwinds and releases its
// own, so there is nothing to do.
#ifndef STANDINS_CALLER_WATCH_H
#define STANDINS_CALLER_WATCH_H

#include "standins/net.h"

namespace standins {

// Closes the sockets (and ends the network start-ups) of callers that
// have ended inside a call.
void reclaim_abandoned_calls();

// Registers `socket` and one network start-up as held by the calling
// thread until forget_call(ticket); -1 when no place was free (then
// nothing is watched).
int watch_call(Socket socket);
// The socket that a watched call holds from now on (a connect's attempt).
void watch_socket(int ticket, Socket socket);
void forget_call(int ticket);

}  // namespace standins

#endif
