#pragma once
// The editor of the two dsPIC33 configuration records that the stand keeps
// in its EEPROM (test firmware first, then main firmware, 16 bytes each).
// It shows the test record; the type choice decides which record "Default"
// fills and "OK" rebuilds from the controls.
#include "firmware/ConfigFields.h"

#include <QDialog>

#include <array>
#include <cstdint>
#include <span>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QTabWidget;

namespace kelvo {

class RadioGroup;

class TFormP33Cfg : public QDialog {
    Q_OBJECT
public:
    using Records = std::array<uint8_t, 2 * ConfigRecord::kSize>;

    TFormP33Cfg(QWidget* owner, std::span<const uint8_t, 2 * ConfigRecord::kSize> records);
    // The records as the editor holds them; after OK with the selected one
    // rebuilt from the controls.
    const Records& RecordBytes() const { return records_; }

    void ButtonDefClick();
    void ButtonOkClick();

    RadioGroup* RadioGroupType = nullptr;
    QTabWidget* PageControl1 = nullptr;
    QComboBox* ComboBoxFNOSC = nullptr;
    RadioGroup* RadioGroupPOSCMD = nullptr;
    QCheckBox* CheckBoxPLLKEN = nullptr;
    QCheckBox* CheckBoxIESO = nullptr;
    RadioGroup* RadioGroupFCKSM = nullptr;
    RadioGroup* RadioGroupOSCIOFNC = nullptr;
    RadioGroup* RadioGroupFWDTEN = nullptr;
    QCheckBox* CheckBoxWINDIS = nullptr;
    RadioGroup* RadioGroupWDTPRE = nullptr;
    QComboBox* ComboBoxWDTPOST = nullptr;
    QCheckBox* CheckBoxGSS = nullptr;
    QCheckBox* CheckBoxGWRP = nullptr;
    QCheckBox* CheckBoxAPL = nullptr;
    QCheckBox* CheckBoxAWRP = nullptr;
    RadioGroup* RadioGroupIOL1WAY = nullptr;
    RadioGroup* RadioGroupALTI2C1 = nullptr;
    RadioGroup* RadioGroupALTI2C2 = nullptr;
    QCheckBox* CheckBoxBOREN = nullptr;
    QComboBox* ComboBoxFPWRT = nullptr;
    QCheckBox* CheckBoxJTAGEN = nullptr;
    RadioGroup* RadioGroupRSTPRI = nullptr;
    RadioGroup* RadioGroupICS = nullptr;
    QLineEdit* EditFUID0 = nullptr;
    QPushButton* ButtonDef = nullptr;
    QPushButton* ButtonOk = nullptr;
    QPushButton* ButtonCancel = nullptr;

protected:
    void showEvent(QShowEvent* e) override;
    void done(int result) override;

private:
    QWidget* CreateOscPage();
    QWidget* CreateWdtPage();
    QWidget* CreateProtectionPage();
    QWidget* CreateOptionsPage();
    // Record 0 (test) or 1 (main).
    void ShowRecord(int record);
    void StoreRecord(int record);
    ConfigFields ShownFields() const;
    int SelectedRecord() const;

    Records records_{};
    bool shown_ = false;
};

} // namespace kelvo
