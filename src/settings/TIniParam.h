#pragma once
#include <string>
#include <string_view>

namespace kelvo {

// One "name=value" line. An empty text stands for an absent name or value.
class TIniParam {
public:
    TIniParam(std::string name, std::string value) : name_(std::move(name)), value_(std::move(value)) {}

    const std::string& Name() const { return name_; }
    const std::string& Value() const { return value_; }
    void SetName(std::string_view name) { name_ = name; }
    void SetValue(std::string_view value) { value_ = value; }

private:
    std::string name_;
    std::string value_;
};

} // namespace kelvo
