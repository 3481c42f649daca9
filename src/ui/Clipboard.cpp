/*
 * Clears the system clipboard through Qt, then sets the UTF-8 text as a QString; returns false
 * only when Qt gives no clipboard.
 */
#include "ui/Clipboard.h"

#include <QClipboard>
#include <QGuiApplication>

namespace kelvo {

bool CopyTextToClipboard(const std::string& text) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard == nullptr)
        return false;
    clipboard->clear();
    clipboard->setText(QString::fromStdString(text));
    return true;
}

} // namespace kelvo
