#pragma once
// The page's files, compiled into the program: no request path ever reaches
// the file system.
#include <cstddef>
#include <string_view>

namespace kelvo {

struct FloorAsset {
    std::string_view path; // "/", "/floor.js", …
    std::string_view contentType;
    const unsigned char* data;
    size_t size;
};

// nullptr for a path that is not one of them.
const FloorAsset* FindAsset(std::string_view path);

} // namespace kelvo
