#pragma once
// The yes/no question of Confirm. Keeps its position in the settings.
#include <QDialog>

#include <string>

class QLabel;
class QPushButton;
class QWidget;

namespace kelvo {

class TFOkDialog : public QDialog {
    Q_OBJECT
public:
    TFOkDialog(QWidget* owner, const std::string& question, const std::string& caption);

    void done(int result) override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QLabel* sPanel1_;
    QWidget* sPanel2_;
    QPushButton* sBitBtnOk_;
    QPushButton* sBitBtnCancel_;
};

} // namespace kelvo
