#pragma once
// The operator's main window: the stand's state at a glance, the message
// list, the current graph, the debug list and the progress panel. It owns
// the settings, the message and history logs and the worker, and is the
// window the worker's calls reach (on this thread, while the worker waits).
#include "records/StandStatusWriter.h"
#include "settings/CounterFile.h"
#include "settings/SERIAL_LOG.h"
#include "ui/labels/PrintLabels.h"
#include "ui/main/StatePresentation.h"
#include "worker/IObdWindow.h"
#include "worker/TObdThread.h"
#include "worker/WindowCalls.h"

#include <QList>
#include <QMainWindow>
#include <QPointF>
#include <QPointer>

#include <deque>

#include <memory>
#include <string>

class QAction;
class QCheckBox;
class QLabel;
class QListWidget;
class QMenu;
class QProgressBar;
class QPushButton;
class QSplitter;
class QTimer;
class QChart;
class QChartView;
class QDateTimeAxis;
class QLineSeries;
class QValueAxis;

namespace kelvo {

class RowHeightDelegate;
class TFormPass;
class TFormSetup;
class TFormShiftReport;
class WindowRecords;
struct LabelPrintSummary;

class TFormObdTest : public QMainWindow, public IObdWindow {
    Q_OBJECT
public:
    // DataDir() and InstanceNumber() must be set: the window opens the
    // settings, the logs and the print list there and starts the worker.
    explicit TFormObdTest(QWidget* parent = nullptr);
    ~TFormObdTest() override;

    // Worker calls.
    void SetStatusText(int panel, const std::string& text) override;
    void AddDebugLine(const std::string& text) override;
    void SetLed(int picture) override;
    void ShowStandStatus(const StatusRecord& status) override;
    void ShowProgress(const std::string& caption, int maximum) override;
    bool SetProgress(int position) override;
    void ShowInfo(const std::string& text) override;
    void ShowError(const std::string& text) override;
    void ShowUpdateResult(const std::string& text) override;
    void ShowHexDump(uint16_t address, std::span<const uint8_t, 64> data) override;
    void ShowFlashCs(char half, uint16_t lastAddress, uint16_t checksum) override;
    void ShowPage(uint16_t page, std::span<const uint8_t, 256> data) override;
    void ShowEepromBlock(uint16_t address, std::span<const uint8_t> data) override;
    void EditConfig(std::span<const uint8_t, 64> config) override;
    void ShowImageCs(char code, uint16_t checksum) override;
    void ShowImei(const std::string& imei) override;
    void ShowUartText(const UartRecord& record) override;
    void ShowWriteDone() override;

    // Operations the other windows use.
    void AddMessage(const std::string& text) override;
    // A message the operator must not miss (a label that did not print, an
    // IMEI already tested): dark red and bold among the ordinary lines.
    void AddWarning(const std::string& text);
    void StartWorker();
    void StopWorker();
    // Shows the text in the debug list when the debug flag is on. Any thread
    // may call it: from another one the line goes through the worker's
    // window calls and the call returns once the window has taken it.
    void DebugLine(const std::string& text);
    void SetFontSize(int size);
    void ShowDbgPanel(bool show);
    void ShowGraphPanel(bool show);
    // Applies a skin by name (an unknown one gives the default).
    void SetSkin(const std::string& name);
    const std::string& SkinName() const { return skinName_; }
    const std::string& SkinDir() const { return skinDir_; }
    // A line across the top of the window (the demo stand says what it is).
    void ShowBanner(const std::string& text);
    // Whether a guarded command may go on: asks for the settings password
    // the first time one is used in a run, unless the password is empty.
    bool CheckPassword();
    // File choices of the firmware commands (kind: 0 test, 1 main, 2 boot);
    // the chosen file is remembered and written to the settings at once.
    bool ChooseImageFile(int kind);
    bool ChooseStandFile();
    // Closes the window in the normal order, first closing any dialog that
    // holds a nested event loop; safe to call from anywhere on this thread.
    void RequestClose();

    // Board identity.
    void SetImei(const std::string& imei);
    std::string GetImei();
    int32_t GetNComp();
    std::string NCompText();
    // Sets and saves the kit number; false (and a red line saying why) when
    // it could not be saved.
    bool SetNComp(int32_t n);
    // Saves the settings now, the counters merged with what the file holds
    // (see CounterFile). False when the file could not be written.
    bool SaveSettings();
    // Whether labels are being printed right now (a nested event loop runs).
    bool Printing() const { return printing_; }
    // The worker's calls came during a print and wait for its end.
    bool WorkerCallsWaiting() const { return drainDeferred_; }

    TObdThread* Worker() const { return worker_.get(); }
    std::string StatusText(int panel) const;
    int LedPicture() const { return ledPicture_; }
    int TestPicture() const { return testPicture_; }
    int GraphPointCount() const { return static_cast<int>(points_.size()); }
    // Status records presented since the window was created.
    int StatusRecordCount() const { return statusRecords_; }
    // Calls of the worker run right now (nested inside each other).
    int CallDepth() const { return callDepth_; }

    // Window state.
    uint32_t LastState = 253;
    StatusRecord LastStatus{};
    bool PrintPending = false;
    bool PasswordOk = false;
    bool BreakRequested = false;
    bool FontChanged = false;
    std::string UartLine;
    std::string UpdatePOFile, TestPOFile, MainPOFile, AuxPOFile;
    TestCounters Counters;
    int32_t PointCount = 200;
    bool Log = false;   // write the messages to ObdLog
    bool Debug = false; // protocol log and debug lines
    std::string LocalNetInterface = "0.0.0.0";
    std::unique_ptr<SERIAL_LOG> ObdLog;
    std::unique_ptr<SERIAL_LOG> HistoryLog;
    TFormPass* FormPass = nullptr;
    // The open settings window, if any; the worker's answers reach it here.
    TFormSetup* FormSetup = nullptr;
    // The kit records of the steps this window presents, and the open shift report.
    std::unique_ptr<WindowRecords> Records;
    QPointer<TFormShiftReport> ShiftReport;
    // Keeps this copy's row of stand_status on the factory database, while
    // there is one; the status it was last given.
    std::unique_ptr<StandStatusWriter> StatusWriter;
    const StandStatusRow& PublishedStatus() const { return standStatus_; }

public slots:
    void Timer1Timer();
    void ButtonBreakClick();
    void sSkinManager1AfterChange();
    void LabelIMEIClick();
    void LabelNKClick();
    void CheckBoxAutoClick();
    void mPrintClick();
    void mBarCodeClick();
    void pmInfoClick();
    void pmLbClearClick();
    void pmLbCopyClick();
    void pmCopyMsgStrClick();
    void pmFontClick();
    void pmDbgClearClick();
    void pmDbgCopyClick();
    void pmCopyStrClick();
    void mSetFlagClick();
    void mResetClick();
    void mIgnoreBatClick();
    void mDbgPanelClick();
    void mGraphPanelClick();
    void mAboutClick();
    void mExitClick();
    void mSetupClick();
    // Firmware commands (TFormObdTestFirmware.cpp).
    void mUpdatePOClick();
    void mWriteTestPOClick();
    void mCompareTestPOClick();
    void mWriteMainPOClick();
    void mCompareMainPOClick();
    void mWriteAuxPOClick();
    void mCompareAuxPOClick();
    void mPic33ConfigClick();
    void mLessonsClick();
    // Service buttons (TFormObdTestService.cpp).
    void ButtonPageClick();
    void ButtonATClick();
    void ButtonEraseClick();
    void ButtonEpromClick();
    void ButtonOn200Click();
    void ButtonOffU12Click();
    void ButtonU75Click();
    void ButtonReadAdcClick();
    void ButtonReadClick();
    void ButtonReadCSClick();
    void ButtonPOClick();
    void ButtonUpdateClick();
    void ButtonOff200Click();
    void ButtonOnU12Click();
    void ButtonU8Click();
    void ButtonReadIClick();
    void ButtonIDClick();
    void ButtonConfigP33Click();
    void ButtonEraseP33Click();
    void ButtonWriteP33Click();
    void ButtonReadFlashPic33Click();
    void ButtonCfgByteClick();
    void ButtonCSTestPOClick();
    void ImageTestDblClick();
    void mShiftReportClick();
    void mRecordsServerClick();

protected:
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    // Layout (TFormObdTestLayout.cpp).
    void CreateControls();
    QWidget* CreateToolBar();
    QWidget* CreateIdentityPanel();
    QWidget* CreateGraphPanel();
    QWidget* CreateDbgPanel();
    void CreateProgressPanel();
    void CreateStatusBar();
    void CreateMenus();
    void CreateServiceButtons();
    QAction* AddAction(QMenu* menu, const char* name, const char* caption, const char* shortcut,
                       void (TFormObdTest::*slot)());
    void ApplyPanelSizes();

    // Start and close.
    void FormCreate();
    void FormShow();
    void FormClose();
    void CloseSetup();
    void OpenLogs();
    void ReadCounters();
    void TakeCounterValues();
    // Names the settings or print-list file that exists but could not be
    // read, once, after the window is first shown.
    void CheckUnreadableFiles();
    void WriteClosingSettings();

    // Presentation (TFormObdTestStatus.cpp).
    void ShowUnavailable();
    void ShowValues(const StatusFields& f);
    void AddGraphPoint(const StatusFields& f);
    void RedrawGraph();
    void EnterState(const StatusFields& f);
    void ShowStateMessage(int state);
    void WriteHistory(const std::string& line);
    void ListFaults(uint32_t mask);
    void ShowStateImage(int state);
    void SetUartCommandsEnabled(bool on);
    void QueueTask(int32_t code);
    // The running worker's task list, or none between workers.
    TASK_LIST* Tasks() const { return worker_ ? &worker_->tasks : nullptr; }
    void WriteObdLog(const std::string& line);
    // Step 4 of the IMEI arrival: the automatic print, when armed.
    void PrintAfterImei();
    // One print command: the kit number saved as advanced, then the labels.
    void PrintKit(const std::string& imei);
    // Saves n + 1 as the kit number; false (n kept) when it cannot be saved.
    bool ReserveKitNumber(int32_t n);
    // "файл <path>: <reason>." of a failed save of the settings file.
    std::string SettingsSaveFailureText(int error) const;
    // Saves the counters after a state change counted something.
    void SaveCountChange(const TestCounters& before);
    // Marks a print as running for its lifetime: the print commands are
    // disabled and the worker's calls wait until it ends.
    class PrintScope {
    public:
        explicit PrintScope(TFormObdTest& window);
        ~PrintScope();
        PrintScope(const PrintScope&) = delete;
        PrintScope& operator=(const PrintScope&) = delete;

    private:
        TFormObdTest& window_;
    };
    // Prints the print list and shows the labels that did not print; the
    // outcome of every label.
    LabelPrintSummary PrintLabelList(const std::string& imei, const std::string& kitNumber);

    // Kit records (TFormObdTestRecords.cpp).
    void OpenRecords();
    void CloseRecords();
    void CreateRecordsMenu();
    void RecordStep(const StatusFields& f);
    void RecordImei(const std::string& imei);
    void RecordLabels(const std::string& imei, const std::string& kitNumber,
                      const LabelPrintSummary& summary);

    // The stand's status for the factory (TFormObdTestStandStatus.cpp).
    void OpenStandStatus(const std::string& url);
    void PublishStatus();
    // f: the poll's fields; nullptr: the poll had no good reply.
    void PublishPoll(const StatusFields* f);
    void PublishImei(const std::string& imei);
    void PublishKit(int32_t kit);
    void PublishStoredImages(uint16_t address, std::span<const uint8_t> data);
    // Queues reading the stored images' records from the stand.
    void AskStoredImages();

    void CopyListLine(QListWidget* list);
    void CopyList(QListWidget* list);
    void QueueUartCommand(const char* text);
    // Password (when guarded), file choice, then the firmware task.
    void FirmwareCommand(bool guarded, int kind, int32_t task);
    // Loads the chosen stand firmware and queues its transfer.
    void QueueStandFirmware(bool apply);
    void AddDumpLine(const std::string& line);
    void DrainWorkerCalls();
    void WakeForWorkerCalls();

    StandStatusRow standStatus_;
    std::shared_ptr<WindowCalls> calls_;
    std::unique_ptr<TObdThread> worker_;
    int callDepth_ = 0;
    int statusRecords_ = 0;
    bool shown_ = false;
    bool closed_ = false;
    bool printing_ = false;
    // The worker's calls came during a print and wait for its end.
    bool drainDeferred_ = false;
    // IMEIs of print commands that came during a print, printed after it.
    std::deque<std::string> queuedPrints_;
    CounterFile counterFile_;
    // A failed save of the counters has been reported (once until one succeeds).
    bool countersUnsavedShown_ = false;
    int ledPicture_ = 0;
    int testPicture_ = 0;
    int dbgWidth_ = 300;
    int graphHeight_ = 164;
    std::string skinName_;
    std::string skinDir_;
    std::string unreadableFiles_;
    QList<QPointF> points_;
    double graphMax_ = 0;
    qint64 graphFirst_ = 0;
    qint64 graphLast_ = 0;
    // What the service inputs propose next; they start afresh every run.
    int pageProposal_ = 0;
    int eepromProposal_ = 0;
    std::string dsPicProposal_ = "7FC000";

public:
    // Controls, named as their objects.
    QWidget* PanelMain = nullptr;
    QWidget* PanelToolBar = nullptr;
    QLabel* LabelDemo = nullptr;
    QLabel* ImageLed = nullptr;
    QLabel* LabelStendNum = nullptr;
    QLabel* LabelVerPO = nullptr;
    QLabel* LabelI0 = nullptr;
    QLabel* LabelState = nullptr;
    QLabel* LabelStage = nullptr;
    QLabel* LabelI = nullptr;
    QWidget* sPanel2 = nullptr;
    QLabel* ImageTest = nullptr;
    QWidget* sPanel1 = nullptr;
    QPushButton* ButtonPrint = nullptr;
    QCheckBox* CheckBoxAuto = nullptr;
    QLabel* LabelNK = nullptr;
    QLabel* LabelIMEI = nullptr;
    QListWidget* ListBoxMsg = nullptr;
    QSplitter* Splitter1 = nullptr;
    QSplitter* Splitter2 = nullptr;
    QWidget* PanelGraph = nullptr;
    QChartView* Chart1 = nullptr;
    QLineSeries* SeriesI = nullptr;
    QDateTimeAxis* AxisTime = nullptr;
    QValueAxis* AxisCurrent = nullptr;
    QLabel* LabelGStage = nullptr;
    QWidget* PanelDbg = nullptr;
    QWidget* PanelDbgTool = nullptr;
    QListWidget* ListBoxDbg = nullptr;
    QWidget* PanelProgress = nullptr;
    QLabel* LabelMsg = nullptr;
    QProgressBar* ProgressBar1 = nullptr;
    QPushButton* ButtonBreak = nullptr;
    QWidget* StatusBar1 = nullptr;
    QList<QLabel*> StatusPanels;
    QTimer* Timer1 = nullptr;
    RowHeightDelegate* MsgRows = nullptr;
    RowHeightDelegate* DbgRows = nullptr;
    QMenu* mFile = nullptr;
    QMenu* Y1 = nullptr;
    QMenu* mSpravka = nullptr;
    QAction* mUpdatePO = nullptr;
    QAction* mBarCode = nullptr;
    QAction* mPrint = nullptr;
    QAction* mExit = nullptr;
    QAction* mSetup = nullptr;
    QAction* mWriteTestPO = nullptr;
    QAction* mCompareTestPO = nullptr;
    QAction* mWriteMainPO = nullptr;
    QAction* mCompareMainPO = nullptr;
    QAction* mWriteAuxPO = nullptr;
    QAction* mCompareAuxPO = nullptr;
    QAction* mPic33Config = nullptr;
    QAction* mDbgPanel = nullptr;
    QAction* mGraphPanel = nullptr;
    QAction* mLessons = nullptr;
    QAction* mAbout = nullptr;
    QAction* mShiftReport = nullptr;
    QAction* mRecordsServer = nullptr;
    QMenu* PopupMenu1 = nullptr;
    QMenu* PopupMenuDbg = nullptr;
    QAction* pmLbClear = nullptr;
    QAction* pmLbCopy = nullptr;
    QAction* pmCopyMsgStr = nullptr;
    QAction* pmFont = nullptr;
    QAction* pmInfo = nullptr;
    QAction* mSetFlag = nullptr;
    QAction* mReset = nullptr;
    QAction* mIgnoreBat = nullptr;
    QAction* pmDbgClear = nullptr;
    QAction* pmDbgCopy = nullptr;
    QAction* pmCopyStr = nullptr;
};

} // namespace kelvo
