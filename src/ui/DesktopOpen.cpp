#include "ui/DesktopOpen.h"

#include "ui/dialogs/Dialogs.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

namespace kelvo {

bool OpenWithDesktop(QWidget* owner, const std::string& path) {
    const QString name = QString::fromStdString(path);
    if (!QFileInfo::exists(name)) {
        ShowError(owner, "Не найдено: " + path);
        return false;
    }
    // On a desktop without a registered handler (no xdg-open, no file
    // browser) Qt answers false instead of opening anything.
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(name))) {
        ShowError(owner, "Нет программы, которая может открыть " + path +
                             "\nУстановите файловый менеджер или xdg-utils.");
        return false;
    }
    return true;
}

} // namespace kelvo
