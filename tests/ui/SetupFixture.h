#pragma once
// The main window against a simulated stand, with its settings window.
#include "ui/WindowFixture.h"
#include "ui/settings/TFormSetup.h"

#include <QApplication>
#include <QFocusEvent>

namespace kelvo::test {

class SetupFixture : public WindowFixture {
protected:
    void TearDown() override {
        TFormSetup::InterfaceSource = HostIpv4Addresses;
        WindowFixture::TearDown();
    }

    // Opens the window and waits until the stand has answered a poll, so
    // its connection is made.
    void OpenConnected() {
        OpenWindow();
        ASSERT_TRUE(WaitRecords(1));
    }

    TFormSetup* OpenSetup() {
        window->mSetupClick();
        return window->FormSetup;
    }

    // Opens the settings window and waits for the stand's parameter block.
    TFormSetup* OpenSetupWithBlock() {
        TFormSetup* setup = OpenSetup();
        if (setup == nullptr || !PumpUntil([&] { return setup->StandBlockReceived(); }))
            return nullptr;
        return setup;
    }

    void CloseSetup() {
        window->FormSetup->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // The operator leaves a control (tabs away from it).
    static void Leave(QWidget* control) {
        QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
        QApplication::sendEvent(control, &out);
    }

    std::vector<uint8_t> Eeprom(uint32_t address, uint32_t length) const {
        return sim->ReadMemory(SimMemory::Eeprom, address, length);
    }

    std::string DiskSettings() const { return dir.ReadFile(IniName()); }
};

} // namespace kelvo::test
