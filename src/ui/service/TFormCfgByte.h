#pragma once
// Address and value of one dsPIC33 configuration byte, both typed in
// hexadecimal. The caller checks the address.
#include <QDialog>

class QLineEdit;
class QPushButton;

namespace kelvo {

class TFormCfgByte : public QDialog {
    Q_OBJECT
public:
    explicit TFormCfgByte(QWidget* owner);
    // Shown as the low byte in two upper-case hexadecimal digits.
    void SetAddress(int address);
    void SetValue(int value);
    // The leading hexadecimal digits of each field; 0 for none.
    int Address() const;
    int Value() const;

    QLineEdit* EditAdr = nullptr;
    QLineEdit* EditVal = nullptr;
    QPushButton* ButtonOk = nullptr;
    QPushButton* ButtonCancel = nullptr;
};

} // namespace kelvo
