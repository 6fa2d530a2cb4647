// The event manager's interface, as both deliverables meet it: the client
// library's send function, which Brisko calls, and the eight exit entry
// points, which the event manager finds in Kestrow by name and calls.
#ifndef SHARED_EVENT_MANAGER_H
#define SHARED_EVENT_MANAGER_H

#include <stdint.h>

#include "shared/evt_action.h"
#include "shared/evt_message.h"

// The event manager's calling convention: on 32-bit Windows the caller
// removes the arguments (__cdecl), whatever the compiler's default; other
// platforms have only one convention.
#if defined(_WIN32) && !defined(_WIN64)
#define ORLEVT_CALL __cdecl
#else
#define ORLEVT_CALL
#endif

// Windows exports by module definition files (.def), which fix the plain
// names; elsewhere the libraries are built with hidden visibility and these
// names are made visible.
#if !defined(_WIN32) && defined(__GNUC__)
#define ORLEVT_EXPORT __attribute__((visibility("default")))
#else
#define ORLEVT_EXPORT
#endif

// The exits without work are one aliased function; C++ must see them as
// not throwing, just as that function is declared.
#ifdef __cplusplus
#define ORLEVT_NOTHROW noexcept
#else
#define ORLEVT_NOTHROW
#endif

#ifdef __cplusplus
extern "C" {
#endif

// The client library (MORWICK.dll): hands `msg` to the event manager of
// `node` and returns its answer, 0 for success. Reads the record and its
// texts only during the call.
ORLEVT_EXPORT int ORLEVT_CALL OrlEvt_wto(const char *node, OrlEvtMessage *msg);

// The exit for an action: called before each action with the message and
// the action record, one call at a time. Returns 0.
ORLEVT_EXPORT int32_t ORLEVT_CALL OrlEvt_ExitActionPre(const OrlEvtMessage *message, const OrlEvtAction *action);

// The seven other exits. The exit module reads none of their arguments
// (the caller removes them), so one function serves them all; they return 0.
ORLEVT_EXPORT int32_t ORLEVT_CALL OrlEvt_ExitActionPost(void) ORLEVT_NOTHROW;
ORLEVT_EXPORT int32_t ORLEVT_CALL OrlEvt_ExitLogPre(void) ORLEVT_NOTHROW;
ORLEVT_EXPORT int32_t ORLEVT_CALL OrlEvt_ExitLogPost(void) ORLEVT_NOTHROW;
ORLEVT_EXPORT int32_t ORLEVT_CALL OrlEvt_ExitMessagePre(void) ORLEVT_NOTHROW;
ORLEVT_EXPORT int32_t ORLEVT_CALL OrlEvt_ExitMessagePost(void) ORLEVT_NOTHROW;
ORLEVT_EXPORT int32_t ORLEVT_CALL OrlEvt_ExitSystemInit(void) ORLEVT_NOTHROW;
ORLEVT_EXPORT int32_t ORLEVT_CALL OrlEvt_ExitSystemTerm(void) ORLEVT_NOTHROW;

// The exits as a host holds them after finding them by name.
typedef int32_t(ORLEVT_CALL *OrlEvtExitActionPreFunction)(const OrlEvtMessage *, const OrlEvtAction *);
typedef int32_t(ORLEVT_CALL *OrlEvtExitWithoutWorkFunction)(void);

#ifdef __cplusplus
}  // extern "C"
#endif

#endif
