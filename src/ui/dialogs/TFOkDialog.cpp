/*
 * Builds the yes/no dialog used by Confirm. The question fills the window above a 58-pixel panel.
 * The panel has no layout, so resizeEvent splits it between "Да" (accept) and "Нет" (reject). The
 * position is restored from the FOkDialog settings section on construction. It is saved in done,
 * which every close path passes through.
 */
#include "ui/dialogs/TFOkDialog.h"

#include "settings/Settings.h"
#include "ui/dialogs/Dialogs.h"
#include "ui/labels/WindowGeometry.h"
#include "ui/main/Pictures.h"

#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QVBoxLayout>

namespace kelvo {

TFOkDialog::TFOkDialog(QWidget* owner, const std::string& question, const std::string& caption)
    : QDialog(owner) {
    setObjectName("FOkDialog");
    // A tool window with only a title and a close box.
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setWindowTitle(QString::fromStdString(caption));
    resize(475, 198);

    sPanel1_ = new QLabel(QString::fromStdString(question), this);
    sPanel1_->setObjectName("sPanel1");
    sPanel1_->setFont(DialogFont(21));
    sPanel1_->setAlignment(Qt::AlignCenter);
    sPanel1_->setWordWrap(true);
    // The question is shown literally, never as markup.
    sPanel1_->setTextFormat(Qt::PlainText);

    sPanel2_ = new QWidget(this);
    sPanel2_->setObjectName("sPanel2");
    // The panel's height is fixed, and its buttons are placed by resizeEvent.
    sPanel2_->setFixedHeight(58);
    sBitBtnOk_ = new QPushButton(ButtonPicture(0), "Да", sPanel2_);
    sBitBtnOk_->setObjectName("sBitBtnOk");
    sBitBtnCancel_ = new QPushButton(ButtonPicture(1), "Нет", sPanel2_);
    sBitBtnCancel_->setObjectName("sBitBtnCancel");
    for (QPushButton* b : {sBitBtnOk_, sBitBtnCancel_}) {
        b->setFont(DialogFont(21));
        b->setIconSize(QSize(48, 48));
        // Neither button becomes the default when focused, so Enter alone does not answer the
        // question.
        b->setAutoDefault(false);
    }
    connect(sBitBtnOk_, &QPushButton::clicked, this, &QDialog::accept);
    connect(sBitBtnCancel_, &QPushButton::clicked, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(sPanel1_, 1);
    layout->addWidget(sPanel2_);
    // Restored last, so a saved geometry overrides the initial 475×198 size.
    RestoreWindowPos(this, Sections::FOkDialog);
}

// "Да" takes the left half, "Нет" the rest.
void TFOkDialog::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    // A width of 475 gives "Да" 237 pixels and "Нет" the remaining 238.
    const int half = width() / 2;
    const int h = sPanel2_->height();
    sBitBtnOk_->setGeometry(0, 0, half, h);
    sBitBtnCancel_->setGeometry(half, 0, width() - half, h);
}

void TFOkDialog::done(int result) {
    // accept, reject and the close box all end here, so the position is saved on every close.
    SaveWindowPos(this, Sections::FOkDialog);
    QDialog::done(result);
}

} // namespace kelvo
