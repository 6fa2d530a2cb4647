#include "submitter/send_ledger.h"

#include "submitter/supervisor.h"

namespace brisko {

namespace {

// A line in a fixed buffer: no heap, no lock, cut short rather than overrun.
class FixedLine {
public:
    explicit FixedLine(char *buffer) : buffer_(buffer) {}
    FixedLine &text(const char *text) {
        while (*text != '\0' && used_ + 1 < kLedgerLineSize)
            buffer_[used_++] = *text++;
        return *this;
    }
    FixedLine &number(unsigned value) {
        char digits[12];
        size_t count = 0;
        do {
            digits[count++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0);
        while (count > 0 && used_ + 1 < kLedgerLineSize)
            buffer_[used_++] = digits[--count];
        return *this;
    }
    // Ends the line with its line feed, which always fits.
    size_t end() {
        buffer_[used_++] = '\n';
        return used_;
    }

private:
    char *buffer_;
    size_t used_ = 0;
};

bool shown_as_is(unsigned char c) {
    return c >= 0x20 && c != 0x7F;
}

}  // namespace

unsigned begin_send(SendLedger &ledger, const char *text) {
    size_t i = 0;
    for (; text != nullptr && text[i] != '\0' && i < kTextShown; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        ledger.text_start[i].store(shown_as_is(c) ? static_cast<char>(c) : '?', std::memory_order_relaxed);
    }
    ledger.text_start[i].store('\0', std::memory_order_relaxed);
    ledger.text_cut.store(text != nullptr && text[i] != '\0', std::memory_order_relaxed);
    const unsigned number = ledger.attempted.load() + 1;
    ledger.attempted.store(number);
    return number;
}

namespace {

// The number is listed before the count shows it, so a reader never finds
// a listed slot that is not filled.
void count_unsent(SendLedger &ledger, unsigned number) {
    const unsigned before = ledger.unsent.load();
    if (before < kListedUnsent)
        ledger.listed[before].store(number);
    ledger.unsent.store(before + 1);
}

// Moves `returned` from the number before to `number`: true for the one
// caller that settles the send. Every message's send is settled once, by
// its return or by its stop, and only the settler counts it.
bool settle(SendLedger &ledger, unsigned number) {
    unsigned before = number - 1;
    return ledger.returned.compare_exchange_strong(before, number);
}

}  // namespace

void end_send(SendLedger &ledger, unsigned number, int result) {
    if (settle(ledger, number) && result != 0)
        count_unsent(ledger, number);
}

bool note_forced_out(SendLedger &ledger) {
    const unsigned number = ledger.attempted.load();
    if (number == 0 || !settle(ledger, number))
        return false;
    count_unsent(ledger, number);
    return true;
}

unsigned note_unfinished(SendLedger &ledger) {
    const unsigned number = ledger.attempted.load() + 1;
    ledger.attempted.store(number);
    if (settle(ledger, number))
        count_unsent(ledger, number);
    return number;
}

bool claim_summary(SendLedger &ledger) {
    return !ledger.summarised.exchange(true);
}

int exit_status(const SendLedger &ledger, int status) {
    if (status == 0 && ledger.unsent.load() > 0)
        return 2;
    return status;
}

size_t forced_out_line(const SendLedger &ledger, char *buffer) {
    char text[kTextShown + 1];
    size_t length = 0;
    while (length < kTextShown && (text[length] = ledger.text_start[length].load(std::memory_order_relaxed)) != '\0')
        ++length;
    text[length] = '\0';
    FixedLine line(buffer);
    line.text("Message ")
        .number(ledger.attempted.load())
        .text(" was not sent: no answer within ")
        .number(kInactivityLimitMs / 1000)
        .text(" seconds, its send was stopped (evtm_text \"")
        .text(text);
    if (ledger.text_cut.load(std::memory_order_relaxed))
        line.text("...");
    return line.text("\").").end();
}

size_t unfinished_line(unsigned number, char *buffer) {
    return FixedLine(buffer)
        .text("The input ended inside message ")
        .number(number)
        .text(": it was not sent (no empty line ended it).")
        .end();
}

size_t unsent_summary(const SendLedger &ledger, char *buffer) {
    const unsigned unsent = ledger.unsent.load();
    if (unsent == 0)
        return 0;
    FixedLine line(buffer);
    line.text("Messages not sent: ").number(unsent).text(" of ").number(ledger.attempted.load()).text(", numbers ");
    const unsigned listed = unsent < kListedUnsent ? unsent : kListedUnsent;
    for (unsigned i = 0; i < listed; ++i) {
        if (i > 0)
            line.text(", ");
        line.number(ledger.listed[i].load());
    }
    if (unsent > listed)
        line.text(" and ").number(unsent - listed).text(" more");
    return line.text(".").end();
}

}  // namespace brisko
