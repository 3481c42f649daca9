#pragma once
// Runs the process, and the programs it starts, under a locale for the life
// of the object: ru_RU.UTF-8 is what the line PCs run, with a decimal comma.
// A machine without that locale fails the test rather than skipping it
// (scripts/install-deps.sh generates it).
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <string>

namespace kelvo::test {

inline constexpr const char* kLinePcLocale = "ru_RU.UTF-8";

class ScopedLocale {
public:
    explicit ScopedLocale(const char* name = kLinePcLocale) {
        old_ = std::setlocale(LC_ALL, nullptr);
        const char* env = std::getenv("LC_ALL");
        hadEnv_ = env != nullptr;
        if (hadEnv_)
            oldEnv_ = env;
        set_ = std::setlocale(LC_ALL, name) != nullptr;
        if (set_)
            ::setenv("LC_ALL", name, 1);
    }
    ~ScopedLocale() {
        std::setlocale(LC_ALL, old_.c_str());
        if (hadEnv_)
            ::setenv("LC_ALL", oldEnv_.c_str(), 1);
        else
            ::unsetenv("LC_ALL");
    }
    ScopedLocale(const ScopedLocale&) = delete;
    ScopedLocale& operator=(const ScopedLocale&) = delete;

    // True when the locale is in force and does write a decimal comma.
    bool Active() const {
        const std::lconv* conv = std::localeconv();
        return set_ && conv != nullptr && std::string(conv->decimal_point) == ",";
    }

private:
    std::string old_;
    bool hadEnv_ = false;
    std::string oldEnv_;
    bool set_ = false;
};

#define KELVO_UNDER_LINE_PC_LOCALE(name)                                                                     \
    const ::kelvo::test::ScopedLocale name;                                                                  \
    ASSERT_TRUE(name.Active()) << ::kelvo::test::kLinePcLocale                                               \
                               << " is missing: bash scripts/install-deps.sh generates it"

} // namespace kelvo::test
