#pragma once
// The message box of ShowInfo and ShowError. Enter or Escape anywhere in it
// closes it, as does its one button. Keeps its position in the settings.
#include <QDialog>

#include <string>

class QLabel;
class QPushButton;

namespace kelvo {

class TMessageForm : public QDialog {
    Q_OBJECT
public:
    enum Kind { Info, Error };
    TMessageForm(QWidget* owner, Kind kind, const std::string& text, const std::string& caption);

    void done(int result) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLabel* panel1_;
    QPushButton* button_;
};

} // namespace kelvo
