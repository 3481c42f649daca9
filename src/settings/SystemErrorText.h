#pragma once
// The reason behind a failed file or device operation, in words the operator
// reads (Russian, UTF-8), from its errno value.
#include <string>

namespace kelvo {

std::string SystemErrorText(int error);

} // namespace kelvo
