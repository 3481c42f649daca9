#include "worker/VoltText.h"

#include <langinfo.h>
#include <locale.h>

#include <charconv>

namespace kelvo {

std::string LocaleDecimalSeparator() {
    locale_t locale = newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(nullptr));
    if (locale == static_cast<locale_t>(nullptr))
        return ".";
    const char* radix = nl_langinfo_l(RADIXCHAR, locale);
    std::string separator = (radix != nullptr && *radix != '\0') ? radix : ".";
    freelocale(locale);
    return separator;
}

std::string VoltText(double volts, std::string_view separator) {
    // to_chars ignores the process locale (a Qt program switches it), so the
    // separator to replace is always '.'.
    char buf[64];
    const auto result = std::to_chars(buf, buf + sizeof buf, volts, std::chars_format::fixed, 2);
    std::string text(buf, result.ec == std::errc() ? result.ptr : buf);
    const auto dot = text.find('.');
    if (dot != std::string::npos)
        text.replace(dot, 1, separator);
    return text + " [В]";
}

} // namespace kelvo
