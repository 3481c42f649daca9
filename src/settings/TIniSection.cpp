/*
 * Keeps a section's parameters in file order and looks them up by ASCII case-insensitive name, the
 * first match winning. Reads fall back to def only when the key is absent. Writes change the first
 * match or append a new parameter at the end.
 */
#include "settings/TIniSection.h"

#include "settings/NumberText.h"

namespace kelvo {

namespace {
// Only A–Z are folded, so non-ASCII bytes must match exactly: "Port" equals "PORT", but UTF-8 "Я"
// never equals "я".
char AsciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
} // namespace

bool SameIniName(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (AsciiLower(a[i]) != AsciiLower(b[i]))
            return false;
    return true;
}

TIniParam* TIniSection::FindParam(std::string_view name) const {
    if (name.empty())
        return nullptr;
    // Nameless parameters are skipped, so they are never found nor overwritten.
    for (const auto& p : params_)
        if (!p->Name().empty() && SameIniName(p->Name(), name))
            return p.get();
    return nullptr;
}

TIniParam* TIniSection::ParamAt(int index) const {
    if (index < 0 || index >= ParamCount())
        return nullptr;
    return params_[static_cast<size_t>(index)].get();
}

void TIniSection::AddParam(std::unique_ptr<TIniParam> param) {
    if (param)
        params_.push_back(std::move(param));
}

std::string TIniSection::ReadString(std::string_view key, std::string_view def) const {
    const TIniParam* p = FindParam(key);
    return p != nullptr ? p->Value() : std::string(def);
}

int32_t TIniSection::ReadInteger(std::string_view key, int32_t def) const {
    const TIniParam* p = FindParam(key);
    // A present key's value goes to StrToIntDef0 whatever its text; def is not used then.
    return p != nullptr ? StrToIntDef0(p->Value()) : def;
}

bool TIniSection::ReadBool(std::string_view key, bool def) const {
    const TIniParam* p = FindParam(key);
    return p != nullptr ? StrToIntDef0(p->Value()) != 0 : def;
}

void TIniSection::WriteString(std::string_view key, std::string_view value) {
    // An existing key keeps its stored spelling; only its value changes.
    if (TIniParam* p = FindParam(key))
        p->SetValue(value);
    else
        params_.push_back(std::make_unique<TIniParam>(std::string(key), std::string(value)));
}

void TIniSection::WriteInteger(std::string_view key, int32_t value) {
    WriteString(key, std::to_string(value));
}

void TIniSection::WriteBool(std::string_view key, bool value) {
    WriteString(key, value ? "1" : "0");
}

} // namespace kelvo
