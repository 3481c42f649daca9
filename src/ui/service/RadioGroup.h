#pragma once
// A framed group of radio buttons, one item per text, chosen by index.
#include <QGroupBox>

#include <initializer_list>

class QButtonGroup;

namespace kelvo {

class RadioGroup : public QGroupBox {
    Q_OBJECT
public:
    RadioGroup(const char* name, const char* caption, std::initializer_list<const char*> items,
               QWidget* parent);
    // -1 when no item is chosen.
    int ItemIndex() const;
    // An index outside the items chooses none.
    void SetItemIndex(int index);
    int ItemCount() const;

private:
    QButtonGroup* buttons_;
};

} // namespace kelvo
