#pragma once
// A server's password never reaches a person's eyes or a log: every text
// that may hold a connection string (a Url, libpq's errors, which can repeat
// it) passes through here before it is shown, printed or written.
#include <string>
#include <string_view>

namespace kelvo {

inline constexpr const char* kHiddenPassword = "***";

// text with every password of a libpq connection string in it shown as
// "***": the URI's "user:PASSWORD@" and "?password=…" / "&password=…", and
// the keyword form's "password=…" (also quoted, with blanks around '=').
std::string HidePasswords(std::string_view text);

// What an operator edited from HidePasswords(original): where the edit
// still holds "***" for the password, the original's password again.
std::string RestorePassword(const std::string& edited, const std::string& original);

} // namespace kelvo
