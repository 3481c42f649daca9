/*
 * Builds the single-line text input used by InputText. A plain-text prompt sits above the edit
 * field and a stretch, with a centred default OK button below that accepts. The field opens with
 * the given text fully selected, so typing replaces it. A non-zero passwordChar hides the input
 * and sets that character as the mask through the style sheet. Text reads the field's current
 * contents, which InputText copies back only after acceptance.
 */
#include "ui/dialogs/TFormInpText.h"

#include "ui/dialogs/Dialogs.h"
#include "ui/main/Pictures.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace kelvo {

TFormInpText::TFormInpText(QWidget* owner, const std::string& caption, const std::string& prompt,
                           const std::string& text, char passwordChar)
    : QDialog(owner) {
    setObjectName("FormInpText");
    CloseBoxOnly(this);
    setWindowTitle(QString::fromStdString(caption));
    resize(447, 221);

    label1_ = new QLabel(QString::fromStdString(prompt), this);
    label1_->setObjectName("Label1");
    label1_->setFont(DialogFont(17));
    label1_->setWordWrap(true);
    label1_->setTextFormat(Qt::PlainText);

    edit1_ = new QLineEdit(QString::fromStdString(text), this);
    edit1_->setObjectName("Edit1");
    edit1_->setFont(DialogFont(19));
    // Black on white whatever the skin.
    edit1_->setStyleSheet("QLineEdit { color: black; background: white; }");
    if (passwordChar != 0) {
        edit1_->setEchoMode(QLineEdit::Password);
        // This replaces the sheet above, keeping its colours and adding the mask by character
        // code: '*' gives 42. The unsigned cast keeps codes above 127 from turning negative.
        edit1_->setStyleSheet(QString("QLineEdit { color: black; background: white; "
                                      "lineedit-password-character: %1; }")
                                  .arg(static_cast<unsigned char>(passwordChar)));
    }
    // Typing replaces the offered text instead of adding to it.
    edit1_->selectAll();

    sBitBtn_ = new QPushButton(ButtonPicture(0), "    ОК", this);
    sBitBtn_->setObjectName("sBitBtn");
    sBitBtn_->setFont(DialogFont(19));
    sBitBtn_->setIconSize(QSize(48, 48));
    // Enter in the field presses this button and accepts.
    sBitBtn_->setDefault(true);
    connect(sBitBtn_, &QPushButton::clicked, this, &QDialog::accept);

    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(sBitBtn_);
    bottom->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label1_);
    layout->addWidget(edit1_);
    layout->addStretch();
    layout->addLayout(bottom);
}

std::string TFormInpText::Text() const {
    return edit1_->text().toStdString();
}

} // namespace kelvo
