/*
 * Builds the about box and supplies the build's version text. ProgramVersion joins the three
 * version macros with a fixed fourth part of 0, or returns empty when any macro is missing. The
 * constructor's default argument calls it, so callers usually pass nothing. The layout puts the
 * board picture on the left across two rows, with the title and kit lines beside it. The version
 * comes next. A stretch pushes the notice and the right-aligned close button to the bottom.
 */
#include "ui/dialogs/TFormAbout.h"

#include "ui/dialogs/Dialogs.h"
#include "ui/main/Pictures.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace kelvo {

std::string TFormAbout::ProgramVersion() {
#if defined(KELVO_VERSION_MAJOR) && defined(KELVO_VERSION_MINOR) && defined(KELVO_VERSION_PATCH)
    // The build number is the fourth part; releases are built with 0.
    return std::to_string(KELVO_VERSION_MAJOR) + "." + std::to_string(KELVO_VERSION_MINOR) + "." +
           std::to_string(KELVO_VERSION_PATCH) + ".0";
#else
    // Without the macros the label reads "Версия ПО:" alone.
    return {};
#endif
}

TFormAbout::TFormAbout(QWidget* owner, const std::string& version) : QDialog(owner) {
    setObjectName("FormAbout");
    CloseBoxOnly(this);
    setWindowTitle("О программе");
    resize(633, 373);

    auto* title = new QLabel("Программа для работы со стендом тестирования", this);
    title->setObjectName("LabelTitle");
    title->setFont(DialogFont(21, true));
    title->setWordWrap(true);
    auto* kit = new QLabel("комплектов плат OBD-трекера", this);
    kit->setObjectName("LabelKit");
    kit->setFont(DialogFont(19));

    auto* picture = new QLabel(this);
    picture->setObjectName("Image1");
    picture->setPixmap(BoardPicture());

    // The version follows the colon directly, with no space.
    auto* labelVer = new QLabel(QString::fromStdString("Версия ПО:" + version), this);
    labelVer->setObjectName("LabelVer");
    labelVer->setFont(DialogFont(17));

    auto* notice = new QLabel("Программа поставляется вместе со стендом тестирования.\n"
                              "Адрес и телефон изготовителя указаны в паспорте стенда.\n"
                              "Техническая поддержка: support@kelvo.example",
                              this);
    notice->setObjectName("LabelNotice");
    notice->setFont(DialogFont(14));

    auto* close = new QPushButton("Закрыть", this);
    close->setObjectName("sBitBtn1");
    close->setFont(DialogFont(17, true));
    // Default button, so Enter closes the box.
    close->setDefault(true);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);

    auto* grid = new QGridLayout;
    // The picture spans rows 0 and 1 of column 0 and stays at the top.
    grid->addWidget(picture, 0, 0, 2, 1, Qt::AlignTop);
    grid->addWidget(title, 0, 1);
    grid->addWidget(kit, 1, 1, Qt::AlignTop);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(labelVer);
    // Extra height goes here, keeping the notice and button at the bottom.
    layout->addStretch();
    layout->addWidget(notice);
    layout->addLayout(bottom);
}

} // namespace kelvo
