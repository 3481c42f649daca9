#pragma once
// The main window with its debug panel shown, against the simulated stand,
// and the ways a service engineer answers its dialogs.
#include "ui/WindowFixture.h"

#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace kelvo::test {

// Answers the next input box: checks what it proposes (when given),
// then types the text and confirms.
inline void Answer(const std::string& text, std::optional<std::string> proposed = std::nullopt) {
    WhenModal([text, proposed](QWidget* dialog) {
        auto* edit = dialog->findChild<QLineEdit*>("Edit1");
        ASSERT_NE(edit, nullptr);
        if (proposed) {
            EXPECT_EQ(edit->text().toStdString(), *proposed) << dialog->windowTitle().toStdString();
        }
        edit->setText(QString::fromStdString(text));
        QTest::keyClick(edit, Qt::Key_Return);
    });
}
inline void Cancel() {
    WhenModal([](QWidget* dialog) { QTest::keyClick(dialog, Qt::Key_Escape); });
}
inline void TypePassword(const std::string& password) {
    WhenModal([password](QWidget* dialog) {
        EXPECT_EQ(dialog->windowTitle(), "Введите пароль доступа");
        QTest::keyClicks(dialog->findChild<QLineEdit*>("Edit1"), QString::fromStdString(password));
    });
}
// Picks a file in the next file dialog; `seen` gets its object name,
// title and the file it proposed.
struct FileDialogSeen {
    std::string name, title, proposed, filter, suffix;
    bool existingOnly = false;
};
inline void ChooseFile(const std::string& path, FileDialogSeen* seen = nullptr) {
    WhenModal([path, seen](QWidget* dialog) {
        auto* files = qobject_cast<QFileDialog*>(dialog);
        ASSERT_NE(files, nullptr);
        if (seen != nullptr) {
            seen->name = files->objectName().toStdString();
            seen->title = files->windowTitle().toStdString();
            const QStringList selected = files->selectedFiles();
            seen->proposed = selected.isEmpty() ? std::string() : selected.front().toStdString();
            seen->filter = files->nameFilters().join(";").toStdString();
            seen->suffix = files->defaultSuffix().toStdString();
            seen->existingOnly = files->fileMode() == QFileDialog::ExistingFile;
        }
        files->selectFile(QString::fromStdString(path));
        static_cast<QDialog*>(files)->accept();
    });
}
// Closes the next message box; `text` gets its caption and text.
inline void CloseBox(std::string* text = nullptr) {
    WhenModal([text](QWidget* dialog) {
        if (text != nullptr) {
            auto* panel = dialog->findChild<QLabel*>("Panel1");
            *text = dialog->windowTitle().toStdString() + ": " +
                    (panel ? panel->text().toStdString() : std::string("?"));
        }
        QTest::keyClick(dialog, Qt::Key_Escape);
    });
}

class ServiceFixture : public WindowFixture {
protected:
    void OpenWithDebugPanel() {
        WriteBool(Ini(), Keys::PanelDbg, true);
        OpenWindow();
        ASSERT_FALSE(window->PanelDbg->isHidden());
        ASSERT_TRUE(WaitRecords(1));
    }

    void Click(const char* button) {
        auto* b = window->findChild<QToolButton*>(button);
        ASSERT_NE(b, nullptr) << button;
        b->click();
    }

    std::vector<std::string> DbgLines() const {
        std::vector<std::string> lines;
        for (int i = 0; i < window->ListBoxDbg->count(); ++i)
            lines.push_back(window->ListBoxDbg->item(i)->text().toStdString());
        return lines;
    }
    bool HasDbgLine(const std::string& line) const {
        const auto lines = DbgLines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    // The lines that follow the first one equal to `line`, at most `count`.
    std::vector<std::string> DbgLinesAfter(const std::string& line, size_t count) const {
        const auto lines = DbgLines();
        auto it = std::find(lines.begin(), lines.end(), line);
        if (it == lines.end())
            return {};
        ++it;
        const auto end = it + static_cast<std::ptrdiff_t>(std::min<size_t>(count, lines.end() - it));
        return {it, end};
    }
    bool WaitDbgLine(const std::string& line) {
        return PumpUntil([&] { return HasDbgLine(line); });
    }

    // Waits until the worker has run every task queued so far.
    bool WaitTasksDone() {
        return PumpUntil([&] { return window->Worker()->tasks.Count() == 0; }) && WaitRecords(1);
    }
};

} // namespace kelvo::test
