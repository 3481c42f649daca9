/*
 * Tells the stand's request reader how many bytes make up one request and how long its reply is.
 * Most codes have fixed lengths in two tables. 'A' and 'E' carry a count byte, and 'e' and 'E'
 * take their reply length from request byte 3. FrameRequest reports NeedMore until the buffered
 * bytes hold a whole request.
 */
#include "RequestFramer.h"

namespace kelvo {

namespace {

constexpr uint8_t kSectorErase = 0xEE;

// Fixed request lengths; 0 marks a code the stand does not know.
size_t FixedRequestLength(uint8_t code) {
    switch (code) {
    case 'S':
    case 'i':
    case '$':
    case 'J':
    case '1':
    case '2':
    case 'D':
    case 'c':
    case 'b':
    case 'M':
    case 'm':
    case 'X':
        return 2;
    case 'H':
    case 'u':
    case 'v':
    case 's':
    case 'O':
    case 'w':
        return 3;
    case 'f':
    case 'p':
    case 'U':
    case 'G':
    case kSectorErase:
        return 4;
    case 'e':
    case 'r':
        return 5;
    case '@':
        return 18;
    case 'F':
        return 68;
    case 'P':
        return 260;
    default:
        return 0;
    }
}

size_t FixedReplyLength(uint8_t code) {
    switch (code) {
    case 'H':
    case 'u':
    case 's':
    case '@':
    case 'U':
        return 2;
    case kSectorErase:
    case 'O':
    case 'b':
    case 'w':
        return 3;
    case 'P':
        return 4;
    case 'v':
    case 'G':
        return 5;
    case 'i':
    case '1':
    case '2':
        return 6;
    case 'D':
        return 7;
    case 'M':
    case 'm':
    case 'X':
        return 8;
    case '$':
        return 11;
    case 'S':
        return 15;
    case 'J':
        return 18;
    case 'c':
        return 19;
    case 'f':
    case 'F':
        return 68;
    case 'p':
        return 260;
    case 'r':
        return 390;
    default:
        return 0;
    }
}

// 'A' carries its count in byte 1, 'E' in byte 3; both add their fixed framing.
Frame CountedFrame(const uint8_t* data, size_t size, size_t countOffset) {
    // The count byte itself has not arrived yet, so more bytes are needed.
    if (size <= countOffset)
        return {};
    // Example: 'A' with count 10 frames 13 bytes, and 'E' with count 10 frames 15.
    size_t length = data[countOffset] + (countOffset == 1 ? 3u : 5u);
    if (size < length)
        return {};
    return {Frame::Kind::Complete, length};
}

} // namespace

Frame FrameRequest(const uint8_t* data, size_t size) {
    if (size == 0)
        return {};
    uint8_t code = data[0];
    if (code == 'A')
        return CountedFrame(data, size, 1);
    if (code == 'E')
        return CountedFrame(data, size, 3);
    size_t length = FixedRequestLength(code);
    // An unknown first byte gives Unknown at once, with length 0.
    if (length == 0)
        return {Frame::Kind::Unknown, 0};
    if (size < length)
        return {};
    return {Frame::Kind::Complete, length};
}

size_t ReplyLength(const uint8_t* request, size_t length) {
    uint8_t code = request[0];
    // 'A' is answered with as many bytes as the request held.
    if (code == 'A')
        return length;
    // Byte 3 of 'e' (always 5 bytes) and of 'E' holds the count; e.g. 16 gives a 21-byte reply.
    if (code == 'e' || code == 'E')
        return static_cast<size_t>(request[3]) + 5;
    return FixedReplyLength(code);
}

} // namespace kelvo
