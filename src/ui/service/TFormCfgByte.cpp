/*
 * A modal dialog that asks for the address and value of one configuration byte as hexadecimal
 * text, with the fixed "0xF800" shown as a label beside the address field. The caller fills both
 * fields with SetAddress and SetValue, runs the dialog, and after acceptance reads them back with
 * Address and Value; nothing here checks what was typed.
 */
#include "ui/service/TFormCfgByte.h"

#include "firmware/HexDigits.h"
#include "settings/NumberText.h"
#include "ui/dialogs/Dialogs.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace kelvo {

namespace {

QString Hex2(int value) {
    // Only the low byte is shown: 0x1F805 gives "05", and -1 becomes 0xFFFFFFFF, which gives "FF".
    return QString::fromStdString(HexDigits(static_cast<uint32_t>(value) & 0xFF, 2));
}

} // namespace

TFormCfgByte::TFormCfgByte(QWidget* owner) : QDialog(owner) {
    setObjectName("FormCfgByte");
    CloseBoxOnly(this);
    setWindowTitle("Запись байта конфигурации");

    EditAdr = new QLineEdit(this);
    EditAdr->setObjectName("EditAdr");
    EditVal = new QLineEdit(this);
    EditVal->setObjectName("EditVal");
    for (QLineEdit* edit : {EditAdr, EditVal})
        edit->setMaximumWidth(60);

    ButtonOk = new QPushButton("OK", this);
    ButtonOk->setObjectName("ButtonOk");
    // Without this OK would become the default button whenever it has focus, and Enter would then
    // accept.
    ButtonOk->setAutoDefault(false);
    connect(ButtonOk, &QPushButton::clicked, this, &QDialog::accept);
    // A stray Enter must not write to the chip: Cancel is the default.
    ButtonCancel = new QPushButton("Отмена", this);
    ButtonCancel->setObjectName("ButtonCancel");
    ButtonCancel->setDefault(true);
    connect(ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel("Адрес байта конфигурации (HEX):", this), 0, 0, 1, 2);
    // The prefix is only a label: Address() returns the field's digits alone and never adds 0xF800
    // to them.
    auto* prefix = new QLabel("0xF800", this);
    prefix->setObjectName("LabelPrefix");
    grid->addWidget(prefix, 1, 0, Qt::AlignRight);
    grid->addWidget(EditAdr, 1, 1, Qt::AlignLeft);
    grid->addWidget(new QLabel("Значение байта конфигурации (HEX):", this), 2, 0, 1, 2);
    grid->addWidget(EditVal, 3, 1, Qt::AlignLeft);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ButtonOk);
    buttons->addWidget(ButtonCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addStretch();
    layout->addLayout(buttons);
    setFont(DialogFont(15));
}

void TFormCfgByte::SetAddress(int address) {
    EditAdr->setText(Hex2(address));
}

void TFormCfgByte::SetValue(int value) {
    EditVal->setText(Hex2(value));
}

int TFormCfgByte::Address() const {
    // Typing "1A" gives 26; the typed text is not limited to two digits, so a longer entry can
    // give a value above 255.
    return HexToInt(EditAdr->text().toStdString());
}

int TFormCfgByte::Value() const {
    return HexToInt(EditVal->text().toStdString());
}

} // namespace kelvo
