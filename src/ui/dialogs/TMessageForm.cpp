/*
 * Builds the information or error box used by ShowInfo and ShowError. A selectable plain-text
 * panel fills the box above one large button, whose picture and text depend on the kind. An
 * application-wide event filter makes Enter, Return and Escape accept the box, even when a control
 * inside it has focus. done removes the filter and saves the position. The position is restored
 * from the MessageForm settings section on construction.
 */
#include "ui/dialogs/TMessageForm.h"

#include "settings/Settings.h"
#include "ui/dialogs/Dialogs.h"
#include "ui/labels/WindowGeometry.h"
#include "ui/main/Pictures.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace kelvo {

TMessageForm::TMessageForm(QWidget* owner, Kind kind, const std::string& text, const std::string& caption)
    : QDialog(owner) {
    setObjectName("MessageForm");
    // A tool window with only a title and a close box.
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setWindowTitle(QString::fromStdString(caption));
    resize(710, 399);

    panel1_ = new QLabel(QString::fromStdString(text), this);
    panel1_->setObjectName("Panel1");
    panel1_->setFont(DialogFont(19));
    panel1_->setAlignment(Qt::AlignCenter);
    panel1_->setWordWrap(true);
    // File names and stand texts may hold < or &: never markup.
    panel1_->setTextFormat(Qt::PlainText);
    panel1_->setFrameShape(QFrame::StyledPanel);
    // The operator can select and copy the text, but not edit it.
    panel1_->setTextInteractionFlags(Qt::TextSelectableByMouse);

    // Info gets picture 0 and "  ОK". Error gets picture 1 and "  Закрыть".
    button_ = new QPushButton(ButtonPicture(kind == Info ? 0 : 1), kind == Info ? "  ОK" : "  Закрыть", this);
    button_->setObjectName("sBitBtn");
    button_->setFont(DialogFont(21));
    button_->setIconSize(QSize(48, 48));
    button_->setFixedHeight(75);
    button_->setDefault(true);
    connect(button_, &QPushButton::clicked, this, &QDialog::accept);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(panel1_, 1);
    layout->addWidget(button_);

    // The box sees the keys before any of its controls.
    qApp->installEventFilter(this);
    // Restored last, so a saved geometry overrides the initial 710×399 size.
    RestoreWindowPos(this, Sections::MessageForm);
}

bool TMessageForm::eventFilter(QObject* watched, QEvent* event) {
    // Keys reaching the filter before the box is shown pass on.
    if (event->type() == QEvent::KeyPress && isVisible()) {
        auto* w = qobject_cast<QWidget*>(watched);
        // Only keys aimed at widgets inside this box are taken. Other windows' keys pass through.
        if (w != nullptr && w->window() == this) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape) {
                accept();
                return true;
            }
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TMessageForm::done(int result) {
    // The application-wide filter goes first, so the closed box takes no more keys.
    qApp->removeEventFilter(this);
    SaveWindowPos(this, Sections::MessageForm);
    QDialog::done(result);
}

} // namespace kelvo
