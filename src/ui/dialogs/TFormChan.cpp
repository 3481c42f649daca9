/*
 * Offers a fixed set of six ADC channels as radio buttons. Each button's id in the group is its
 * index in kChoices, so checkedId maps straight back to the table. The last entry, 31, is a
 * catch-all both ways. SetChannel puts any channel not among the first five on it, and Channel
 * returns 31 for it or when nothing is checked. The dialog opens with 14 selected.
 */
#include "ui/dialogs/TFormChan.h"

#include "ui/dialogs/Dialogs.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <array>

namespace kelvo {

namespace {

struct Choice {
    int channel;
    const char* text;
};

// The order matters: the last entry is the fallback line.
constexpr std::array<Choice, 6> kChoices{
    Choice{7, "7 - измерение +3.3V"},      Choice{8, "8 - измерение тока ма"},
    Choice{10, "10 - измерение тока мка"}, Choice{14, "14 - измерение +5V"},
    Choice{20, "20 - измерение +12V"},     Choice{31, "31 - источник опорного напряжения 2.048 V"},
};

} // namespace

TFormChan::TFormChan(QWidget* owner) : QDialog(owner) {
    setObjectName("FormChan");
    CloseBoxOnly(this);
    setWindowTitle("Выбор канала АЦП");
    resize(443, 341);

    auto* group = new QGroupBox("Канал АЦП", this);
    group->setObjectName("RadioGroupChan");
    group->setFont(DialogFont(17));
    auto* groupLayout = new QVBoxLayout(group);
    choices_ = new QButtonGroup(this);
    // The id equals the table index, so ChoiceIndex and Channel can index kChoices.
    for (size_t i = 0; i < kChoices.size(); ++i) {
        auto* radio = new QRadioButton(kChoices[i].text, group);
        radio->setObjectName(QString("RadioChan%1").arg(i));
        choices_->addButton(radio, static_cast<int>(i));
        groupLayout->addWidget(radio);
    }

    auto* ok = new QPushButton("OK", this);
    ok->setObjectName("sButton1");
    ok->setFont(DialogFont(17));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(ok);
    bottom->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group, 1);
    layout->addLayout(bottom);
    // Opens on 14 unless the caller sets another channel.
    SetChannel(14);
}

void TFormChan::SetChannel(int channel) {
    // Starts at the last index. The loop skips the last entry, so 99 or 31 itself lands there,
    // while 20 selects index 4.
    int index = static_cast<int>(kChoices.size()) - 1;
    for (size_t i = 0; i + 1 < kChoices.size(); ++i)
        if (kChoices[i].channel == channel)
            index = static_cast<int>(i);
    // index is always 0 to 5. The group is exclusive, so checking one button unchecks the rest.
    choices_->button(index)->setChecked(true);
}

int TFormChan::ChoiceIndex() const {
    // Returns -1 when no button is checked.
    return choices_->checkedId();
}

int TFormChan::Channel() const {
    const int index = ChoiceIndex();
    // Both -1 and the last index give 31.
    if (index < 0 || index >= static_cast<int>(kChoices.size()) - 1)
        return 31;
    return kChoices[static_cast<size_t>(index)].channel;
}

} // namespace kelvo
