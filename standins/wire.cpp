/*
 * Encodes an event message into a frame and decodes it back. A frame is a four-byte marker, a
 * little-endian 32-bit payload length and the payload. The payload holds, in order, the integer
 * fields as 32-bit values, the severity bytes, a presence byte (0 or 1) for each text field
 * followed by that field's length-prefixed text when present, and last the length-prefixed node
 * name. wire_decode checks the header and hands the payload to a bounds-checked Reader.
 * wire_to_record then turns the decoded WireMessage into a record whose text pointers point into
 * that WireMessage.
 */
#include "standins/wire.h"

#include <string.h>

namespace standins {

namespace {

const char kMagic[4] = {'M', 'W', 'K', '1'};

// Writes the low byte first, so 0x01020304 becomes the bytes 04 03 02 01; get_u32 reverses this.
void put_u32(std::string *out, uint32_t value) {
    const char bytes[4] = {static_cast<char>(value & 0xff), static_cast<char>((value >> 8) & 0xff),
                           static_cast<char>((value >> 16) & 0xff), static_cast<char>((value >> 24) & 0xff)};
    out->append(bytes, 4);
}

uint32_t get_u32(const unsigned char *in) {
    return static_cast<uint32_t>(in[0]) | (static_cast<uint32_t>(in[1]) << 8) | (static_cast<uint32_t>(in[2]) << 16) |
           (static_cast<uint32_t>(in[3]) << 24);
}

// The length comes from strlen, so the text must be zero-terminated and is cut at its first zero
// byte.
void put_bytes(std::string *out, const char *text) {
    size_t length = strlen(text);
    put_u32(out, static_cast<uint32_t>(length));
    out->append(text, length);
}

// Reads the payload front to back; every read checks the remaining size.
struct Reader {
    const unsigned char *at;
    size_t left;

    bool u32(uint32_t *value) {
        if (left < 4)
            return false;
        *value = get_u32(at);
        at += 4;
        left -= 4;
        return true;
    }
    bool raw(void *out, size_t size) {
        if (left < size)
            return false;
        memcpy(out, at, size);
        at += size;
        left -= size;
        return true;
    }
    bool bytes(std::string *out) {
        uint32_t length = 0;
        // The announced length is checked against what is left before copying, so a prefix larger
        // than the rest of the payload fails instead of reading past it.
        if (!u32(&length) || left < length)
            return false;
        out->assign(reinterpret_cast<const char *>(at), length);
        at += length;
        left -= length;
        return true;
    }
};

// The Reader is taken by value, so its cursor is local. Fields written before a failure stay in
// message. An absent text is cleared so that nothing from an earlier decode remains.
bool decode_payload(Reader in, WireMessage *message) {
    for (int i = 0; i < kIntegerFields; ++i) {
        uint32_t value = 0;
        if (!in.u32(&value))
            return false;
        message->integers[i] = static_cast<int32_t>(value);
    }
    if (!in.raw(message->severity, sizeof message->severity))
        return false;
    for (int i = 0; i < EVTM_TEXT_FIELDS; ++i) {
        unsigned char flag = 0;
        if (!in.raw(&flag, 1) || flag > 1)
            return false;
        message->present[i] = flag == 1;
        message->texts[i].clear();
        if (message->present[i] && !in.bytes(&message->texts[i]))
            return false;
    }
    // Bytes left over after the node make the payload malformed.
    return in.bytes(&message->node) && in.left == 0;
}

}  // namespace

// The payload is built apart, so an oversized one returns false and frame is untouched. Otherwise
// the header and payload are appended to whatever frame already holds. Negative integers survive
// the unsigned cast: -1 is sent as FF FF FF FF and read back as -1.
bool wire_encode(const char *node, const OrlEvtMessage &message, std::string *frame) {
    std::string payload;
    const int32_t integers[kIntegerFields] = {message.evtm_time,   message.evtm_msgnum, message.evtm_color,
                                              message.evtm_attrib, message.evtm_token,  message.evtm_flags,
                                              message.evtm_type};
    for (int32_t value : integers)
        put_u32(&payload, static_cast<uint32_t>(value));
    payload.append(message.evtm_severity, sizeof message.evtm_severity);
    const char *const *texts = evtm_text_references(message);
    for (int i = 0; i < EVTM_TEXT_FIELDS; ++i) {
        payload.push_back(texts[i] != nullptr ? 1 : 0);
        if (texts[i] != nullptr)
            put_bytes(&payload, texts[i]);
    }
    put_bytes(&payload, node);
    if (payload.size() > kMaxPayloadSize)
        return false;
    frame->append(kMagic, sizeof kMagic);
    put_u32(frame, static_cast<uint32_t>(payload.size()));
    frame->append(payload);
    return true;
}

DecodeStatus wire_decode(const char *data, size_t size, WireMessage *message, size_t *frame_size) {
    // Only the bytes received so far are compared with the marker, so a wrong prefix is reported
    // as malformed before a full header has arrived.
    size_t magic_seen = size < sizeof kMagic ? size : sizeof kMagic;
    if (memcmp(data, kMagic, magic_seen) != 0)
        return DecodeStatus::malformed;
    if (size < kFrameHeaderSize)
        return DecodeStatus::incomplete;
    uint32_t payload_size = get_u32(reinterpret_cast<const unsigned char *>(data) + 4);
    if (payload_size > kMaxPayloadSize)
        return DecodeStatus::malformed;
    // When too few bytes are there for the announced payload, the result is incomplete and
    // frame_size is left unset; the caller retries once more data has come.
    if (size - kFrameHeaderSize < payload_size)
        return DecodeStatus::incomplete;
    Reader payload{reinterpret_cast<const unsigned char *>(data) + kFrameHeaderSize, payload_size};
    if (!decode_payload(payload, message))
        return DecodeStatus::malformed;
    *frame_size = kFrameHeaderSize + payload_size;
    return DecodeStatus::complete;
}

// The record's text pointers point into message's strings, so message must stay alive and
// unchanged while the record is in use.
OrlEvtMessage wire_to_record(const WireMessage &message) {
    OrlEvtMessage record;
    memset(&record, 0, sizeof record);
    record.evtm_time = message.integers[0];
    record.evtm_msgnum = message.integers[1];
    record.evtm_color = message.integers[2];
    record.evtm_attrib = message.integers[3];
    record.evtm_token = message.integers[4];
    record.evtm_flags = message.integers[5];
    record.evtm_type = message.integers[6];
    memcpy(record.evtm_severity, message.severity, sizeof record.evtm_severity);
    record.evtm_severity[3] = '\0';  // a held text ends within its field
    const char **texts = const_cast<const char **>(evtm_text_references(record));
    for (int i = 0; i < EVTM_TEXT_FIELDS; ++i)
        texts[i] = message.present[i] ? message.texts[i].c_str() : nullptr;
    return record;
}

// Stores code low byte first, as put_u32 does.
void wire_put_answer(int32_t code, unsigned char out[kAnswerSize]) {
    uint32_t value = static_cast<uint32_t>(code);
    for (size_t i = 0; i < kAnswerSize; ++i)
        out[i] = static_cast<unsigned char>((value >> (8 * i)) & 0xff);
}

int32_t wire_get_answer(const unsigned char in[kAnswerSize]) {
    return static_cast<int32_t>(get_u32(in));
}

}  // namespace standins
