#pragma once
// Request framing: the stand knows each request's length from its first byte
// (and, for 'A' and 'E', from a count inside the payload).
#include <cstddef>
#include <cstdint>

namespace kelvo {

struct Frame {
    enum class Kind { NeedMore, Complete, Unknown };
    Kind kind = Kind::NeedMore;
    size_t length = 0; // request length when Complete
};

// Looks at the bytes held so far and says whether a whole request is there.
Frame FrameRequest(const uint8_t* data, size_t size);

// Reply length for a complete, valid request; 0 when the request has no reply.
size_t ReplyLength(const uint8_t* request, size_t length);

} // namespace kelvo
