/*
 * Builds the Russian texts for a lost, silent or restored link, for exceptions that escaped the
 * worker and for a serial port that would not open, all by plain string concatenation. PortName
 * formats the port label and What replaces an empty exception text with a fallback. Both escape
 * texts end with kFreshLink.
 */
#include "worker/LinkStateText.h"

#include "settings/SystemErrorText.h"

#include <cerrno>

namespace kelvo {

namespace {

// comPort 7 with device "/dev/ttyS6" gives "Порт COM7 (/dev/ttyS6)"; an empty device leaves just
// "Порт COM7".
std::string PortName(int comPort, const std::string& device) {
    std::string name = "Порт COM" + std::to_string(comPort);
    if (!device.empty())
        name += " (" + device + ")";
    return name;
}

// An exception with no text still yields a readable reason instead of nothing after the colon.
std::string What(const std::string& what) {
    return what.empty() ? "неизвестная ошибка" : what;
}

constexpr const char* kFreshLink = "; связь со стендом открывается заново";

} // namespace

std::string LinkLostText(const std::string& link) {
    return "Связь со стендом через " + link + " потеряна, переподключение...";
}

std::string SilentLinkText(const std::string& link, int seconds) {
    return "Стенд не отвечает " + std::to_string(seconds) + " с, связь через " + link +
           " открывается заново...";
}

std::string LinkBackText(const std::string& link, int seconds) {
    return "Связь со стендом через " + link + " восстановлена, перерыв " + std::to_string(seconds) + " с";
}

std::string TaskEscapedText(int32_t code, int32_t a, uint16_t b, const std::string& what) {
    return "Задача " + std::to_string(code) + " (" + std::to_string(a) + ", " + std::to_string(b) +
           ") прервана: " + What(what) + kFreshLink;
}

std::string EscapedText(const std::string& what) {
    return "Работа со стендом прервана: " + What(what) + kFreshLink;
}

std::string SerialOpenFailedText(int comPort, const std::string& device, int error) {
    // One case per reason that has words of its own; the rest name the errno.
    switch (error) {
    // ENOENT, ENODEV and ENXIO all say that the device is absent, so they share the waiting text
    // instead of a system message.
    case ENOENT:
    case ENODEV:
    case ENXIO:
        return PortName(comPort, device) + " не найден, ожидание подключения...";
    default:
        // Any other errno is described by SystemErrorText, and the text promises a retry.
        return PortName(comPort, device) + " не открывается: " + SystemErrorText(error) + ", повтор...";
    }
}

} // namespace kelvo
