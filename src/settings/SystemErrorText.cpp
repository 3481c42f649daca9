/*
 * Maps an errno value to a fixed Russian phrase for the operator. Related codes such as EACCES and
 * EPERM share one phrase, and any other code gets its number with the strerror text.
 */
#include "settings/SystemErrorText.h"

#include <cerrno>
#include <cstring>

namespace kelvo {

std::string SystemErrorText(int error) {
    switch (error) {
    case EACCES:
    case EPERM:
        return "нет прав доступа";
    case ENOENT:
        return "нет такого файла или папки";
    case EISDIR:
        return "это папка, а не файл";
    case ENOTDIR:
        return "часть пути не является папкой";
    case ELOOP:
        // ELOOP is what the no-follow opens report for a link, so its phrase names both that case
        // and a loop of links.
        return "на месте файла символическая ссылка (по ссылкам программа не переходит) или ссылки указывают "
               "друг на друга";
    case EIO:
        return "ошибка ввода-вывода";
    case EROFS:
        return "файловая система только для чтения";
    case ENOSPC:
        return "нет места на диске";
    case EBUSY:
        return "занято другой программой";
    case ENODEV:
    case ENXIO:
        return "устройство отсутствует";
    case EMFILE:
    case ENFILE:
        return "открыто слишком много файлов";
    default:
        return "ошибка " + std::to_string(error) + " (" + std::strerror(error) + ")";
    }
}

} // namespace kelvo
