#pragma once
// The ADC channel choice.
#include <QDialog>

class QButtonGroup;

namespace kelvo {

class TFormChan : public QDialog {
    Q_OBJECT
public:
    explicit TFormChan(QWidget* owner);
    // 7, 8, 10, 14 and 20 select their line; any other channel the last one.
    void SetChannel(int channel);
    // The chosen line's channel; 31 for the last line or none.
    int Channel() const;
    int ChoiceIndex() const;

private:
    QButtonGroup* choices_;
};

} // namespace kelvo
