// Brisko: operator messages from standard input to the event manager.
#include "shared/event_manager.h"
#include "submitter/outside.h"
#include "submitter/program.h"

namespace {

// The client library's send, called here by its name rather than through a
// pointer to the import, so that each call of it can be found in the
// binary and its caller's clean-up of the arguments checked (i686; this
// file is built without sibling calls, which would make the call a jump).
int send_through_client_library(const char *node, OrlEvtMessage *record) {
    return OrlEvt_wto(node, record);
}

}  // namespace

int main() {
    brisko::outside().send = send_through_client_library;
    return brisko::run_program();
}
