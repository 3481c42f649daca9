#pragma once
#include <string>

namespace kelvo {

// This PC's name as its kit records and its stand status carry it; "" when
// the system gives none.
std::string ThisHostName();

} // namespace kelvo
