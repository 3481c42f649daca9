/*
 * Builds the shift statistics window: a summary table and two bar charts for a chosen time range,
 * taken from this PC's record store or the records server. Refresh reads the range and source from
 * the controls and posts a query to the queries_ thread. That thread keeps its connections in the
 * shared sources_ between queries and fills an Answer. The Answer comes back through a queued call
 * to Show, which draws the table and charts. running_ and again_ allow one query at a time and
 * fold extra refresh requests into a single follow-up. A 10 s timer and RecordWritten refresh the
 * window only while it is visible.
 */
#include "ui/records/TFormShiftReport.h"

#include "records/CentralStore.h"
#include "records/IsoTime.h"
#include "records/ShiftTimes.h"
#include "records/TaskThread.h"
#include "settings/NumberText.h"
#include "ui/labels/WindowGeometry.h"
#include "worker/VoltText.h"

#include <QBarCategoryAxis>
#include <QBarSet>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QCloseEvent>
#include <QComboBox>
#include <QCursor>
#include <QDateTime>
#include <QDateTimeEdit>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHorizontalBarSeries>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QStackedBarSeries>
#include <QTableWidget>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>
#include <QValueAxis>

#include <algorithm>
#include <map>

namespace kelvo {

// This window's connections, used only on its query thread.
struct ReportSources {
    // Opened on the first local query and kept open for later ones.
    RecordStore local;
    // Replaced whenever the server address changes; otherwise reused from one query to the next.
    std::unique_ptr<CentralStore> central;
};

// factory is true only when the server produced the stats; note gathers the fallback and read
// errors shown beside the source.
struct TFormShiftReport::Answer {
    ShiftStats stats;
    TimeRange range;
    bool factory = false;
    std::string note;
};

namespace {

// The settings section under which the window's position is saved and restored.
constexpr const char* kSection = "FormShiftReport";
constexpr int kFactoryQueryMs = 10000;
constexpr int kRefreshMs = 10000;
// Only the most frequent failures, at most this many, get a bar.
constexpr int kMostFailures = 15;
// More hourly buckets than this switch the second chart to one bar per day.
constexpr int kMostHourBars = 72;
const QColor kPassedColor(0x2E, 0x9E, 0x44);
const QColor kFailedColor(0xC6, 0x28, 0x28);

// The order matches the items of ComboRange; Show relies on it when it tests "<= PreviousShift".
enum RangeChoice { CurrentShift, PreviousShift, Today, Period };

QDateTime FromMs(int64_t ms) {
    return QDateTime::fromMSecsSinceEpoch(ms);
}

// Keeps the result at most characters long, e.g. most 42 with a 50-character text gives 41
// characters plus "…".
QString Elided(const std::string& text, int most) {
    const QString s = QString::fromStdString(text);
    return s.size() <= most ? s : s.left(most - 1) + "…";
}

// The previous chart goes with the new one in place.
void Replace(QChartView* view, QChart* chart) {
    // setChart takes the new chart and releases the old one, so the old chart is deleted here.
    QChart* old = view->chart();
    view->setChart(chart);
    delete old;
}

// For most 37, CountScaleFor gives top 40 and step 5, so the axis gets 40 / 5 + 1 = 9 ticks at 0,
// 5, …, 40.
QValueAxis* CountAxis(int most) {
    auto* axis = new QValueAxis;
    axis->setLabelFormat("%d");
    const CountScale scale = CountScaleFor(most);
    axis->setRange(0, scale.top);
    axis->setTickCount(scale.top / scale.step + 1);
    return axis;
}

// The names under the bars. Past a shift's dozen they would be cut to "…"
// each: every so many bars then carries its name.
QCategoryAxis* BarNames(const QStringList& names) {
    constexpr int kMostNames = 12;
    const int count = static_cast<int>(names.size());
    // For 30 bars, every = (30 + 11) / 12 = 3, so 10 names appear at bars 0, 3, …, 27.
    const int every = std::max(1, (count + kMostNames - 1) / kMostNames);
    auto* axis = new QCategoryAxis;
    axis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    axis->setGridLineVisible(false);
    // Each bar sits on a whole index, with half a slot of margin on either side; with no bars the
    // range is still -0.5 to 0.5.
    axis->setRange(-0.5, std::max(count, 1) - 0.5);
    axis->setStartValue(-0.5);
    for (int i = 0; i < count; i += every)
        axis->append(names[i], i);
    return axis;
}

QTableWidgetItem* Cell(const QString& text) {
    auto* item = new QTableWidgetItem(text);
    item->setTextAlignment(Qt::AlignCenter);
    // Only enabled, so the summary cells cannot be selected or edited.
    item->setFlags(Qt::ItemIsEnabled);
    return item;
}

} // namespace

// Steps of 1, 2 or 5 times a power of ten, at most ten of them: every tick
// is a whole count, as its label says.
CountScale CountScaleFor(int most) {
    // A count of zero or less is treated as one, which gives top 1 and step 1. For 37, steps of 1
    // and 2 need more than ten ticks (37 and 19), and a step of 5 needs 8, so the result is top
    // 40, step 5.
    const int need = std::max(most, 1);
    for (int power = 1;; power *= 10)
        for (const int factor : {1, 2, 5}) {
            const int step = factor * power;
            const int steps = (need + step - 1) / step;
            if (steps <= 10)
                return CountScale{steps * step, step};
        }
}

TFormShiftReport::TFormShiftReport(std::string dbPath, std::string url, const std::string& shifts,
                                   QWidget* parent)
    : QWidget(parent, Qt::Window), dbPath_(std::move(dbPath)), url_(std::move(url)),
      shiftStarts_(ParseShiftStarts(shifts)), queries_(std::make_unique<TaskThread>()),
      sources_(std::make_shared<ReportSources>()) {
    setObjectName("FormShiftReport");
    setWindowTitle("Статистика смены");
    resize(1100, 660);
    // CreateControls already starts a query through SourceChanged. RangeChanged's Refresh then
    // finds it running and only sets again_, so one more query follows the first answer.
    CreateControls();
    PlaceFirstTime(parent);
    RestoreWindowPos(this, kSection);
    refreshTimer_ = new QTimer(this);
    refreshTimer_->setInterval(kRefreshMs);
    // A hidden window is not refreshed by the timer.
    connect(refreshTimer_, &QTimer::timeout, this, [this] {
        if (isVisible())
            Refresh();
    });
    refreshTimer_->start();
    RangeChanged();
}

// Until it has a place of its own, the report opens at the screen's right
// edge, beside the main window as far as the screen allows.
void TFormShiftReport::PlaceFirstTime(QWidget* owner) {
    // A window without an owner is placed on the primary screen; with no screen at all it stays
    // where it is.
    const QScreen* screen = owner != nullptr ? owner->screen() : QGuiApplication::primaryScreen();
    if (screen == nullptr)
        return;
    const QRect area = screen->availableGeometry();
    // On an area from 0 to 1919 with the window 1100 wide, left = 1919 - 1100 + 1 = 820; the clamp
    // keeps a window wider than the screen at its left edge.
    const int left = std::max(area.left(), area.right() - width() + 1);
    const int top = std::max(area.top(), area.bottom() - height() + 1);
    move(left, top);
}

// The query thread ends first: no answer reaches a window that is gone.
TFormShiftReport::~TFormShiftReport() {
    queries_.reset();
}

void TFormShiftReport::closeEvent(QCloseEvent* e) {
    // The position is saved on close, so the constructor's RestoreWindowPos finds it next time.
    SaveWindowPos(this, kSection);
    e->accept();
}

void TFormShiftReport::CreateControls() {
    ComboRange = new QComboBox(this);
    ComboRange->setObjectName("ComboRange");
    ComboRange->addItems({"Текущая смена", "Предыдущая смена", "Сегодня", "Период"});
    EditFrom = new QDateTimeEdit(this);
    EditFrom->setObjectName("EditFrom");
    EditTo = new QDateTimeEdit(this);
    EditTo->setObjectName("EditTo");
    for (QDateTimeEdit* edit : {EditFrom, EditTo}) {
        edit->setDisplayFormat("dd.MM.yyyy HH:mm");
        edit->setCalendarPopup(true);
        // An edit changes the query only under "Период"; for other choices Refresh sets these
        // fields itself.
        connect(edit, &QDateTimeEdit::dateTimeChanged, this, [this] {
            if (ComboRange->currentIndex() == Period)
                Refresh();
        });
    }
    ComboSource = new QComboBox(this);
    ComboSource->setObjectName("ComboSource");
    ComboSource->addItems({"Этот ПК", "Все стенды (сервер)"});
    ButtonRefresh = new QPushButton("Обновить", this);
    ButtonRefresh->setObjectName("ButtonRefresh");
    connect(ButtonRefresh, &QPushButton::clicked, this, &TFormShiftReport::Refresh);
    // These connections exist before the setCurrentIndex below, so that call runs SourceChanged as
    // well.
    connect(ComboRange, &QComboBox::currentIndexChanged, this, &TFormShiftReport::RangeChanged);
    connect(ComboSource, &QComboBox::currentIndexChanged, this, &TFormShiftReport::SourceChanged);

    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel("Период:", this));
    top->addWidget(ComboRange);
    top->addWidget(EditFrom);
    top->addWidget(new QLabel("—", this));
    top->addWidget(EditTo);
    top->addSpacing(16);
    top->addWidget(new QLabel("Источник:", this));
    top->addWidget(ComboSource);
    top->addStretch();
    top->addWidget(ButtonRefresh);

    LabelPeriod = new QLabel(this);
    LabelPeriod->setObjectName("LabelPeriod");
    QFont bold = LabelPeriod->font();
    bold.setBold(true);
    LabelPeriod->setFont(bold);
    LabelSource = new QLabel(this);
    LabelSource->setObjectName("LabelSource");

    TableSummary = new QTableWidget(2, 4, this);
    TableSummary->setObjectName("TableSummary");
    TableSummary->setHorizontalHeaderLabels({"Всего", "Успешно", "С ошибкой", "Годных, %"});
    TableSummary->setVerticalHeaderLabels({"Тестирование", "Программирование"});
    TableSummary->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    TableSummary->setSelectionMode(QAbstractItemView::NoSelection);
    TableSummary->setFocusPolicy(Qt::NoFocus);
    TableSummary->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    TableSummary->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    TableSummary->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The table is exactly as tall as its header, two 30-pixel rows and its frame, so it never
    // scrolls.
    TableSummary->setFixedHeight(TableSummary->horizontalHeader()->sizeHint().height() + 2 * 30 +
                                 2 * TableSummary->frameWidth());
    for (int row = 0; row < 2; ++row) {
        TableSummary->setRowHeight(row, 30);
        for (int column = 0; column < 4; ++column)
            TableSummary->setItem(row, column, Cell("0"));
    }

    ChartFailures = new QChartView(new QChart, this);
    ChartFailures->setObjectName("ChartFailures");
    ChartFailures->setRenderHint(QPainter::Antialiasing);
    ChartHours = new QChartView(new QChart, this);
    ChartHours->setObjectName("ChartHours");
    ChartHours->setRenderHint(QPainter::Antialiasing);
    auto* charts = new QSplitter(Qt::Horizontal, this);
    charts->addWidget(ChartFailures);
    charts->addWidget(ChartHours);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(LabelPeriod);
    layout->addWidget(LabelSource);
    layout->addWidget(TableSummary);
    layout->addWidget(charts, 1);

    if (!url_.empty())
        ComboSource->setCurrentIndex(1);
    SourceChanged();
}

void TFormShiftReport::SetUrl(const std::string& url) {
    url_ = url;
    // The source follows the new address. Each Refresh after the first that arrives while a query
    // runs only sets again_, so at most one further query follows.
    ComboSource->setCurrentIndex(url_.empty() ? 0 : 1);
    SourceChanged();
    Refresh();
}

void TFormShiftReport::SourceChanged() {
    // Without a server there is nothing but this PC.
    if (url_.empty() && ComboSource->currentIndex() != 0)
        ComboSource->setCurrentIndex(0);
    // The source choice stays locked to this PC while no server address is set.
    ComboSource->setEnabled(!url_.empty());
    Refresh();
}

void TFormShiftReport::RangeChanged() {
    const bool period = ComboRange->currentIndex() == Period;
    EditFrom->setEnabled(period);
    EditTo->setEnabled(period);
    Refresh();
}

TimeRange TFormShiftReport::SelectedRange() const {
    const int64_t now = NowMs();
    switch (ComboRange->currentIndex()) {
    case PreviousShift:
        // Passes 1 to ShiftAt, where the current shift passes none.
        return ShiftAt(now, shiftStarts_, 1);
    case Today: {
        const QDateTime start(QDate::currentDate(), QTime(0, 0));
        // From today's local midnight to the next local midnight.
        return TimeRange{start.toMSecsSinceEpoch(), NextLocalMidnight(now)};
    }
    case Period:
        // Taken from the edits as they stand.
        return TimeRange{EditFrom->dateTime().toMSecsSinceEpoch(), EditTo->dateTime().toMSecsSinceEpoch()};
    default:
        return ShiftAt(now, shiftStarts_);
    }
}

void TFormShiftReport::RecordWritten() {
    if (isVisible())
        Refresh();
}

// One query at a time; a wish to refresh meanwhile runs once it is answered.
void TFormShiftReport::Refresh() {
    if (running_) {
        again_ = true;
        return;
    }
    running_ = true;
    const TimeRange range = SelectedRange();
    // The fields are set with their signals blocked, so these changes do not reach their
    // dateTimeChanged handlers.
    if (ComboRange->currentIndex() != Period) {
        // The fields show the period of the choice; they are edited only for "Период".
        const QSignalBlocker a(EditFrom), b(EditTo);
        EditFrom->setDateTime(FromMs(range.fromMs));
        EditTo->setDateTime(FromMs(range.toMs));
    }
    // The server is asked only when it is chosen and an address is set.
    const bool factory = ComboSource->currentIndex() == 1 && !url_.empty();
    // The lambda copies dbPath, url and the shared sources, so the thread reads none of the
    // window's members. The stopping token lets the destructor cancel a query that is still
    // running.
    queries_->Post([this, sources = sources_, dbPath = dbPath_, url = url_, range, factory,
                    stopping = queries_->Stopping()] {
        Answer answer;
        answer.range = range;
        std::string error;
        if (factory) {
            // A new CentralStore is made when there is none or the address has changed, and it
            // gets the cancel token too.
            if (!sources->central || sources->central->Url() != url) {
                sources->central = std::make_unique<CentralStore>(url);
                sources->central->SetCancel(stopping);
            }
            // Counted on the server: a line's shift is too many rows to fetch.
            if (sources->central->Stats(range, PgDeadline(kFactoryQueryMs), answer.stats, &error)) {
                answer.factory = true;
            } else {
                // On failure the server connection is closed, and the query falls through to the
                // local records with the server's error in the note.
                sources->central->Close();
                answer.note = "Сервер записей не ответил (" + error + "): показаны записи этого ПК";
            }
        }
        if (!answer.factory) {
            StatsBuilder builder;
            std::string localError;
            sources->local.SetCancel(stopping);
            // The local store is opened only the first time it is needed, and the callback returns
            // true for every record so the whole range is read.
            if ((sources->local.IsOpen() || sources->local.Open(dbPath, false, &localError)) &&
                sources->local.ForEach(
                    range,
                    [&](const KitRecord& r) {
                        builder.Add(r);
                        return true;
                    },
                    &localError)) {
                answer.stats = builder.Finish(range.fromMs, range.toMs);
            } else {
                sources->local.Close();
                // If the local read fails, empty stats for the range are shown, and the error
                // joins any server note with "; ".
                answer.stats = StatsBuilder().Finish(range.fromMs, range.toMs);
                answer.note +=
                    (answer.note.empty() ? "" : "; ") + ("Записи этого ПК не прочитаны: " + localError);
            }
        }
        // The answer reaches Show on the window's thread as a queued call.
        QMetaObject::invokeMethod(
            this, [this, answer] { Show(answer); }, Qt::QueuedConnection);
    });
}

void TFormShiftReport::Show(const Answer& answer) {
    // running_ is cleared first, so the Refresh at the end can start the next query.
    running_ = false;
    ++answers_;
    stats_ = answer.stats;
    const QString from = FromMs(answer.range.fromMs).toString("dd.MM.yyyy HH:mm");
    const QString to = FromMs(answer.range.toMs).toString("dd.MM.yyyy HH:mm");
    // The first two choices are labelled "Смена"; "Сегодня" and "Период" are labelled "Период".
    LabelPeriod->setText((ComboRange->currentIndex() <= PreviousShift ? "Смена " : "Период ") + from + " — " +
                         to);
    QString source = answer.factory ? "Источник: все стенды (сервер записей)" : "Источник: записи этого ПК";
    if (!answer.note.empty())
        source += "    " + QString::fromStdString(answer.note);
    LabelSource->setText(source);
    // The source line turns red whenever there is a note to show.
    LabelSource->setStyleSheet(answer.note.empty() ? QString() : QString("QLabel { color: #B00000; }"));
    ShowSummary();
    ShowFailures();
    ShowHours(answer.range);
    if (again_) {
        again_ = false;
        Refresh();
    }
}

// Written as the operator's desktop writes decimals (a comma on a Russian
// PC), as the voltages are.
QString TFormShiftReport::RateText(double percent) const {
    // Any dot in FixedText's result becomes decimalSeparator_, e.g. "97.5" becomes "97,5" where
    // the desktop uses a comma.
    std::string text = FixedText(percent, 1);
    const size_t dot = text.find('.');
    if (dot != std::string::npos)
        text.replace(dot, 1, decimalSeparator_);
    return QString::fromStdString(text);
}

void TFormShiftReport::ShowSummary() {
    const StepCounts* rows[] = {&stats_.tests, &stats_.programs};
    for (int row = 0; row < 2; ++row) {
        const StepCounts& c = *rows[row];
        TableSummary->item(row, 0)->setText(QString::number(c.total));
        TableSummary->item(row, 1)->setText(QString::number(c.passed));
        TableSummary->item(row, 2)->setText(QString::number(c.failed));
        // A row with no runs shows "—" and does not compute PassRate at all.
        TableSummary->item(row, 3)->setText(c.total > 0 ? RateText(c.PassRate()) : QString("—"));
    }
}

void TFormShiftReport::ShowFailures() {
    auto* chart = new QChart;
    chart->legend()->hide();
    const int count = std::min<int>(kMostFailures, static_cast<int>(stats_.failures.size()));
    chart->setTitle(count > 0 ? "Отказы по подтестам" : "Отказов нет");
    auto* set = new QBarSet("Отказы");
    set->setColor(kFailedColor);
    QStringList categories, whole;
    int most = 0;
    // The bars run upwards: the most frequent goes in last, to stand on top.
    for (int i = count - 1; i >= 0; --i) {
        // Index count - 1 is the least frequent of the bars shown, so it goes in first and sits at
        // the bottom.
        const FailureCount& f = stats_.failures[static_cast<size_t>(i)];
        *set << f.count;
        categories << Elided(f.code + " - " + f.text, 42);
        whole << QString::fromStdString(f.code + " - " + f.text + ": " + std::to_string(f.count));
        most = std::max(most, f.count);
    }
    // A name the axis had to shorten is read whole on its bar.
    connect(set, &QBarSet::hovered, ChartFailures, [whole](bool over, int index) {
        // whole is built in the same loop as the bars, so a bar's index picks its own full text.
        if (over && index >= 0 && index < whole.size())
            QToolTip::showText(QCursor::pos(), whole[index]);
        else
            QToolTip::hideText();
    });
    if (count > 0) {
        auto* series = new QHorizontalBarSeries;
        // A few bars stay as thick as they would be among five.
        series->setBarWidth(0.6 * std::min(count, 5) / 5.0);
        series->append(set);
        series->setLabelsVisible(true);
        chart->addSeries(series);
        auto* names = new QBarCategoryAxis;
        names->append(categories);
        chart->addAxis(names, Qt::AlignLeft);
        series->attachAxis(names);
        QValueAxis* counts = CountAxis(most);
        chart->addAxis(counts, Qt::AlignBottom);
        series->attachAxis(counts);
    } else {
        // With no series to take it, the unused set is deleted here.
        delete set;
    }
    Replace(ChartFailures, chart);
}

// Hour by hour; a period longer than a few days goes day by day.
void TFormShiftReport::ShowHours(const TimeRange& range) {
    // byDay depends on the number of hourly buckets; longRange only adds the date to hour labels
    // when the range passes 24 hours.
    const bool byDay = static_cast<int>(stats_.perHour.size()) > kMostHourBars;
    const bool longRange = range.toMs - range.fromMs > int64_t{24} * 3600 * 1000;
    std::vector<std::pair<QString, HourCount>> bars;
    std::map<QDate, size_t> days;
    for (const HourCount& h : stats_.perHour) {
        const QDateTime at = FromMs(h.hourMs);
        if (!byDay) {
            bars.emplace_back(at.toString(longRange ? "dd.MM HH" : "HH"), h);
            continue;
        }
        // days maps each date to the index of its bar, so every hour of that date adds into the
        // same bar, and bars keep the order in which their dates first appear.
        const auto [it, added] = days.try_emplace(at.date(), bars.size());
        if (added)
            bars.emplace_back(at.toString("dd.MM"), HourCount{});
        bars[it->second].second.passed += h.passed;
        bars[it->second].second.failed += h.failed;
    }
    auto* chart = new QChart;
    chart->setTitle(byDay ? "Тестов в сутки" : "Тестов в час");
    chart->legend()->setAlignment(Qt::AlignBottom);
    auto* passed = new QBarSet("Успешно");
    passed->setColor(kPassedColor);
    auto* failed = new QBarSet("С ошибкой");
    failed->setColor(kFailedColor);
    QStringList categories;
    int most = 0;
    for (const auto& [name, h] : bars) {
        categories << name;
        *passed << h.passed;
        *failed << h.failed;
        // most is the height of the tallest stacked bar, passed plus failed, which sets the count
        // axis.
        most = std::max(most, h.passed + h.failed);
    }
    auto* series = new QStackedBarSeries;
    series->append(passed);
    series->append(failed);
    chart->addSeries(series);
    chart->addAxis(BarNames(categories), Qt::AlignBottom);
    // The only horizontal axis is the one BarNames just made.
    series->attachAxis(chart->axes(Qt::Horizontal).first());
    QValueAxis* counts = CountAxis(most);
    chart->addAxis(counts, Qt::AlignLeft);
    series->attachAxis(counts);
    Replace(ChartHours, chart);
}

} // namespace kelvo
