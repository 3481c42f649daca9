#pragma once
// The about box.
#include <QDialog>

#include <string>

class QLabel;

namespace kelvo {

class TFormAbout : public QDialog {
    Q_OBJECT
public:
    // An empty version shows "Версия ПО:" alone.
    explicit TFormAbout(QWidget* owner, const std::string& version = ProgramVersion());

    // The program's version from the build, four parts joined by dots.
    static std::string ProgramVersion();
};

} // namespace kelvo
