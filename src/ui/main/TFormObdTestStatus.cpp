// How each stand status record and the board's text are presented.
#include "ui/main/GraphDecimation.h"
#include "ui/main/Pictures.h"
#include "ui/main/TFormObdTest.h"
#include "worker/StandVocabulary.h"

#include <QAction>
#include <QChart>
#include <QChartView>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QLabel>
#include <QLineSeries>
#include <QValueAxis>

#include <algorithm>

namespace kelvo {

void TFormObdTest::ShowStandStatus(const StatusRecord& status) {
    ++statusRecords_;
    if (!StatusValid(status)) {
        ShowUnavailable();
        PublishPoll(nullptr);
        return;
    }
    const StatusFields f = ParseStatus(status);
    LastStatus = status;
    ledPicture_ = 1;
    ImageLed->setPixmap(kelvo::LedPicture(1));
    ImageLed->setToolTip("Стенд доступен...");
    ShowValues(f);
    if (f.state != LastState)
        EnterState(f);
    PublishPoll(&f);
    if (f.state == 32)
        QueueTask(taskFetchUartText);
    else
        SetUartCommandsEnabled(false);
}

// Nothing of the test cycle changes: the stand may come back in the same state.
void TFormObdTest::ShowUnavailable() {
    ledPicture_ = 2;
    ImageLed->setPixmap(kelvo::LedPicture(2));
    ImageLed->setToolTip("Стенд недоступен...");
    for (QLabel* label : {LabelState, LabelStage, LabelI, LabelI0, LabelStendNum, LabelVerPO})
        label->setText("-");
    LabelGStage->setText(QString());
}

void TFormObdTest::ShowValues(const StatusFields& f) {
    LabelState->setText(QString::fromStdString(StateText(f.state)));
    LabelStage->setText(QString::fromStdString(StageText(f.stage)));
    LabelI->setText(QString::number(f.current) + " mA");
    if (!PanelGraph->isHidden())
        AddGraphPoint(f);
    LabelI0->setText(QString::number(f.current0) + " mA");
    LabelStendNum->setText(QString::number(f.standNumber));
    LabelVerPO->setText(QString::fromStdString(VersionText(f)));
    LabelGStage->setText(QString::fromStdString(GraphStageName(f.stage)));
    if (StageClearsPrintPending(f.stage))
        PrintPending = false;
}

void TFormObdTest::AddGraphPoint(const StatusFields& f) {
    const qsizetype excess = points_.size() - PointCount;
    if (excess > 0)
        points_.remove(0, excess);
    const double y = f.state <= 33 ? f.current : 0;
    points_.append(QPointF(static_cast<qreal>(QDateTime::currentMSecsSinceEpoch()), y));
    RedrawGraph();
}

// The chart recomputes its whole line on every change of data or axes; the
// new points go in quietly and the axes' change redraws them once.
void TFormObdTest::RedrawGraph() {
    double top = 0;
    for (const QPointF& p : points_)
        top = std::max(top, p.y());
    top = std::max(10.0, top * 1.1);
    const qint64 first = static_cast<qint64>(points_.front().x());
    const qint64 last = std::max(static_cast<qint64>(points_.back().x()), first + 1000);
    const bool axesChange = top != graphMax_ || first != graphFirst_ || last != graphLast_;

    // Columns two pixels wide: narrower than a 3 by 3 mark.
    const int columns = static_cast<int>(Chart1->chart()->plotArea().width() / 2);
    SeriesI->blockSignals(axesChange);
    SeriesI->replace(DecimateForColumns(points_, std::max(columns, 50)));
    SeriesI->blockSignals(false);
    if (!axesChange)
        return;
    graphMax_ = top;
    graphFirst_ = first;
    graphLast_ = last;
    AxisCurrent->setRange(0, top);
    AxisTime->setRange(QDateTime::fromMSecsSinceEpoch(first), QDateTime::fromMSecsSinceEpoch(last));
}

void TFormObdTest::EnterState(const StatusFields& f) {
    ShowStateMessage(f.state);
    const TestCounters before = Counters;
    CountTransition(Counters, f.state);
    SaveCountChange(before);
    WriteHistory(HistoryPhrase(f.state));
    LastState = f.state;
    if (StateListsFaults(f.state)) {
        ListFaults(f.faultMask);
        PrintPending = false;
    } else if (f.state == 31) {
        QueueTask(taskReadImei);
        // Every successful test arms the print that its IMEI's arrival runs.
        PrintPending = true;
    }
    ShowStateImage(f.state);
    if (f.state == 20)
        SetImei("000000000000000");
    if (f.state == 32) {
        UartLine.clear();
        SetUartCommandsEnabled(true);
    }
    // On disk before the worker's call returns, so before the next poll.
    RecordStep(f);
}

void TFormObdTest::ShowStateMessage(int state) {
    const std::string message = StateMessage(state);
    if (message.empty())
        return;
    WriteObdLog(message);
    AddMessage(QTime::currentTime().toString("hh:mm:ss  ").toStdString() + message);
}

void TFormObdTest::WriteHistory(const std::string& line) {
    if (!line.empty() && HistoryLog)
        HistoryLog->Write(line);
}

void TFormObdTest::WriteObdLog(const std::string& line) {
    if (Log && ObdLog)
        ObdLog->Write(line);
}

void TFormObdTest::ListFaults(uint32_t mask) {
    for (const std::string& line : FaultLines(mask)) {
        AddMessage(line);
        WriteObdLog(line);
    }
}

void TFormObdTest::ShowStateImage(int state) {
    const StateImage image = StateImageFor(state);
    testPicture_ = image.picture;
    ImageTest->setPixmap(StatePicture(image.picture));
    ImageTest->setToolTip(QString::fromUtf8(image.tooltip));
}

void TFormObdTest::SetUartCommandsEnabled(bool on) {
    for (QAction* action : {mSetFlag, mReset, mIgnoreBat})
        action->setEnabled(on);
}

void TFormObdTest::QueueTask(int32_t code) {
    if (worker_)
        worker_->tasks.QueueTask(code);
}

void TFormObdTest::ShowUartText(const UartRecord& record) {
    const int count = record[1];
    if (count == 0)
        return; // the board has nothing more to say
    if (count <= 8)
        for (const std::string& line : AssembleUartText(UartLine, record.data() + 2, count))
            AddMessage(line);
    QueueTask(taskFetchUartText);
}

} // namespace kelvo
