#include "worker/LinkStateText.h"

#include "settings/SystemErrorText.h"

#include <cerrno>

namespace kelvo {

namespace {

std::string PortName(int comPort, const std::string& device) {
    std::string name = "Порт COM" + std::to_string(comPort);
    if (!device.empty())
        name += " (" + device + ")";
    return name;
}

} // namespace

std::string SerialLostText(int comPort) {
    return "Связь со стендом через COM" + std::to_string(comPort) + " потеряна, переподключение...";
}

std::string SerialOpenFailedText(int comPort, const std::string& device, int error) {
    // One case per reason that has words of its own; the rest name the errno.
    switch (error) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
        return PortName(comPort, device) + " не найден, ожидание подключения...";
    default:
        return PortName(comPort, device) + " не открывается: " + SystemErrorText(error) + ", повтор...";
    }
}

} // namespace kelvo
