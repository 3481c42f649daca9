/*
 * Applies the application's look by name. The name is first matched against a fixed table of
 * built-in skins, each a Qt style with a palette. Failing that, it is taken as a ".qss" file in
 * the skin folder and applied over the default built-in skin. Failing both, the default is
 * applied. SkinNames lists the same two sources in the same order, so any name it offers can be
 * given back to ApplySkin. A relative skin folder is resolved against ProgramDir() in both places.
 */
#include "ui/Skins.h"

#include "settings/DataFolder.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>

#include <functional>

namespace kelvo {

namespace {

// The palette is a function, so a palette is built only when its skin is applied.
struct BuiltInSkin {
    const char* name;
    const char* style;
    std::function<QPalette()> palette;
};

QPalette UbuntuPalette() {
    // The other roles are derived from this button colour, and only the roles below are
    // overridden.
    QPalette p(QColor(0xF2, 0xF1, 0xF0));
    p.setColor(QPalette::Base, Qt::white);
    p.setColor(QPalette::AlternateBase, QColor(0xF7, 0xF6, 0xF5));
    p.setColor(QPalette::Highlight, QColor(0xE9, 0x54, 0x20));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::ToolTipBase, QColor(0xFF, 0xFB, 0xE6));
    p.setColor(QPalette::ToolTipText, Qt::black);
    return p;
}

QPalette DarkPalette() {
    // Also derived from the button colour, with Window set to the same grey so the background
    // matches.
    QPalette p(QColor(0x35, 0x35, 0x35));
    p.setColor(QPalette::Window, QColor(0x35, 0x35, 0x35));
    p.setColor(QPalette::WindowText, Qt::white);
    p.setColor(QPalette::Base, QColor(0x23, 0x23, 0x23));
    p.setColor(QPalette::AlternateBase, QColor(0x2C, 0x2C, 0x2C));
    p.setColor(QPalette::Text, Qt::white);
    p.setColor(QPalette::Button, QColor(0x40, 0x40, 0x40));
    p.setColor(QPalette::ButtonText, Qt::white);
    p.setColor(QPalette::Highlight, QColor(0x2A, 0x82, 0xDA));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::ToolTipBase, QColor(0x50, 0x50, 0x50));
    p.setColor(QPalette::ToolTipText, Qt::white);
    return p;
}

QPalette StylePalette(const char* style) {
    // An unknown style name gives nullptr and then a default QPalette. The style object is needed
    // only to read its palette.
    QStyle* s = QStyleFactory::create(style);
    const QPalette p = s ? s->standardPalette() : QPalette();
    delete s;
    return p;
}

const std::vector<BuiltInSkin>& BuiltIns() {
    // Built once on first use. kDefaultSkin is in the table, so FindBuiltIn(kDefaultSkin) is never
    // null.
    static const std::vector<BuiltInSkin> skins{
        {kDefaultSkin, "Fusion", UbuntuPalette},
        {"Fusion (внутренний)", "Fusion", [] { return StylePalette("Fusion"); }},
        {"Тёмный (внутренний)", "Fusion", DarkPalette},
        {"Windows (внутренний)", "Windows", [] { return StylePalette("Windows"); }},
    };
    return skins;
}

// A relative skin folder lies beside the program.
QDir FolderDir(const std::string& folder) {
    const QString path = QString::fromStdString(folder);
    if (QDir::isAbsolutePath(path))
        return QDir(path);
    // The relative path is appended to ProgramDir() as is: "Skins" with "/opt/k/" gives
    // "/opt/k/Skins".
    return QDir(QString::fromStdString(ProgramDir()) + path);
}

const BuiltInSkin* FindBuiltIn(const std::string& name) {
    // Exact, case-sensitive match. The first equal name wins.
    for (const auto& skin : BuiltIns())
        if (name == skin.name)
            return &skin;
    return nullptr;
}

void ApplyBuiltIn(const BuiltInSkin& skin) {
    // If the style is unknown, the current style stays, but the palette and the cleared sheet
    // still apply.
    if (QStyle* style = QStyleFactory::create(skin.style))
        QApplication::setStyle(style);
    QApplication::setPalette(skin.palette());
    // Clears any sheet from an earlier ".qss" skin so it does not sit over the built-in one.
    qApp->setStyleSheet(QString());
}

bool ApplyStyleSheet(const std::string& name, const std::string& folder) {
    if (folder.empty())
        return false;
    // name is the file name as SkinNames lists it, for example "blue.qss".
    QFile file(FolderDir(folder).filePath(QString::fromStdString(name)));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // Each sheet starts from the same base (default style and palette), whatever skin was active
    // before.
    ApplyBuiltIn(*FindBuiltIn(kDefaultSkin));
    qApp->setStyleSheet(QString::fromUtf8(file.readAll()));
    return true;
}

} // namespace

std::string SkinFolder(const std::string& storedDir) {
    const QString beside = QString::fromStdString(ProgramDir()) + "Skins";
    if (QFileInfo(beside).isDir())
        return beside.toStdString();
    return storedDir;
}

std::vector<std::string> SkinNames(const std::string& skinFolder) {
    std::vector<std::string> names;
    for (const auto& skin : BuiltIns())
        names.emplace_back(skin.name);
    if (!skinFolder.empty()) {
        const QDir dir = FolderDir(skinFolder);
        // Only "*.qss" files, sorted by name. A missing folder yields none.
        for (const QString& file : dir.entryList({"*.qss"}, QDir::Files, QDir::Name))
            names.push_back(file.toStdString());
    }
    return names;
}

std::string ApplySkin(const std::string& name, const std::string& skinFolder) {
    if (const BuiltInSkin* skin = FindBuiltIn(name)) {
        ApplyBuiltIn(*skin);
        return name;
    }
    if (ApplyStyleSheet(name, skinFolder))
        return name;
    // Reached for an unknown name, an empty folder or an unreadable file. The caller learns this
    // from the returned name.
    ApplyBuiltIn(*FindBuiltIn(kDefaultSkin));
    return kDefaultSkin;
}

QColor SkinColor() {
    // Style sheets leave the application palette alone, so a ".qss" skin reports the default
    // skin's window colour.
    return QApplication::palette().color(QPalette::Window);
}

} // namespace kelvo
