/*
 * Leaves every watch empty: watch_call returns -1, so nothing is registered.
 */
#include "standins/caller_watch.h"

namespace standins {

void reclaim_abandoned_calls() {}
int watch_call(Socket) {
    return -1;
}
void watch_socket(int, Socket) {}
void forget_call(int) {}

}  // namespace standins
