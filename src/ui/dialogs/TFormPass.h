#pragma once
// The settings password prompt: closes with OK the moment the typed text
// equals the stored password; Enter, Escape and the close box cancel.
#include <QDialog>

class QLineEdit;

namespace kelvo {

class TFormPass : public QDialog {
    Q_OBJECT
public:
    explicit TFormPass(QWidget* owner);
    // Clears the field and shows the prompt modally.
    int exec() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Edit1Change();
    QLineEdit* edit1_;
};

} // namespace kelvo
