/*
 * Wraps each operator dialog in one call. The dialog is built on the stack, run modally with exec
 * and destroyed on return. Only an Accepted result counts as yes or confirmed. InputText writes
 * the edited text back only then.
 */
#include "ui/dialogs/Dialogs.h"

#include "ui/dialogs/TFOkDialog.h"
#include "ui/dialogs/TFormInpText.h"
#include "ui/dialogs/TMessageForm.h"

#include <QWidget>

namespace kelvo {

void ShowInfo(QWidget* owner, const std::string& text, const std::string& caption) {
    TMessageForm form(owner, TMessageForm::Info, text, caption);
    form.exec();
}

void ShowError(QWidget* owner, const std::string& text, const std::string& caption) {
    TMessageForm form(owner, TMessageForm::Error, text, caption);
    form.exec();
}

bool Confirm(QWidget* owner, const std::string& question, const std::string& caption) {
    TFOkDialog dialog(owner, question, caption);
    // Any close other than "Да" (the close box, Escape, "Нет") returns false.
    return dialog.exec() == QDialog::Accepted;
}

bool InputText(QWidget* owner, const std::string& caption, const std::string& prompt, std::string& text,
               char passwordChar) {
    TFormInpText form(owner, caption, prompt, text, passwordChar);
    if (form.exec() != QDialog::Accepted)
        return false;
    text = form.Text();
    return true;
}

QFont DialogFont(int pixels, bool bold) {
    // The SansSerif hint lets another sans font stand in where Tahoma is missing.
    QFont font("Tahoma");
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

void CloseBoxOnly(QWidget* dialog) {
    // CustomizeWindowHint drops the default frame buttons. Only the title and close box are added
    // back.
    dialog->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowCloseButtonHint);
}

} // namespace kelvo
