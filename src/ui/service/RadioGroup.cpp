/*
 * Builds a framed column of radio buttons from a list of texts and maps the chosen button to and
 * from its place in that list. Each button is registered in a QButtonGroup under its list index,
 * so ItemIndex, SetItemIndex and ItemCount all work through that group's ids and buttons rather
 * than through the layout.
 */
#include "ui/service/RadioGroup.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QRadioButton>
#include <QVBoxLayout>

namespace kelvo {

RadioGroup::RadioGroup(const char* name, const char* caption, std::initializer_list<const char*> items,
                       QWidget* parent)
    : QGroupBox(QString::fromUtf8(caption), parent), buttons_(new QButtonGroup(this)) {
    setObjectName(name);
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(2);
    // Ids start at 0 and follow the order of items, so a checked id is the item's position: the
    // third text gets id 2 and the object name "<name>Item2".
    int id = 0;
    for (const char* text : items) {
        auto* radio = new QRadioButton(QString::fromUtf8(text), this);
        radio->setObjectName(QString("%1Item%2").arg(name).arg(id));
        buttons_->addButton(radio, id++);
        layout->addWidget(radio);
    }
}

int RadioGroup::ItemIndex() const {
    return buttons_->checkedId();
}

void RadioGroup::SetItemIndex(int index) {
    // button() gives null for an id that was never added, such as -1 or ItemCount(), and such an
    // index falls through to clearing every button.
    if (QAbstractButton* button = buttons_->button(index)) {
        button->setChecked(true);
        return;
    }
    // An exclusive group keeps its checked button unless it is lifted.
    buttons_->setExclusive(false);
    for (QAbstractButton* button : buttons_->buttons())
        button->setChecked(false);
    // Exclusivity comes back only after all buttons are unchecked, so the group is left with none
    // checked until one is clicked or set.
    buttons_->setExclusive(true);
}

int RadioGroup::ItemCount() const {
    return static_cast<int>(buttons_->buttons().size());
}

} // namespace kelvo
