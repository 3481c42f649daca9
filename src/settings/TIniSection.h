/*
 * Declares the name comparison and the section type. A section owns its parameters and hands out
 * raw pointers to them, which stay owned by the section.
 */
#pragma once
#include "settings/TIniParam.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kelvo {

// ASCII-only case-insensitive comparison of section and key names.
bool SameIniName(std::string_view a, std::string_view b);

// Unlike WriteString, AddParam appends without looking for an existing name, so duplicates can be
// stored; lookups then see only the first.
class TIniSection {
public:
    explicit TIniSection(std::string name) : name_(std::move(name)) {}

    const std::string& Name() const { return name_; }

    TIniParam* FindParam(std::string_view name) const;
    int ParamCount() const { return static_cast<int>(params_.size()); }
    TIniParam* ParamAt(int index) const;
    void AddParam(std::unique_ptr<TIniParam> param);

    std::string ReadString(std::string_view key, std::string_view def) const;
    int32_t ReadInteger(std::string_view key, int32_t def) const;
    bool ReadBool(std::string_view key, bool def) const;
    void WriteString(std::string_view key, std::string_view value);
    void WriteInteger(std::string_view key, int32_t value);
    void WriteBool(std::string_view key, bool value);

private:
    std::string name_;
    // unique_ptr keeps each parameter at a fixed address as the vector grows.
    std::vector<std::unique_ptr<TIniParam>> params_;
};

} // namespace kelvo
