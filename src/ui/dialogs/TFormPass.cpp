/*
 * Builds the password prompt. It has no OK button. Edit1Change compares the field with the stored
 * password on every change and accepts the dialog on a match. An event filter on the field turns
 * Enter, Return and Escape into a rejection before the field handles them. exec clears the field
 * first, so an earlier attempt is never shown again.
 */
#include "ui/dialogs/TFormPass.h"

#include "settings/Settings.h"
#include "ui/dialogs/Dialogs.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QVBoxLayout>

namespace kelvo {

TFormPass::TFormPass(QWidget* owner) : QDialog(owner) {
    setObjectName("FormPass");
    CloseBoxOnly(this);
    setWindowTitle("Введите пароль доступа");
    resize(334, 118);
    edit1_ = new QLineEdit(this);
    edit1_->setObjectName("Edit1");
    edit1_->setFont(DialogFont(19));
    edit1_->setEchoMode(QLineEdit::Password);
    // 42 is the code of '*'.
    edit1_->setStyleSheet("QLineEdit { lineedit-password-character: 42; }");
    // The dialog sees the field's keys before the field does.
    edit1_->installEventFilter(this);
    connect(edit1_, &QLineEdit::textChanged, this, &TFormPass::Edit1Change);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(edit1_);
}

int TFormPass::exec() {
    edit1_->clear();
    edit1_->setFocus();
    return QDialog::exec();
}

// Compared byte for byte, letter case included.
void TFormPass::Edit1Change() {
    // No settings object means no text ever matches.
    if (IniFile && edit1_->text().toStdString() == ReadText(*IniFile, Keys::Password))
        accept();
}

bool TFormPass::eventFilter(QObject* watched, QEvent* event) {
    if (watched == edit1_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Enter rejects as well: only the right text accepts.
        if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape) {
            reject();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace kelvo
