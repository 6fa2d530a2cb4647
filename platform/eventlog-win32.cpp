#include "platform/eventlog-win32.h"

#include <windows.h>

#include <stdio.h>
#include <string.h>

#include <atomic>

#include "platform/signal.h"

namespace platform {

namespace {

std::atomic<unsigned> dropped{0};

}  // namespace

// The event log service answers each report itself; the entry is dropped,
// and counted, when it refuses.
bool eventlog_write(const char *source, EventLogType type, const char *text) {
    const WORD kCategory = 0;
    const DWORD kEventId = 1;
    HANDLE log = RegisterEventSourceA(nullptr, source);
    if (log == nullptr)
        return false;
    const char *strings[1] = {text};
    const BOOL reported =
        ReportEventA(log, static_cast<WORD>(type), kCategory, kEventId, nullptr, 1, 0, strings, nullptr);
    // RegisterEventSourceA's handle is closed by DeregisterEventSource, not CloseEventLog.
    DeregisterEventSource(log);
    if (!reported)
        dropped.fetch_add(1);
    return reported != FALSE;
}

EventLogWriteCall g_eventlog_writer_call = eventlog_write;

namespace {

static_assert((kEventLogQueueSlots & (kEventLogQueueSlots - 1)) == 0, "queue slots: a power of two");

struct Entry {
    unsigned dropped_before;  // entries dropped since the last count line, said before this one
    EventLogType type;
    char source[kEventLogSlotSource];
    char owner[kEventLogSlotOwner];
    char text[kEventLogSlotText];
};

// One place of the queue. Its turn says whose it is: free for the writer
// of position p when turn + index == p, ready for the reader of position p
// when turn + index == p + 1. Kept relative to the index so that the
// queue's zero-filled static storage is its empty start, with no
// constructor to run before the first write.
struct Slot {
    std::atomic<unsigned> turn;
    Entry entry;
};

// A bounded queue for many writing threads and one reading thread at a
// time, without a lock: no writer ever waits for another or for the reader.
Slot queue[kEventLogQueueSlots];
std::atomic<unsigned> next_to_fill{0};
std::atomic<unsigned> next_to_take{0};

// Entries dropped and not yet given to a queued entry's count line.
std::atomic<unsigned> dropped_unsaid{0};

// Whether a writer thread runs (or is being started): who sets it from
// false to true starts one, or when the system refuses, drops what is
// queued; either sets it back when the queue is empty (writer_may_end).
std::atomic<bool> writer_running{false};

// Raised for each entry queued; the writer waits on it between entries.
Signal entry_queued;

unsigned slot_turn(unsigned position) {
    const unsigned index = position % kEventLogQueueSlots;
    return queue[index].turn.load() + index;
}

void set_slot_turn(unsigned position, unsigned turn) {
    const unsigned index = position % kEventLogQueueSlots;
    queue[index].turn.store(turn - index);
}

// Whether a name fits into a slot's room of `size` bytes, zero byte included.
bool name_fits(const char *name, size_t size) {
    for (size_t i = 0; i < size; ++i) {
        if (name[i] == '\0')
            return true;
    }
    return false;
}

// Copies `text` into `room`; a text that does not fit is cut before a
// character's first byte (a UTF-8 sequence is never split; single bytes of
// another code page lose at most three more) and ends with "...".
void copy_text(const char *text, char *room, size_t size) {
    const char kCut[] = "...";
    size_t length = 0;
    while (length < size && text[length] != '\0') {
        room[length] = text[length];
        ++length;
    }
    if (length < size) {
        room[length] = '\0';
        return;
    }
    size_t end = size - sizeof kCut;
    for (int back = 0; back < 3 && end > 0 && (static_cast<unsigned char>(room[end]) & 0xC0) == 0x80; ++back)
        --end;
    memcpy(room + end, kCut, sizeof kCut);
}

bool count_dropped() {
    dropped.fetch_add(1);
    dropped_unsaid.fetch_add(1);
    return false;
}

// Puts a copy of the entry at the end of the queue; false when it is full.
// The names fit (name_fits).
bool queue_entry(const char *source, EventLogType type, const char *text, const char *owner) {
    unsigned position = next_to_fill.load();
    for (;;) {
        const int lead = static_cast<int>(slot_turn(position) - position);
        if (lead < 0)
            return false;
        if (lead > 0) {
            position = next_to_fill.load();
        } else if (next_to_fill.compare_exchange_weak(position, position + 1)) {
            break;
        }
    }
    Entry &entry = queue[position % kEventLogQueueSlots].entry;
    entry.dropped_before = dropped_unsaid.exchange(0);
    entry.type = type;
    memcpy(entry.source, source, strlen(source) + 1);
    memcpy(entry.owner, owner, strlen(owner) + 1);
    copy_text(text, entry.text, sizeof entry.text);
    set_slot_turn(position, position + 1);
    return true;
}

// The first entry of the queue, or null when none is ready; the running
// writer's alone, until it hands the place back (hand_back_first).
Entry *first_entry() {
    const unsigned position = next_to_take.load();
    if (slot_turn(position) != position + 1)
        return nullptr;
    return &queue[position % kEventLogQueueSlots].entry;
}

void hand_back_first() {
    const unsigned position = next_to_take.load();
    next_to_take.store(position + 1);
    set_slot_turn(position, position + kEventLogQueueSlots);
}

// Moves the first entry of the queue into `*entry`; false when there is
// none ready.
bool take_entry(Entry *entry) {
    const Entry *first = first_entry();
    if (first == nullptr)
        return false;
    *entry = *first;
    hand_back_first();
    return true;
}

// The count line first when entries were dropped before this one was
// queued; a count line the system refuses is said again, before an entry
// queued later.
void write_entry(const Entry &entry) {
    if (entry.dropped_before > 0) {
        char line[160];
        snprintf(line, sizeof line, "The event log took no more entries: %u of %s's were dropped.",
                 entry.dropped_before, entry.owner);
        if (!g_eventlog_writer_call(entry.source, EventLogType::warning, line))
            dropped_unsaid.fetch_add(entry.dropped_before);
    }
    g_eventlog_writer_call(entry.source, entry.type, entry.text);
}

// Gives up the writer's part when nothing is queued. An entry queued
// meanwhile, by a thread that still saw this writer running, is taken on
// again unless another writer has been started for it.
bool writer_may_end() {
    writer_running.store(false);
    if (first_entry() == nullptr)
        return true;
    return writer_running.exchange(true);
}

// Without a writer, what is queued would wait for the next write: dropped.
void drop_queued_entries() {
    do {
        while (const Entry *first = first_entry()) {
            dropped_unsaid.fetch_add(first->dropped_before);
            hand_back_first();
            count_dropped();
        }
    } while (!writer_may_end());
}

// Hands the queue to the system until it has been empty for
// kEventLogWriterIdleMs, then lets go of the module it pinned and ends in
// the system's code: a module unloaded meanwhile is unloaded now, and none
// of its code runs after that.
DWORD WINAPI write_queued_entries(LPVOID module) {
    Entry entry;
    for (;;) {
        if (take_entry(&entry)) {
            write_entry(entry);
            continue;
        }
        const DWORD waited = WaitForSingleObject(entry_queued.system_object(), kEventLogWriterIdleMs);
        if (waited != WAIT_OBJECT_0 && writer_may_end())
            break;
    }
    FreeLibraryAndExitThread(static_cast<HMODULE>(module), 0);
}

}  // namespace

// Pins the module that holds this code, so that it stays loaded while the
// writer runs, and starts the writer; false when either is refused.
bool eventlog_start_writer() {
    HMODULE module = nullptr;
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCSTR>(&write_queued_entries),
                            &module))
        return false;
    HANDLE thread = CreateThread(nullptr, 0, write_queued_entries, module, 0, nullptr);
    if (thread == nullptr) {
        FreeLibrary(module);
        return false;
    }
    CloseHandle(thread);
    return true;
}

EventLogWriterStart g_eventlog_writer_start = eventlog_start_writer;

bool eventlog_write_detached(const char *source, EventLogType type, const char *text, const char *owner) {
    if (!entry_queued.usable() || !name_fits(source, kEventLogSlotSource) || !name_fits(owner, kEventLogSlotOwner) ||
        !queue_entry(source, type, text, owner))
        return count_dropped();
    entry_queued.raise();
    if (writer_running.exchange(true) || g_eventlog_writer_start())
        return true;
    drop_queued_entries();
    return false;
}

unsigned eventlog_dropped() {
    return dropped.load();
}

}  // namespace platform
