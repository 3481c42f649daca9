#pragma once
// The text input of InputText: Enter or the button confirms, Escape or the
// close box cancels.
#include <QDialog>

#include <string>

class QLabel;
class QLineEdit;
class QPushButton;

namespace kelvo {

class TFormInpText : public QDialog {
    Q_OBJECT
public:
    TFormInpText(QWidget* owner, const std::string& caption, const std::string& prompt,
                 const std::string& text, char passwordChar);
    std::string Text() const;

private:
    QLabel* label1_;
    QLineEdit* edit1_;
    QPushButton* sBitBtn_;
};

} // namespace kelvo
