#pragma once
// The settings window: the link to the stand, the password, the stand's own
// test parameters and stored firmware, the graph length, the label templates
// and printers, the kit number and the skin. Non-modal, one at a time, with a
// task-bar entry of its own. Link settings take effect as soon as a control
// is left; the stand's parameters are sent when the window closes.
#include "settings/LocalNetInterfaces.h"

#include <QDialog>

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QMenu;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QAction;

namespace kelvo {

class TFormObdTest;

class TFormSetup : public QDialog {
    Q_OBJECT
public:
    // Fills itself from the settings and the owner's in-memory values. The
    // window has no parent (so it gets its own task-bar entry); the owner
    // closes and deletes it when it closes itself.
    explicit TFormSetup(TFormObdTest* owner);
    ~TFormSetup() override;

    // Worker answers, passed on by the main window. offset is 0 or 64: the
    // two halves of the stand's first 128 EEPROM bytes.
    void ShowEepromBlock(int offset, std::span<const uint8_t> data);
    // 'M' test firmware, 'm' main firmware, 'X' bootloader.
    void ShowImageCs(char code, uint16_t checksum);

    // Writes the link settings that differ from the stored ones; when any did
    // (the password alone does not count), saves the settings and starts a
    // new worker on the new link.
    void ApplyLinkSettings();

    // Whether the stand's parameter block has arrived (its controls shown).
    bool StandBlockReceived() const { return blockReceived_; }
    // The full paths behind the lines of CheckListBox1.
    const std::vector<std::string>& TemplatePaths() const { return templatePaths_; }

    // Where the interface list comes from; tests feed their own addresses.
    static Ipv4Source InterfaceSource;

public slots:
    void ButtonOpenDirClick();
    void CheckBoxUseLogClick();
    void EditNCompChange();
    void CheckListBox1Click();
    void CheckListBox1ClickCheck(QListWidgetItem* item);
    void ListBox1Click(QListWidgetItem* item);
    void ButtonCreateBarCodeClick();
    void ButtonRepEditClick();
    void ButtonRepDelClick();
    void pmRepRenaameClick();
    void pmRepExportClick();
    void pmRepImportClick();
    void SkinSelectorChange();

protected:
    void closeEvent(QCloseEvent* e) override;
    void reject() override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    // Controls (TFormSetupLayout.cpp).
    void CreateControls();
    QWidget* CreateLinkPage();
    QWidget* CreateSafetyPage();
    QWidget* CreateTestingPage();
    QWidget* CreateStandPanel();
    QWidget* CreateStoredImagePage(const char* name, const char* len, const char* csEprom, const char* cs,
                                   const char* fileName);
    QWidget* CreateGraphPage();
    QWidget* CreateLabelPage();
    QWidget* CreateNCompPage();
    QWidget* CreateSkinPage();

    void FormCreate();
    void FillInterfaces();
    void FillSerialPorts();
    void FillPrinters();
    void FillSkins();
    void FormClose();
    void SendStandParams();
    void ShowStandParams();
    void ShowStoredImages(int offset);

    // The label page (TFormSetupLabels.cpp).
    void FillLabelPage();
    int SelectedTemplate() const;
    // The selected template's path; empty when none is selected.
    std::string SelectedPath() const;
    std::string SelectedPrinter() const;
    void SelectPrinter(const std::string& printer);
    void AssignPrinter(const std::string& printer);
    bool ChooseFileFolder(std::string& printer);

    TFormObdTest* owner_;
    std::array<uint8_t, 128> block_{};
    bool blockReceived_ = false;
    std::vector<std::string> templatePaths_;
    std::string shownPrinter_; // the printer the list's selection stands for
    bool filling_ = false;
    bool applying_ = false;
    bool closed_ = false;

public:
    // Controls, named as their objects.
    QTabWidget* PageControl1 = nullptr;
    QWidget* TabSheetPascal = nullptr;
    QWidget* TabSheetSafety = nullptr;
    QWidget* TabSheetOpros = nullptr;
    QWidget* TabSheetGraph = nullptr;
    QWidget* TabSheetLabel = nullptr;
    QWidget* TabSheetCompl = nullptr;
    QWidget* TabSheetSkin = nullptr;
    QPushButton* ButtonClose = nullptr;
    // " Подключение "
    QTabWidget* PageControl2 = nullptr;
    QWidget* TabSheet2Com = nullptr;
    QWidget* TabSheet2Tcp = nullptr;
    QListWidget* ListBoxCom = nullptr;
    QLineEdit* EditTcpAdr = nullptr;
    QLineEdit* EditTcpPort = nullptr;
    QCheckBox* CheckBoxDebug = nullptr;
    QSpinBox* UpDownTimeOut = nullptr;
    QLineEdit* EditTimeOut = nullptr; // the up-down's own edit
    QComboBox* LocalNetInterfaceCB = nullptr;
    // " Безопасность "
    QLineEdit* EditPassword = nullptr;
    // " Тестирование "
    QWidget* PanelStend = nullptr;
    QCheckBox* CheckBoxDoProgramming = nullptr;
    QCheckBox* CheckBoxAutoTest = nullptr;
    QCheckBox* CheckBoxDoProgMain = nullptr;
    QLineEdit* EditStendNum = nullptr;
    QLineEdit* EditIMax = nullptr;
    QLineEdit* EditILow = nullptr;
    QComboBox* ComboBoxCompare = nullptr;
    QTabWidget* PageControlPO = nullptr;
    QLabel* LabelTestLen = nullptr;
    QLabel* LabelTestPoCsEprom = nullptr;
    QLabel* LabelTestPoCs = nullptr;
    QLabel* LabelTestFileName = nullptr;
    QLabel* LabelMainLen = nullptr;
    QLabel* LabelMainPoCsEprom = nullptr;
    QLabel* LabelMainPoCs = nullptr;
    QLabel* LabelMainFileName = nullptr;
    QLabel* LabelAuxLen = nullptr;
    QLabel* LabelAuxPoCsEprom = nullptr;
    QLabel* LabelAuxPoCs = nullptr;
    QLabel* LabelAuxFileName = nullptr;
    QCheckBox* CheckBoxUseLog = nullptr;
    QPushButton* ButtonOpenDir = nullptr;
    // " График "
    QLineEdit* EditPointCount = nullptr;
    // " Этикетка "
    QListWidget* CheckListBox1 = nullptr;
    QListWidget* ListBox1 = nullptr;
    QPushButton* ButtonCreateBarCode = nullptr;
    QPushButton* ButtonRepEdit = nullptr;
    QPushButton* ButtonRepDel = nullptr;
    QCheckBox* CheckBoxAutoPrint = nullptr;
    QMenu* PopupMenuRep = nullptr;
    QAction* pmRepRenaame = nullptr;
    QAction* pmRepExport = nullptr;
    QAction* pmRepImport = nullptr;
    // " Номер комплекта "
    QLineEdit* EditNComp = nullptr;
    // " Оформление "
    QListWidget* SkinSelector = nullptr;
};

} // namespace kelvo
