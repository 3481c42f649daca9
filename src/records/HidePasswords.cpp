#include "records/HidePasswords.h"

#include <algorithm>
#include <cctype>

namespace kelvo {

namespace {

bool IsSpace(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

bool StartsWithNoCase(std::string_view text, size_t at, std::string_view word) {
    if (at + word.size() > text.size())
        return false;
    for (size_t i = 0; i < word.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[at + i])) != word[i])
            return false;
    return true;
}

// The end of a keyword value at `at`: a quoted one runs to its closing
// quote (\' and \\ inside it), a plain one to a blank or a URI's '&'.
size_t ValueEnd(std::string_view text, size_t at) {
    if (at < text.size() && text[at] == '\'') {
        size_t i = at + 1;
        while (i < text.size() && text[i] != '\'')
            i += text[i] == '\\' && i + 1 < text.size() ? 2 : 1;
        return i < text.size() ? i + 1 : i;
    }
    size_t i = at;
    while (i < text.size() && !IsSpace(text[i]) && text[i] != '&' && text[i] != '"')
        ++i;
    return i;
}

// "password" as a keyword at `at`: not the tail of a longer word, followed by
// '=' (blanks allowed around it). Sets valueAt to the value's start.
bool PasswordKeyword(std::string_view text, size_t at, size_t& valueAt) {
    constexpr std::string_view kWord = "password";
    if (!StartsWithNoCase(text, at, kWord))
        return false;
    if (at > 0 && (std::isalnum(static_cast<unsigned char>(text[at - 1])) != 0 || text[at - 1] == '_'))
        return false;
    size_t i = at + kWord.size();
    while (i < text.size() && IsSpace(text[i]))
        ++i;
    if (i >= text.size() || text[i] != '=')
        return false;
    ++i;
    while (i < text.size() && text[i] == ' ')
        ++i;
    valueAt = i;
    return true;
}

// A URI's "user:password@" right after "://": where the password starts and ends.
bool UriPassword(std::string_view text, size_t schemeEnd, size_t& from, size_t& to) {
    size_t i = schemeEnd;
    size_t colon = std::string_view::npos;
    while (i < text.size() && text[i] != '@' && text[i] != '/' && text[i] != '?' && !IsSpace(text[i])) {
        if (text[i] == ':' && colon == std::string_view::npos)
            colon = i;
        ++i;
    }
    if (i >= text.size() || text[i] != '@' || colon == std::string_view::npos)
        return false;
    from = colon + 1;
    to = i;
    return true;
}

} // namespace

std::string HidePasswords(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        size_t from = 0, to = 0, valueAt = 0;
        if (text.compare(i, 3, "://") == 0 && UriPassword(text, i + 3, from, to)) {
            out.append(text.substr(i, from - i));
            out += kHiddenPassword;
            i = to;
            continue;
        }
        if (PasswordKeyword(text, i, valueAt)) {
            out.append(text.substr(i, valueAt - i));
            out += kHiddenPassword;
            i = ValueEnd(text, valueAt);
            continue;
        }
        out += text[i++];
    }
    return out;
}

std::string RestorePassword(const std::string& edited, const std::string& original) {
    const std::string hidden = HidePasswords(original);
    if (hidden == original)
        return edited;
    // The one stretch where the two differ is the password.
    const size_t shorter = std::min(hidden.size(), original.size());
    size_t head = 0;
    while (head < shorter && hidden[head] == original[head])
        ++head;
    size_t tail = 0;
    while (tail < shorter - head && hidden[hidden.size() - 1 - tail] == original[original.size() - 1 - tail])
        ++tail;
    const std::string password = original.substr(head, original.size() - head - tail);
    if (hidden.compare(head, hidden.size() - head - tail, kHiddenPassword) != 0)
        return edited; // more than one password: none is guessed
    const std::string shown = HidePasswords(edited);
    const size_t at = edited.find(kHiddenPassword);
    if (at == std::string::npos || shown != edited)
        return edited;
    return edited.substr(0, at) + password + edited.substr(at + std::string(kHiddenPassword).size());
}

} // namespace kelvo
