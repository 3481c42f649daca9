#pragma once
// The shift report: tests and programming runs passed and failed with the
// pass rate, the test failures by sub-test (most frequent first) and the
// tests of every hour, for the shift in progress or any period, from this
// PC's records or the factory's. Queries run on a thread of their own; the
// window follows new records as they are written.
#include "records/RecordStore.h"
#include "records/ShiftStats.h"

#include "worker/VoltText.h"

#include <QWidget>

#include <memory>
#include <string>
#include <vector>

class QChartView;
class QComboBox;
class QDateTimeEdit;
class QLabel;
class QPushButton;
class QTableWidget;
class QTimer;

namespace kelvo {

class TaskThread;
struct ReportSources;

// The count axis of a chart whose longest bar is most: from 0 to top in
// ticks step apart.
struct CountScale {
    int top = 1;
    int step = 1;
};
CountScale CountScaleFor(int most);

class TFormShiftReport : public QWidget {
    Q_OBJECT
public:
    // dbPath: this PC's Kelvo.db; url: the factory database, empty for none;
    // shifts: the [RECORDS] Shifts text.
    TFormShiftReport(std::string dbPath, std::string url, const std::string& shifts,
                     QWidget* parent = nullptr);
    ~TFormShiftReport() override;

    void SetUrl(const std::string& url);
    // Reads the records again (in the background).
    void Refresh();
    // A record was written: refresh when shown.
    void RecordWritten();

    // What the window shows now, and whether a query is still running.
    const ShiftStats& Stats() const { return stats_; }
    bool Busy() const { return running_; }
    // Queries answered so far.
    int Answers() const { return answers_; }
    TimeRange SelectedRange() const;

    QComboBox* ComboRange = nullptr;
    QDateTimeEdit* EditFrom = nullptr;
    QDateTimeEdit* EditTo = nullptr;
    QComboBox* ComboSource = nullptr;
    QPushButton* ButtonRefresh = nullptr;
    QLabel* LabelPeriod = nullptr;
    QLabel* LabelSource = nullptr;
    QTableWidget* TableSummary = nullptr;
    QChartView* ChartFailures = nullptr;
    QChartView* ChartHours = nullptr;

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    struct Answer;
    void CreateControls();
    void PlaceFirstTime(QWidget* owner);
    void RangeChanged();
    void SourceChanged();
    void Show(const Answer& answer);
    void ShowSummary();
    void ShowFailures();
    void ShowHours(const TimeRange& range);

    QString RateText(double percent) const;

    std::string dbPath_;
    std::string decimalSeparator_ = LocaleDecimalSeparator();
    std::string url_;
    std::vector<int> shiftStarts_;
    std::unique_ptr<TaskThread> queries_;
    std::shared_ptr<ReportSources> sources_; // used only on queries_' thread
    ShiftStats stats_;
    bool running_ = false;
    bool again_ = false;
    int answers_ = 0;
    QTimer* refreshTimer_ = nullptr;
};

} // namespace kelvo
