// The main window's controls, menus and panels.
#include "ui/main/Pictures.h"
#include "ui/main/RowHeightDelegate.h"
#include "ui/main/TFormObdTest.h"

#include <QAction>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QDateTimeAxis>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineSeries>
#include <QListWidget>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QValueAxis>

namespace kelvo {

namespace {

// Creates a label with an object name, so it can be looked up by name; the parent widget owns it
// and deletes it with itself.
QLabel* NamedLabel(const char* name, const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    return label;
}

// Captions are right-aligned so each one sits against its value in the next grid column. They get
// no object name and are not kept in members, because nothing changes them after creation.
QLabel* Caption(const char* text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

// Value labels start with the placeholder "---" and are bold so they stand apart from their
// captions.
QLabel* ValueLabel(const char* name, QWidget* parent) {
    QLabel* label = NamedLabel(name, "---", parent);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    // Long state texts are cut rather than widening the window.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // The Ignored policy makes the layout disregard the text's width, so this minimum of 60 pixels
    // is the only width the label insists on.
    label->setMinimumWidth(60);
    return label;
}

// The new delegate is returned through rows and is parented to the list, so the list owns it and
// deletes it. CustomContextMenu makes the list emit customContextMenuRequested instead of showing
// a default menu; CreateMenus connects that signal to its popups. Uniform item sizes let the view
// size every row from one row instead of measuring each.
QListWidget* List(const char* name, const QFont& font, RowHeightDelegate*& rows, QWidget* parent) {
    auto* list = new QListWidget(parent);
    list->setObjectName(name);
    list->setFont(font);
    list->setUniformItemSizes(true);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setContextMenuPolicy(Qt::CustomContextMenu);
    rows = new RowHeightDelegate(list);
    list->setItemDelegate(rows);
    return list;
}

} // namespace

// Builds the whole window. The order matters: PanelMain must exist before CreateToolBar and
// CreateGraphPanel, which use it as parent. ListBoxMsg and ListBoxDbg must exist before
// CreateMenus, which connects their context-menu signals. The timer starts last, so Timer1Timer
// never runs before every widget it can reach has been created.
void TFormObdTest::CreateControls() {
    setFont(QFont("Tahoma"));
    resize(1128, 744);

    PanelMain = new QWidget;
    PanelMain->setObjectName("PanelMain");
    LabelDemo = NamedLabel("LabelDemo", QString(), PanelMain);
    LabelDemo->setAlignment(Qt::AlignCenter);
    LabelDemo->setStyleSheet(
        "QLabel { background: #FFE066; color: black; font-weight: bold; padding: 3px; }");
    // The demo banner starts hidden and takes no room in the layout until it is shown.
    LabelDemo->hide();

    QFont listFont("Tahoma");
    listFont.setPointSize(10);
    // MsgRows receives the delegate created for the message list.
    ListBoxMsg = List("ListBoxMsg", listFont, MsgRows, PanelMain);

    Splitter2 = new QSplitter(Qt::Vertical, PanelMain);
    Splitter2->setObjectName("Splitter2");
    Splitter2->setChildrenCollapsible(false);
    Splitter2->addWidget(ListBoxMsg);
    Splitter2->addWidget(CreateGraphPanel());
    // With stretch 1:0, a change in the window's height goes to the message list and the graph
    // panel keeps its height.
    Splitter2->setStretchFactor(0, 1);
    Splitter2->setStretchFactor(1, 0);

    auto* mainLayout = new QVBoxLayout(PanelMain);
    mainLayout->setContentsMargins(0, 0, 0, 0);
    mainLayout->setSpacing(0);
    mainLayout->addWidget(LabelDemo);
    mainLayout->addWidget(CreateToolBar());
    mainLayout->addWidget(Splitter2, 1);

    // Splitter1 puts the main panel and the debug panel side by side; with stretch 1:0, a change
    // in width goes to the main panel.
    Splitter1 = new QSplitter(Qt::Horizontal, this);
    Splitter1->setObjectName("Splitter1");
    Splitter1->setChildrenCollapsible(false);
    Splitter1->addWidget(PanelMain);
    Splitter1->addWidget(CreateDbgPanel());
    Splitter1->setStretchFactor(0, 1);
    Splitter1->setStretchFactor(1, 0);
    setCentralWidget(Splitter1);
    // The width the operator drags the debug panel to is kept in dbgWidth_, and ApplyPanelSizes
    // restores it after a resize.
    connect(Splitter1, &QSplitter::splitterMoved, this, [this] { dbgWidth_ = PanelDbg->width(); });
    // The panels keep their size when the window's size changes.
    Splitter1->installEventFilter(this);
    // eventFilter answers a Resize of either splitter by queuing ApplyPanelSizes. Queuing lets the
    // splitter finish its own resize handling first, and then the stored sizes are put back.
    Splitter2->installEventFilter(this);
    // graphHeight_ keeps the height the operator chose for the graph, in the same way dbgWidth_
    // keeps the debug panel's width.
    connect(Splitter2, &QSplitter::splitterMoved, this, [this] { graphHeight_ = PanelGraph->height(); });

    CreateProgressPanel();
    CreateStatusBar();
    CreateMenus();

    Timer1 = new QTimer(this);
    Timer1->setObjectName("Timer1");
    // A 50 ms interval runs Timer1Timer about 20 times a second for as long as the window exists.
    Timer1->setInterval(50);
    connect(Timer1, &QTimer::timeout, this, &TFormObdTest::Timer1Timer);
    Timer1->start();
}

// Lays out the top strip in a grid. Column 0 holds the LED and its title, columns 1 and 3 the
// captions, columns 2 and 4 the values, column 5 the state picture, and column 6 the print and
// identity panel. The fixed height of 77 pixels leaves room for the grid's three rows.
QWidget* TFormObdTest::CreateToolBar() {
    PanelToolBar = new QWidget(PanelMain);
    PanelToolBar->setObjectName("PanelToolBar");
    PanelToolBar->setFixedHeight(77);

    ImageLed = NamedLabel("ImageLed", QString(), PanelToolBar);
    ImageLed->setFixedSize(32, 32);
    ImageLed->setPixmap(kelvo::LedPicture(0));
    auto* title = NamedLabel("LabelTitle", "Стенд", PanelToolBar);
    title->setAlignment(Qt::AlignCenter);

    LabelStendNum = ValueLabel("LabelStendNum", PanelToolBar);
    LabelVerPO = ValueLabel("LabelVerPO", PanelToolBar);
    LabelI0 = ValueLabel("LabelI0", PanelToolBar);
    LabelState = ValueLabel("LabelState", PanelToolBar);
    LabelStage = ValueLabel("LabelStage", PanelToolBar);
    LabelI = ValueLabel("LabelI", PanelToolBar);

    auto* grid = new QGridLayout(PanelToolBar);
    grid->setContentsMargins(8, 4, 8, 4);
    grid->setVerticalSpacing(2);
    // The LED spans rows 0 and 1 and is pushed to the bottom, so it sits just above the title in
    // row 2.
    grid->addWidget(ImageLed, 0, 0, 2, 1, Qt::AlignHCenter | Qt::AlignBottom);
    grid->addWidget(title, 2, 0, Qt::AlignHCenter | Qt::AlignTop);
    grid->addWidget(Caption("Номер стенда:", PanelToolBar), 0, 1);
    grid->addWidget(LabelStendNum, 0, 2);
    grid->addWidget(Caption("Версия ПО стенда:", PanelToolBar), 1, 1);
    grid->addWidget(LabelVerPO, 1, 2);
    grid->addWidget(Caption("Ток потребления стенда:", PanelToolBar), 2, 1);
    grid->addWidget(LabelI0, 2, 2);
    grid->addWidget(Caption("Состояние:", PanelToolBar), 0, 3);
    grid->addWidget(LabelState, 0, 4);
    grid->addWidget(Caption("Этап теста:", PanelToolBar), 1, 3);
    grid->addWidget(LabelStage, 1, 4);
    grid->addWidget(Caption("Ток потребления:", PanelToolBar), 2, 3);
    grid->addWidget(LabelI, 2, 4);
    grid->setColumnMinimumWidth(0, 56);
    // The value columns share what the captions leave; long texts are cut.
    grid->setColumnMinimumWidth(2, 60);
    grid->setColumnMinimumWidth(4, 100);
    // Stretch 1:2 gives a third of any spare width to the stand values and two thirds to the test
    // values. For example, 90 spare pixels split as 30 and 60.
    grid->setColumnStretch(2, 1);
    grid->setColumnStretch(4, 2);

    // sPanel2 wraps the picture, so the grid places a widget with a zero-margin layout instead of
    // a bare label.
    sPanel2 = new QWidget(PanelToolBar);
    sPanel2->setObjectName("sPanel2");
    ImageTest = NamedLabel("ImageTest", QString(), sPanel2);
    ImageTest->setFixedSize(64, 64);
    ImageTest->setPixmap(StatePicture(0));
    ImageTest->installEventFilter(this); // its double-click is a service command
    auto* picture = new QHBoxLayout(sPanel2);
    picture->setContentsMargins(0, 0, 0, 0);
    picture->addWidget(ImageTest);
    // The picture spans all three rows and is centered vertically in them.
    grid->addWidget(sPanel2, 0, 5, 3, 1, Qt::AlignVCenter);
    grid->addWidget(CreateIdentityPanel(), 0, 6, 3, 1);
    return PanelToolBar;
}

// Builds the print controls and the kit-number and IMEI labels. It parents sPanel1 to
// PanelToolBar, so it must run after PanelToolBar is created, as CreateToolBar does. PrintScope
// later disables ButtonPrint while a print runs.
QWidget* TFormObdTest::CreateIdentityPanel() {
    sPanel1 = new QWidget(PanelToolBar);
    sPanel1->setObjectName("sPanel1");
    ButtonPrint = new QPushButton("Печать", sPanel1);
    ButtonPrint->setObjectName("ButtonPrint");
    ButtonPrint->setToolTip("Напечатать этикетки...");
    connect(ButtonPrint, &QPushButton::clicked, this, &TFormObdTest::mPrintClick);
    CheckBoxAuto = new QCheckBox("Авто", sPanel1);
    CheckBoxAuto->setObjectName("CheckBoxAuto");
    CheckBoxAuto->setToolTip("Автоматическая печать этикеток после успешного тестирования...");
    // The clicked signal fires only on the operator's activation, not on setChecked. Loading the
    // checkbox's state from settings therefore does not write the setting back.
    connect(CheckBoxAuto, &QCheckBox::clicked, this, &TFormObdTest::CheckBoxAutoClick);
    LabelNK = NamedLabel("LabelNK", "НК:", sPanel1);
    LabelNK->setToolTip("Номер крмплекта плат...");
    LabelIMEI = NamedLabel("LabelIMEI", "IMEI:", sPanel1);
    LabelIMEI->setToolTip("Ммеждународный идентификатор мобильного оборудования - номер модема...");
    // The labels act as buttons. The pointing-hand cursor shows this, and eventFilter turns a
    // left-button release on them into LabelNKClick or LabelIMEIClick.
    for (QLabel* label : {LabelNK, LabelIMEI}) {
        QFont font = label->font();
        font.setBold(true);
        label->setFont(font);
        label->setCursor(Qt::PointingHandCursor);
        label->installEventFilter(this);
    }
    auto* grid = new QGridLayout(sPanel1);
    grid->setContentsMargins(8, 0, 0, 0);
    grid->setVerticalSpacing(2);
    grid->addWidget(ButtonPrint, 0, 0);
    grid->addWidget(CheckBoxAuto, 0, 1);
    grid->addWidget(LabelNK, 1, 0, 1, 2);
    grid->addWidget(LabelIMEI, 2, 0, 1, 2);
    // A minimum of 180 pixels keeps the IMEI line readable when the toolbar's value columns
    // shrink.
    sPanel1->setMinimumWidth(180);
    return sPanel1;
}

// Builds the current graph. The chart is parented to its series and axes, and the chart view takes
// the chart. The series must be added to the chart before it is attached to axes that the chart
// already holds, which is why the calls run in this order.
QWidget* TFormObdTest::CreateGraphPanel() {
    PanelGraph = new QWidget(PanelMain);
    PanelGraph->setObjectName("PanelGraph");

    auto* chart = new QChart;
    chart->legend()->hide();
    chart->setTitle(QString());
    chart->setMargins(QMargins(4, 4, 4, 4));
    SeriesI = new QLineSeries(chart);
    SeriesI->setObjectName("SeriesI");
    SeriesI->setColor(Qt::red);
    SeriesI->setPointsVisible(true);
    SeriesI->setMarkerSize(3);
    chart->addSeries(SeriesI);
    AxisTime = new QDateTimeAxis(chart);
    // The time axis shows only minutes and seconds.
    AxisTime->setFormat("mm:ss");
    AxisCurrent = new QValueAxis(chart);
    AxisCurrent->setTitleText("Ток потребления, mA");
    QFont axisFont = AxisCurrent->titleFont();
    axisFont.setPixelSize(9);
    AxisCurrent->setTitleFont(axisFont);
    AxisCurrent->setLabelFormat("%d");
    // The current axis starts at 0–100 mA.
    AxisCurrent->setRange(0, 100);
    chart->addAxis(AxisTime, Qt::AlignBottom);
    chart->addAxis(AxisCurrent, Qt::AlignLeft);
    SeriesI->attachAxis(AxisTime);
    SeriesI->attachAxis(AxisCurrent);

    Chart1 = new QChartView(chart, PanelGraph);
    Chart1->setObjectName("Chart1");
    Chart1->setRenderHint(QPainter::Antialiasing, false);

    LabelGStage = NamedLabel("LabelGStage", QString(), PanelGraph);
    QFont font("Tahoma");
    font.setPixelSize(19);
    font.setBold(true);
    LabelGStage->setFont(font);
    // The overlaid stage label lets mouse events pass through to the chart beneath it.
    LabelGStage->setAttribute(Qt::WA_TransparentForMouseEvents);
    LabelGStage->setStyleSheet("QLabel { background: transparent; color: #202020; }");

    // The stage name lies over the top of the chart.
    auto* grid = new QGridLayout(PanelGraph);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(Chart1, 0, 0);
    // Putting both widgets in cell (0, 0) stacks them; the alignment pins the label to the top
    // center of the chart.
    grid->addWidget(LabelGStage, 0, 0, Qt::AlignTop | Qt::AlignHCenter);
    // The graph panel starts hidden, so Splitter2 begins with only the message list visible.
    PanelGraph->hide();
    return PanelGraph;
}

// PanelDbgTool is created before CreateServiceButtons is called, and ListBoxDbg takes all the
// height left below it.
QWidget* TFormObdTest::CreateDbgPanel() {
    PanelDbg = new QWidget(this);
    PanelDbg->setObjectName("PanelDbg");
    PanelDbgTool = new QWidget(PanelDbg);
    PanelDbgTool->setObjectName("PanelDbgTool");
    CreateServiceButtons();
    QFont mono("Courier New");
    // The Monospace style hint makes Qt pick a fixed-width fallback if Courier New is not
    // installed, so dump columns stay aligned.
    mono.setStyleHint(QFont::Monospace);
    mono.setPointSize(10);
    ListBoxDbg = List("ListBoxDbg", mono, DbgRows, PanelDbg);
    auto* layout = new QVBoxLayout(PanelDbg);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(PanelDbgTool);
    layout->addWidget(ListBoxDbg, 1);
    PanelDbg->hide();
    return PanelDbg;
}

// The progress panel is a child of the window but belongs to no layout, so it floats above the
// other widgets at the size it is given. Auto-fill paints its background, so the widgets beneath
// do not show through.
void TFormObdTest::CreateProgressPanel() {
    PanelProgress = new QFrame(this);
    PanelProgress->setObjectName("PanelProgress");
    // The casts hold because PanelProgress was created as a QFrame just above.
    static_cast<QFrame*>(PanelProgress)->setFrameShape(QFrame::Panel);
    static_cast<QFrame*>(PanelProgress)->setFrameShadow(QFrame::Raised);
    PanelProgress->setAutoFillBackground(true);
    PanelProgress->resize(440, 130);
    LabelMsg = NamedLabel("LabelMsg", "---", PanelProgress);
    LabelMsg->setAlignment(Qt::AlignCenter);
    ProgressBar1 = new QProgressBar(PanelProgress);
    ProgressBar1->setObjectName("ProgressBar1");
    ButtonBreak = new QPushButton("Прервать", PanelProgress);
    ButtonBreak->setObjectName("ButtonBreak");
    connect(ButtonBreak, &QPushButton::clicked, this, &TFormObdTest::ButtonBreakClick);
    auto* layout = new QVBoxLayout(PanelProgress);
    layout->addWidget(LabelMsg);
    layout->addWidget(ProgressBar1);
    layout->addWidget(ButtonBreak, 0, Qt::AlignHCenter);
    PanelProgress->hide();
}

// Creates three status panels with minimum widths of 150, 250 and 50 pixels. Each name is taken
// before its push_back, so the panels are named StatusPanel0, StatusPanel1 and StatusPanel2 in
// that order.
void TFormObdTest::CreateStatusBar() {
    auto* bar = new QStatusBar(this);
    bar->setObjectName("StatusBar1");
    bar->setSizeGripEnabled(true);
    for (int width : {150, 250, 50}) {
        auto* panel = new QLabel(bar);
        panel->setObjectName(QString("StatusPanel%1").arg(StatusPanels.size()));
        // A longer text (a refused serial port, with its device and remedy)
        // widens its panel instead of being cut off.
        panel->setMinimumWidth(width);
        bar->addWidget(panel);
        StatusPanels.push_back(panel);
    }
    setStatusBar(bar);
    StatusBar1 = bar;
}

// Adds an action to the given menu, which parents it. The action gets an object name, an optional
// shortcut and a connection to a member slot, and it is returned so the caller can keep it in a
// member.
QAction* TFormObdTest::AddAction(QMenu* menu, const char* name, const char* caption, const char* shortcut,
                                 void (TFormObdTest::*slot)()) {
    QAction* action = menu->addAction(caption);
    action->setObjectName(name);
    // An action with no shortcut can be reached only through its menu.
    if (shortcut != nullptr) {
        action->setShortcut(QKeySequence(shortcut));
        // The shortcut works wherever the window has the focus.
        addAction(action);
    }
    connect(action, &QAction::triggered, this, slot);
    return action;
}

// Builds the menu bar, the message-list popup and the debug-list popup. Popup actions with F9–F11
// shortcuts are also added to the window by AddAction, so those keys work while the popup is
// closed.
void TFormObdTest::CreateMenus() {
    QMenuBar* bar = menuBar();
    bar->setObjectName("MainMenu1");
    mFile = bar->addMenu("Файл");
    mFile->setObjectName("mFile");
    mUpdatePO =
        AddAction(mFile, "mUpdatePO", "Обновить ПО стенда...", "Ctrl+U", &TFormObdTest::mUpdatePOClick);
    mFile->addSeparator();
    mBarCode = AddAction(mFile, "mBarCode", "Этикетка...", "F4", &TFormObdTest::mBarCodeClick);
    mPrint = AddAction(mFile, "mPrint", "Напечатать этикетку", "F5", &TFormObdTest::mPrintClick);
    mFile->addSeparator();
    mExit = AddAction(mFile, "mExit", "Выход", nullptr, &TFormObdTest::mExitClick);

    Y1 = bar->addMenu("Настройки");
    Y1->setObjectName("Y1");
    mSetup = AddAction(Y1, "mSetup", "Настройки программы...", "F12", &TFormObdTest::mSetupClick);
    Y1->addSeparator();
    mWriteTestPO =
        AddAction(Y1, "mWriteTestPO", "Записать тестовое ПО...", nullptr, &TFormObdTest::mWriteTestPOClick);
    mCompareTestPO = AddAction(Y1, "mCompareTestPO", "Сравнить тестовое ПО...", nullptr,
                               &TFormObdTest::mCompareTestPOClick);
    Y1->addSeparator();
    mWriteMainPO =
        AddAction(Y1, "mWriteMainPO", "Записать основное ПО...", nullptr, &TFormObdTest::mWriteMainPOClick);
    mCompareMainPO = AddAction(Y1, "mCompareMainPO", "Сравнить основное ПО...", nullptr,
                               &TFormObdTest::mCompareMainPOClick);
    Y1->addSeparator();
    mWriteAuxPO =
        AddAction(Y1, "mWriteAuxPO", "Записать ПО загрузчика...", nullptr, &TFormObdTest::mWriteAuxPOClick);
    mCompareAuxPO = AddAction(Y1, "mCompareAuxPO", "Сравнить ПО загрузчика...", nullptr,
                              &TFormObdTest::mCompareAuxPOClick);
    Y1->addSeparator();
    mPic33Config =
        AddAction(Y1, "mPic33Config", "Конфигурация ПО...", "Ctrl+C", &TFormObdTest::mPic33ConfigClick);
    Y1->addSeparator();
    mDbgPanel = AddAction(Y1, "mDbgPanel", "Панель сообщений", "F2", &TFormObdTest::mDbgPanelClick);
    // Checkable actions flip their checked state each time they are triggered, before the slot
    // runs.
    mDbgPanel->setCheckable(true);
    mGraphPanel = AddAction(Y1, "mGraphPanel", "Панель графика тока", "F3", &TFormObdTest::mGraphPanelClick);
    mGraphPanel->setCheckable(true);

    mSpravka = bar->addMenu("Справка");
    mSpravka->setObjectName("mSpravka");
    mLessons = AddAction(mSpravka, "mLessons", "Обучение", nullptr, &TFormObdTest::mLessonsClick);
    mAbout = AddAction(mSpravka, "mAbout", "О программе", nullptr, &TFormObdTest::mAboutClick);

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName("PopupMenu1");
    pmLbClear = AddAction(PopupMenu1, "pmLbClear", "Очистить", nullptr, &TFormObdTest::pmLbClearClick);
    pmLbCopy = AddAction(PopupMenu1, "pmLbCopy", "Копировать всё", nullptr, &TFormObdTest::pmLbCopyClick);
    pmCopyMsgStr =
        AddAction(PopupMenu1, "pmCopyMsgStr", "Копировать строку", nullptr, &TFormObdTest::pmCopyMsgStrClick);
    PopupMenu1->addSeparator();
    pmFont = AddAction(PopupMenu1, "pmFont", "Размер шрифта...", nullptr, &TFormObdTest::pmFontClick);
    PopupMenu1->addSeparator();
    pmInfo = AddAction(PopupMenu1, "pmInfo", "Информация...", nullptr, &TFormObdTest::pmInfoClick);
    PopupMenu1->addSeparator();
    mSetFlag =
        AddAction(PopupMenu1, "mSetFlag", "Установить флаг тестирования", "F9", &TFormObdTest::mSetFlagClick);
    mReset = AddAction(PopupMenu1, "mReset", "Сброс", "F10", &TFormObdTest::mResetClick);
    mIgnoreBat = AddAction(PopupMenu1, "mIgnoreBat", "Игнорировать ошибку батарейки", "F11",
                           &TFormObdTest::mIgnoreBatClick);
    // For a list, the requested position is in viewport coordinates, so it is mapped from the
    // viewport to global coordinates, not from the list itself.
    connect(ListBoxMsg, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { PopupMenu1->popup(ListBoxMsg->viewport()->mapToGlobal(p)); });

    PopupMenuDbg = new QMenu(this);
    PopupMenuDbg->setObjectName("PopupMenuDbg");
    pmDbgClear = AddAction(PopupMenuDbg, "pmDbgClear", "Очистить", nullptr, &TFormObdTest::pmDbgClearClick);
    pmDbgCopy =
        AddAction(PopupMenuDbg, "pmDbgCopy", "Копировать всё", nullptr, &TFormObdTest::pmDbgCopyClick);
    pmCopyStr =
        AddAction(PopupMenuDbg, "pmCopyStr", "Копировать строку", nullptr, &TFormObdTest::pmCopyStrClick);
    connect(ListBoxDbg, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { PopupMenuDbg->popup(ListBoxDbg->viewport()->mapToGlobal(p)); });
    CreateRecordsMenu();
}

// Splitter sizes only mean something once the window has its size.
void TFormObdTest::ApplyPanelSizes() {
    if (!PanelDbg->isHidden()) {
        const int total = Splitter1->width() - Splitter1->handleWidth();
        Splitter1->setSizes({std::max(1, total - dbgWidth_), dbgWidth_});
    }
    if (!PanelGraph->isHidden()) {
        // The handle width is the splitter's size along its own orientation, so for the vertical
        // Splitter2 it is subtracted from the height.
        const int total = Splitter2->height() - Splitter2->handleWidth();
        Splitter2->setSizes({std::max(1, total - graphHeight_), graphHeight_});
    }
}

} // namespace kelvo
