// What is the client library stand-in's own: its port and the results it
// gives besides the event manager's answer. OrlEvt_wto itself is declared
// with the rest of the event manager's interface in shared/event_manager.h.
#ifndef STANDINS_MORWICK_H
#define STANDINS_MORWICK_H

#include "shared/event_manager.h"

// The TCP port used when MORWICK_PORT is not set.
#define MORWICK_DEFAULT_PORT 47011

// Results of OrlEvt_wto other than the event manager's own answer. They are
// negative and far from 0 so that they are not mistaken for the small codes
// that an event manager answers.
#define MORWICK_E_NOT_RESOLVED (-1001)  // the node name gives no address
#define MORWICK_E_BAD_PORT (-1002)      // MORWICK_PORT is not a number 1..65535
#define MORWICK_E_SOCKET (-1003)        // network start-up or socket creation failed
#define MORWICK_E_REFUSED (-1004)       // nothing listens on the port of the node
#define MORWICK_E_CONNECT (-1005)       // any other failure to connect (unreachable, ...)
#define MORWICK_E_SEND (-1006)          // the message could not be sent whole
#define MORWICK_E_DROPPED (-1007)       // the connection ended before the 4-byte answer
#define MORWICK_E_ARGUMENT (-1008)      // null node or record, or a message too large to send

// The stand-in's OrlEvt_wto waits for the answer without a time limit and
// keeps nothing after the call.

#endif
