/*
 * Runs the operator's main window for one program instance. Construction builds the controls, then
 * opens the instance's settings file, logs and print list, starts the worker and reads the
 * counters. FormClose undoes this in a fixed order, at most once. The worker reaches the window
 * through calls_: it queues calls and posts kDrainEvent, and event() runs them on this thread or
 * holds them while a print runs. callDepth_, printing_ and any modal dialog delay closing;
 * RequestClose dismisses dialogs and retries until close() can run.
 */
#include "ui/main/TFormObdTest.h"

#include "labels/LABEL_REPORT_LIST.h"
#include "settings/DataFolder.h"
#include "settings/Settings.h"
#include "settings/SystemErrorText.h"
#include "ui/Skins.h"
#include "ui/dialogs/Dialogs.h"
#include "ui/dialogs/TFormPass.h"
#include "ui/labels/WindowGeometry.h"
#include "ui/main/Pictures.h"
#include "ui/main/RowHeightDelegate.h"
#include "ui/records/WindowRecords.h"

#include <QAction>
#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QSplitter>
#include <QThread>
#include <QTimer>

namespace kelvo {

namespace {

// Posted by the worker's wake-up: run the calls it has queued.
const QEvent::Type kDrainEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

// Shown as the IMEI until a board's IMEI arrives. It has the 15-digit form of a real one.
constexpr const char* kNoImei = "000000000000000";

std::string UnreadableFileText(const std::string& what, const std::string& path, int error,
                               const std::string& consequence) {
    return "Не удалось прочитать " + what + " " + path + ": " + SystemErrorText(error) + ". " + consequence;
}

} // namespace

// The controls exist before FormCreate, whose steps write to the message list and the chart.
// calls_ is attached before the worker is started, so the worker's first call can already wake the
// window.
TFormObdTest::TFormObdTest(QWidget* parent) : QMainWindow(parent), calls_(std::make_shared<WindowCalls>()) {
    setObjectName("FormObdTest");
    const int n = InstanceNumber();
    setWindowTitle(n > 0 ? QString("Kelvo %1").arg(n) : QString("Kelvo"));
    CreateControls();
    LastState = 253;
    points_.clear();
    LabelGStage->setText(QString());
    calls_->Attach(this, [this] { WakeForWorkerCalls(); });
    FormCreate();
}

TFormObdTest::~TFormObdTest() {
    FormClose();
}

void TFormObdTest::FormCreate() {
    const int n = InstanceNumber();
    OpenIniFile(InstanceFileName("Kelvo", ".ini", n));
    // The skin folder is read before the skin name, because SetSkin applies the name inside
    // skinDir_.
    skinDir_ = SkinFolder(ReadText(*IniFile, Keys::SkinDir));
    SetSkin(ReadText(*IniFile, Keys::SkinName));
    // Read before StartWorker, which passes it on to the worker.
    LocalNetInterface = ReadText(*IniFile, Keys::LocalNetInterface);
    StartWorker();
    PointCount = CorrectPointCount(ReadInt(*IniFile, Keys::PointCount));
    OpenLogs();
    Log = ReadBool(*IniFile, Keys::Log);
    LabelReports.LoadFrom(DataDir() + kReportsFileName);
    // Runs after the logs are opened and the print list is loaded, since it reads their error
    // codes.
    CheckUnreadableFiles();
    HistoryLog->Write(n > 0 ? "Запуск приложения " + std::to_string(n) : std::string("Запуск приложения"));
    ReadCounters();
    OpenRecords();
    FormPass = new TFormPass(this);
}

void TFormObdTest::CheckUnreadableFiles() {
    std::vector<std::string> texts;
    if (IniFile->LoadError() != 0)
        texts.push_back(UnreadableFileText(
            "файл настроек", IniFile->FileName(), IniFile->LoadError(),
            "Программа работает с настройками по умолчанию и не будет записывать этот файл."));
    if (LabelReports.LoadError() != 0)
        texts.push_back(
            UnreadableFileText("список этикеток", DataDir() + kReportsFileName, LabelReports.LoadError(),
                               "Список этикеток пуст, и программа не будет записывать этот файл."));
    // Each of the two logs that failed to open adds its own line.
    for (const SERIAL_LOG* log : {ObdLog.get(), HistoryLog.get()})
        if (log->OpenError() != 0)
            texts.push_back("Не удалось открыть журнал " + log->FileName() + ": " +
                            SystemErrorText(log->OpenError()) + ". Программа работает без этого журнала.");
    for (const std::string& text : texts) {
        AddMessage(text);
        // Texts are joined with a blank line between them. FormShow shows the whole text in a
        // single error dialog.
        unreadableFiles_ += (unreadableFiles_.empty() ? "" : "\n\n") + text;
    }
}

void TFormObdTest::OpenLogs() {
    const int n = InstanceNumber();
    ObdLog = std::make_unique<SERIAL_LOG>(DataDir() + InstanceFileName("Obd", ".log", n));
    ObdLog->SetActive(true);
    HistoryLog = std::make_unique<SERIAL_LOG>(DataDir() + InstanceFileName("History", ".log", n));
    HistoryLog->SetActive(true);
}

void TFormObdTest::ReadCounters() {
    counterFile_.Load(*IniFile);
    TakeCounterValues();
}

// The counts as the file holds them after a save: other writers' included.
void TFormObdTest::TakeCounterValues() {
    const CounterValues& v = counterFile_.Values();
    Counters.testCount = v.testCount;
    Counters.testOkCount = v.testOkCount;
    Counters.testProgCount = v.testProgCount;
    Counters.mainProgCount = v.mainProgCount;
}

// Saved before the state's history line is written: a kill between the two
// leaves the count, never a logged test without it.
void TFormObdTest::SaveCountChange(const TestCounters& before) {
    // Only the differences since before are added to the file, so counts written there by other
    // copies are kept. Example: testCount 10 before and 11 after gives {1, 0, 0, 0}.
    const CounterValues change{
        Counters.testCount - before.testCount, Counters.testOkCount - before.testOkCount,
        Counters.testProgCount - before.testProgCount, Counters.mainProgCount - before.mainProgCount};
    if (change == CounterValues{})
        return;
    counterFile_.Add(change);
    const bool saved = counterFile_.SaveCounters(*IniFile);
    // Counters is reloaded from counterFile_ whether the save worked or not.
    TakeCounterValues();
    if (saved) {
        countersUnsavedShown_ = false;
        return;
    }
    // A run of failed saves gives one warning. A later successful save clears the flag, so the
    // next failure warns again.
    if (countersUnsavedShown_)
        return;
    countersUnsavedShown_ = true;
    AddWarning("Счётчики тестов не сохранены: " + SettingsSaveFailureText(counterFile_.Error()) +
               " Они будут сохранены, как только файл удастся записать.");
}

bool TFormObdTest::SaveSettings() {
    const bool saved = counterFile_.SaveAll(*IniFile);
    TakeCounterValues();
    if (!saved)
        return false;
    countersUnsavedShown_ = false;
    return true;
}

void TFormObdTest::showEvent(QShowEvent* e) {
    QMainWindow::showEvent(e);
    // showEvent comes on every show, for example after a restore from minimized, but FormShow must
    // run only once.
    if (shown_)
        return;
    shown_ = true;
    FormShow();
}

void TFormObdTest::FormShow() {
    LabelNK->setText(QString::fromStdString("НК: " + NCompText()));
    SetImei(kNoImei);
    CheckBoxAuto->setChecked(ReadBool(*IniFile, Keys::AutoPrint));
    SetFontSize(
        IniFile->ReadInteger(Keys::FontSize.section, Keys::FontSize.key, ListBoxMsg->font().pointSize()));
    RestoreWindowPos(this, Sections::FormObdTest);
    UpdatePOFile = ReadText(*IniFile, Keys::UpdatePO);
    TestPOFile = ReadText(*IniFile, Keys::TestPO);
    MainPOFile = ReadText(*IniFile, Keys::MainPO);
    AuxPOFile = ReadText(*IniFile, Keys::AuxPO);

    const bool dbg = ReadBool(*IniFile, Keys::PanelDbg);
    dbgWidth_ = IniFile->ReadInteger(Keys::PanelDbgWidth.section, Keys::PanelDbgWidth.key, dbgWidth_);
    mDbgPanel->setChecked(dbg);
    ShowDbgPanel(dbg);
    const bool graph = ReadBool(*IniFile, Keys::PanelGraph);
    graphHeight_ =
        IniFile->ReadInteger(Keys::PanelGraphHeight.section, Keys::PanelGraphHeight.key, graphHeight_);
    mGraphPanel->setChecked(graph);
    ShowGraphPanel(graph);
    // The restored size reaches the splitters with the next layout pass.
    QTimer::singleShot(0, this, &TFormObdTest::ApplyPanelSizes);
    // Deferred, so the dialog opens after the window is on screen and not inside showEvent.
    if (!unreadableFiles_.empty())
        QTimer::singleShot(0, this, [this] { ShowError(unreadableFiles_); });
}

void TFormObdTest::closeEvent(QCloseEvent* e) {
    // Once FormClose has run, closed_ lets the event be accepted at once.
    if (!closed_ && (callDepth_ > 0 || printing_ || QApplication::activeModalWidget() != nullptr)) {
        // A nested event loop is still on the stack: unwind it first. A
        // print ends and saves its kit number before the window closes.
        e->ignore();
        RequestClose();
        return;
    }
    FormClose();
    e->accept();
}

// The worker stops first, so no call of it can reach a window whose
// settings and logs are gone.
void TFormObdTest::FormClose() {
    // The destructor calls FormClose too; the flag makes that second call do nothing.
    if (closed_)
        return;
    closed_ = true;
    Timer1->stop();
    CloseSetup();
    StopWorker();
    // Detaching after the worker has stopped means no queued call is left without a window to run
    // it.
    calls_->Detach();
    CloseRecords();
    // Other copies share the file: only this run's changes go into it.
    LabelReports.MergeInto(DataDir() + kReportsFileName);
    // The panel and skin values are written before SaveSettings and CloseIniFile, so they go into
    // the same save.
    WriteClosingSettings();
    SaveSettings();
    CloseIniFile();
    ObdLog.reset();
    HistoryLog.reset();
}

void TFormObdTest::WriteClosingSettings() {
    // A window that was never shown has no position of its own to keep.
    if (shown_)
        SaveWindowPos(this, Sections::FormObdTest);
    // isHidden reflects each panel's own visibility flag. isVisible would read false for every
    // panel once the window itself is hidden during close.
    WriteBool(*IniFile, Keys::PanelDbg, !PanelDbg->isHidden());
    WriteInt(*IniFile, Keys::PanelDbgWidth, dbgWidth_);
    WriteBool(*IniFile, Keys::PanelGraph, !PanelGraph->isHidden());
    WriteInt(*IniFile, Keys::PanelGraphHeight, graphHeight_);
    WriteText(*IniFile, Keys::SkinName, skinName_);
    WriteText(*IniFile, Keys::SkinDir, skinDir_);
}

void TFormObdTest::RequestClose() {
    if (closed_)
        return;
    if (QWidget* modal = QApplication::activeModalWidget()) {
        // reject() ends a dialog's exec() loop; other modal widgets are just closed.
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
        else
            modal->close();
    }
    if (callDepth_ > 0 || printing_ || QApplication::activeModalWidget() != nullptr) {
        // Retries every 10 ms until the nested loops have unwound and the print has ended.
        QTimer::singleShot(10, this, &TFormObdTest::RequestClose);
        return;
    }
    close();
}

bool TFormObdTest::event(QEvent* e) {
    if (e->type() == kDrainEvent) {
        if (printing_)
            drainDeferred_ = true;
        else
            DrainWorkerCalls();
        return true;
    }
    return QMainWindow::event(e);
}

// Called from the worker's thread too: it only posts.
void TFormObdTest::WakeForWorkerCalls() {
    // Qt's postEvent may be called from any thread and takes ownership of the event, which is why
    // this is the only step of the wake-up.
    QCoreApplication::postEvent(this, new QEvent(kDrainEvent));
}

void TFormObdTest::DrainWorkerCalls() {
    // callDepth_ counts the running drain, so closeEvent and RequestClose see a worker call on the
    // stack and wait for it.
    ++callDepth_;
    calls_->Drain();
    --callDepth_;
}

void TFormObdTest::StartWorker() {
    // Any running worker is stopped first, so a restart replaces it.
    StopWorker();
    const LinkSettings link = ReadLinkSettings(*IniFile, Debug);
    WorkerSettings settings;
    // Without TCP, host and tcpPort keep WorkerSettings' defaults and the COM port is used.
    if (link.useTcp) {
        settings.host = link.tcpAddress;
        settings.tcpPort = link.tcpPort;
    }
    settings.timeoutMs = link.timeoutMs;
    settings.comPort = link.comPort;
    settings.debug = link.debug;
    settings.localInterface = LocalNetInterface.empty() ? std::string("0.0.0.0") : LocalNetInterface;
    settings.dataDir = DataDir();
    settings.instance = InstanceNumber();
    // The worker gets its own share of calls_.
    worker_ = std::make_unique<TObdThread>(true, settings, calls_);
    worker_->Resume();
}

void TFormObdTest::StopWorker() {
    ++callDepth_;
    kelvo::StopWorker(worker_);
    --callDepth_;
}

void TFormObdTest::SetStatusText(int panel, const std::string& text) {
    // A panel index out of range is ignored; StatusText returns an empty string for one.
    if (panel >= 0 && panel < StatusPanels.size())
        StatusPanels[panel]->setText(QString::fromStdString(text));
}

std::string TFormObdTest::StatusText(int panel) const {
    if (panel < 0 || panel >= StatusPanels.size())
        return {};
    return StatusPanels[panel]->text().toStdString();
}

void TFormObdTest::AddDebugLine(const std::string& text) {
    // Lines that arrive while the panel is hidden are dropped, not kept for later.
    if (PanelDbg->isHidden())
        return;
    ListBoxDbg->addItem(QString::fromStdString(text));
    ListBoxDbg->setCurrentRow(ListBoxDbg->count() - 1);
}

// The HEX reader calls this on whichever thread reads the file: the window's
// for a stand firmware, the worker's for a board image. The flag and the
// list belong to the window thread, so another thread hands the line over
// and waits for it like any worker call.
void TFormObdTest::DebugLine(const std::string& text) {
    if (QThread::currentThread() != thread()) {
        // The lambda holds text by reference, so this relies on Run returning only after the
        // window has run it.
        calls_->Run([&text](IObdWindow& w) { static_cast<TFormObdTest&>(w).DebugLine(text); });
        return;
    }
    if (Debug)
        AddDebugLine(text);
}

void TFormObdTest::AddMessage(const std::string& text) {
    ListBoxMsg->addItem(QString::fromStdString(text));
    ListBoxMsg->setCurrentRow(ListBoxMsg->count() - 1);
}

void TFormObdTest::AddWarning(const std::string& text) {
    AddMessage(text);
    // The item just added is the last one in the list.
    QListWidgetItem* item = ListBoxMsg->item(ListBoxMsg->count() - 1);
    item->setForeground(QColor(0xC0, 0x00, 0x00));
    QFont font = item->font();
    font.setBold(true);
    item->setFont(font);
}

void TFormObdTest::SetLed(int picture) {
    ledPicture_ = picture;
    ImageLed->setPixmap(kelvo::LedPicture(picture));
}

void TFormObdTest::ShowProgress(const std::string& caption, int maximum) {
    if (caption.empty()) {
        // The break flag is cleared as the panel closes, so the next progress starts without a
        // break request.
        PanelProgress->hide();
        BreakRequested = false;
        return;
    }
    LabelMsg->setText(QString::fromStdString(caption));
    // Centred on the window: a width of 800 and a panel of 300 put it at x 250.
    PanelProgress->move(width() / 2 - PanelProgress->width() / 2, height() / 2 - PanelProgress->height() / 2);
    ProgressBar1->setRange(0, maximum);
    ProgressBar1->setValue(0);
    PanelProgress->show();
    PanelProgress->raise();
}

bool TFormObdTest::SetProgress(int position) {
    ProgressBar1->setValue(position);
    // The caller learns of a pending Break click with each progress step.
    return BreakRequested;
}

void TFormObdTest::ButtonBreakClick() {
    BreakRequested = true;
}

void TFormObdTest::ShowInfo(const std::string& text) {
    kelvo::ShowInfo(this, text, "Внимание");
}

void TFormObdTest::ShowError(const std::string& text) {
    kelvo::ShowError(this, text, "Ошибка");
}

void TFormObdTest::SetFontSize(int size) {
    const int points = CorrectFontSize(size);
    for (QListWidget* list : {ListBoxMsg, ListBoxDbg}) {
        QFont font = list->font();
        font.setPointSize(points);
        list->setFont(font);
    }
    // Timer1Timer sees this flag and sets the row heights on its next tick, once per font change.
    FontChanged = true;
}

// The row height follows the width of "Yy", as the lists always measured it.
void TFormObdTest::Timer1Timer() {
    if (!FontChanged)
        return;
    FontChanged = false;
    for (auto [list, rows] : {std::pair{ListBoxMsg, MsgRows}, std::pair{ListBoxDbg, DbgRows}}) {
        // Example: if "Yy" is 14 pixels wide, every row becomes 18 pixels tall.
        rows->SetRowHeight(QFontMetrics(list->font()).horizontalAdvance("Yy") + 4);
        list->doItemsLayout();
    }
}

void TFormObdTest::ShowDbgPanel(bool show) {
    PanelDbg->setVisible(show);
    if (show)
        ApplyPanelSizes();
}

void TFormObdTest::ShowGraphPanel(bool show) {
    PanelGraph->setVisible(show);
    if (show)
        ApplyPanelSizes();
}

void TFormObdTest::SetSkin(const std::string& name) {
    // skinName_ keeps the name ApplySkin actually applied, and that name is what is saved on
    // close.
    skinName_ = ApplySkin(name, skinDir_);
    sSkinManager1AfterChange();
}

void TFormObdTest::sSkinManager1AfterChange() {
    // In ObjectBoundingMode, 0 to 1 spans the chart's whole height: the skin colour at the top
    // fades to white at the bottom.
    QLinearGradient gradient(0, 0, 0, 1);
    gradient.setCoordinateMode(QGradient::ObjectBoundingMode);
    gradient.setColorAt(0, SkinColor());
    gradient.setColorAt(1, Qt::white);
    Chart1->chart()->setBackgroundBrush(gradient);
    Chart1->setBackgroundBrush(SkinColor());
}

void TFormObdTest::ShowBanner(const std::string& text) {
    LabelDemo->setText(QString::fromStdString(text));
    LabelDemo->setVisible(!text.empty());
}

} // namespace kelvo
