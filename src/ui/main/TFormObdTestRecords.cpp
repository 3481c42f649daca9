// The main window's kit records: the records of the steps it presents, the
// shift report and the factory-database dialog.
#include "settings/DataFolder.h"
#include "settings/Settings.h"
#include "ui/labels/PrintLabels.h"
#include "ui/main/TFormObdTest.h"
#include "ui/records/TFormRecordsSetup.h"
#include "ui/records/TFormShiftReport.h"
#include "ui/records/WindowRecords.h"

#include <QAction>
#include <QListWidget>
#include <QMenu>

namespace kelvo {

// Connects the main window to the store of test records and to the stand-status row. OpenRecords
// creates WindowRecords with a callback that sends its texts to the message list as warnings or
// messages. It then opens it with the data folder, the instance number and the stored URL, and
// starts the status writer for the URL the records report. RecordStep, RecordImei and RecordLabels
// pass step states, IMEIs and label results on, and do nothing while no records are open. The
// shift report window is created once and receives RecordWritten. A new server URL is saved, then
// passed to the records, the status writer and any open report.
void TFormObdTest::OpenRecords() {
    // The callback captures this, so CloseRecords must reset Records before the window goes.
    Records = std::make_unique<WindowRecords>(statusBar(), [this](const std::string& text, bool warning) {
        if (warning)
            AddWarning(text);
        else
            AddMessage(text);
    });
    Records->Open(DataDir(), InstanceNumber(), ReadText(*IniFile, Keys::RecordsUrl));
    OpenStandStatus(Records->Url());
}

void TFormObdTest::CloseRecords() {
    // The report and the status writer were built from the records' path and URL, so they go
    // first.
    delete ShiftReport;
    StatusWriter.reset();
    Records.reset();
}

void TFormObdTest::RecordStep(const StatusFields& f) {
    if (!Records)
        return;
    // Copies just the fields the records keep, with the stand version formatted as text.
    StepStatus status;
    status.state = f.state;
    status.faultMask = f.faultMask;
    status.current = f.current;
    status.current0 = f.current0;
    status.stand = f.standNumber;
    status.standVersion = VersionText(f);
    Records->EnterState(status);
}

void TFormObdTest::RecordImei(const std::string& imei) {
    if (Records)
        Records->ImeiRead(imei);
}

void TFormObdTest::RecordLabels(const std::string& imei, const std::string& kitNumber,
                                const LabelPrintSummary& summary) {
    if (Records)
        Records->LabelsPrinted(imei, kitNumber, summary.printed, summary.errors);
}

namespace {

// Puts the action right after `after` in the menu, or at its end when
// `after` is not there.
void InsertAfter(QMenu* menu, QAction* after, QAction* action) {
    const QList<QAction*> actions = menu->actions();
    const qsizetype at = actions.indexOf(after);
    // When `after` is not in the menu, a separator is added and the action goes at the end.
    if (at < 0) {
        menu->addSeparator();
        menu->addAction(action);
        return;
    }
    // Inserts before the following action, or appends when `after` is last: with [a, after, b] it
    // goes before b.
    menu->insertAction(at + 1 < actions.size() ? actions[at + 1] : nullptr, action);
}

} // namespace

// "Статистика смены..." goes after the print commands of "Файл"; the
// database dialog after the program settings in "Настройки", behind the
// settings password.
void TFormObdTest::CreateRecordsMenu() {
    mShiftReport = new QAction("Статистика смены...", this);
    mShiftReport->setObjectName("mShiftReport");
    connect(mShiftReport, &QAction::triggered, this, &TFormObdTest::mShiftReportClick);
    InsertAfter(mFile, mPrint, mShiftReport);

    mRecordsServer = new QAction("Сервер записей испытаний...", this);
    mRecordsServer->setObjectName("mRecordsServer");
    connect(mRecordsServer, &QAction::triggered, this, &TFormObdTest::mRecordsServerClick);
    // Placed in Y1 right after mSetup.
    InsertAfter(Y1, mSetup, mRecordsServer);
}

void TFormObdTest::mShiftReportClick() {
    if (!Records)
        return;
    // Created once; later clicks bring the same window to the front.
    if (!ShiftReport) {
        ShiftReport = new TFormShiftReport(Records->DbPath(), Records->Url(),
                                           ReadText(*IniFile, Keys::RecordsShifts), this);
        ShiftReport->setAttribute(Qt::WA_DeleteOnClose);
        // New records reach the open report as they are written.
        connect(Records.get(), &WindowRecords::RecordWritten, ShiftReport, &TFormShiftReport::RecordWritten);
    }
    ShiftReport->show();
    ShiftReport->raise();
    ShiftReport->activateWindow();
}

void TFormObdTest::mRecordsServerClick() {
    // The password is asked only when records are open.
    if (!Records || !CheckPassword())
        return;
    // The callback lets the dialog show the records' current sender status.
    TFormRecordsSetup dialog(this, Records->Url(), [this] { return Records->SenderStatus(); });
    if (dialog.exec() != QDialog::Accepted)
        return;
    const std::string url = dialog.Url();
    // The URL is saved and the settings are flushed before it is applied, so a restart uses the
    // new server.
    WriteText(*IniFile, Keys::RecordsUrl, url);
    SaveSettings();
    Records->SetUrl(url);
    // Reopens the status writer for the new server; the stand's kept status fields carry over.
    OpenStandStatus(url);
    if (ShiftReport)
        ShiftReport->SetUrl(url);
}

} // namespace kelvo
