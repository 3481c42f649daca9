#pragma once
// A string as JSON text, quotes included: quotes, backslashes and control
// characters escaped as JSON requires. For text that a browser might read as
// HTML, '<', '>' and '&' can travel as \u escapes too.
#include <string>
#include <string_view>

namespace kelvo {

enum class JsonMarkup { AsIs, Escaped };

void AppendJsonString(std::string& out, std::string_view s, JsonMarkup markup = JsonMarkup::AsIs);

} // namespace kelvo
