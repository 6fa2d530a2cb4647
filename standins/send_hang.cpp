/*
 * Reads MORWICK_SEND_HANGS and maps it to a HangWay: unset or empty gives none, one of four exact
 * names gives its way, and any other text gives unknown.
 */
#include "standins/send_hang.h"

#include <stdlib.h>
#include <string.h>

namespace standins {

HangWay configured_hang() {
    const char *way = getenv("MORWICK_SEND_HANGS");
    if (way == nullptr || *way == '\0')
        return HangWay::none;
    const struct {
        const char *name;
        HangWay way;
    } ways[] = {
        {"heap-lock", HangWay::heap_lock},
        {"allocating", HangWay::allocating},
        {"loader-lock", HangWay::loader_lock},
        {"own-lock", HangWay::own_lock},
    };
    for (const auto &w : ways) {
        // Exact, case-sensitive comparison: "Heap-Lock" or "heap-lock " gives unknown.
        if (strcmp(way, w.name) == 0)
            return w.way;
    }
    return HangWay::unknown;
}

}  // namespace standins
