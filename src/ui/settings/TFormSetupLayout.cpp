// The settings window's pages and controls.
#include "ui/settings/TFormSetup.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

namespace kelvo {

namespace {

// An integer range the operator cannot type beyond: QIntValidator alone lets
// "300" through as intermediate input for 0..255.
class RangeValidator : public QIntValidator {
public:
    RangeValidator(int bottom, int top, QObject* parent) : QIntValidator(bottom, top, parent) {}
    // Returns Invalid for input that parses as a number outside the range: with 0..255, typing
    // "300" is refused at that keystroke. Input that does not parse, such as an empty field, keeps
    // the base state, so the field can still be cleared.
    State validate(QString& input, int& pos) const override {
        const State state = QIntValidator::validate(input, pos);
        bool ok = false;
        const qlonglong value = input.toLongLong(&ok);
        if (state == Intermediate && ok && (value > top() || value < bottom()))
            return Invalid;
        return state;
    }
};

template <typename T>
T* Named(T* widget, const char* name) {
    // Sets the object name that findChild and the members' names rely on, and returns the widget
    // typed as given.
    widget->setObjectName(name);
    return widget;
}

// With the default top of -1, which is below bottom, no validator is set. The address, password,
// point count and kit number fields therefore accept any text. The validator is the edit's child
// and is destroyed with it.
QLineEdit* Edit(const char* name, QWidget* parent, int bottom = 0, int top = -1) {
    auto* edit = Named(new QLineEdit(parent), name);
    if (top >= bottom)
        edit->setValidator(new RangeValidator(bottom, top, edit));
    return edit;
}

// A number field as wide as the numbers it takes, not the page.
QLineEdit* NumberEdit(const char* name, QWidget* parent, int bottom = 0, int top = -1) {
    QLineEdit* edit = Edit(name, parent, bottom, top);
    // Allows the width of twelve zeros in the field's font, plus 16 pixels.
    edit->setMaximumWidth(edit->fontMetrics().horizontalAdvance(QString(12, '0')) + 16);
    return edit;
}

QLabel* Value(const char* name, QWidget* parent) {
    // Shows "-" until data arrives. The text is selectable so the operator can copy the value.
    auto* label = Named(new QLabel("-", parent), name);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

QWidget* Page(QTabWidget* tabs, const char* name, const char* caption) {
    // The page is created without a parent; addTab makes the tab widget its parent.
    auto* page = Named(new QWidget, name);
    tabs->addTab(page, caption);
    return page;
}

} // namespace

void TFormSetup::CreateControls() {
    // Each Create*Page call also sets the member pointers for its own controls. All pages are
    // created before any is added as a tab.
    PageControl1 = Named(new QTabWidget(this), "PageControl1");
    TabSheetPascal = CreateLinkPage();
    TabSheetSafety = CreateSafetyPage();
    TabSheetOpros = CreateTestingPage();
    TabSheetGraph = CreateGraphPage();
    TabSheetLabel = CreateLabelPage();
    TabSheetCompl = CreateNCompPage();
    TabSheetSkin = CreateSkinPage();
    const std::pair<QWidget*, const char*> pages[] = {
        {TabSheetPascal, " Подключение "}, {TabSheetSafety, " Безопасность "},
        {TabSheetOpros, " Тестирование "}, {TabSheetGraph, " График "},
        {TabSheetLabel, " Этикетка "},     {TabSheetCompl, " Номер комплекта "},
        {TabSheetSkin, " Оформление "},
    };
    // Tab order follows this list. FormCreate opens index 0, the link page, while the label and
    // kit-number pages are recognised by pointer rather than by index.
    for (const auto& [page, caption] : pages)
        PageControl1->addTab(page, caption);
    // Every page caption in full: the window is as wide as the tabs need.
    PageControl1->tabBar()->setUsesScrollButtons(false);
    PageControl1->tabBar()->setElideMode(Qt::ElideNone);

    ButtonClose = Named(new QPushButton("Закрыть", this), "ButtonClose");
    // Enter anywhere in the window presses Закрыть. The other push buttons have autoDefault turned
    // off, so focus on them does not take Enter over.
    ButtonClose->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ButtonClose);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(PageControl1, 1);
    layout->addLayout(buttons);
    // Goes through close(), so closeEvent applies the link settings and sends the stand parameters
    // just as the close box and Esc do.
    connect(ButtonClose, &QPushButton::clicked, this, &TFormSetup::close);
}

QWidget* TFormSetup::CreateLinkPage() {
    auto* page = Named(new QWidget, "TabSheetPascal");
    auto* link = new QGroupBox("Подключение", page);
    // Its open tab decides the link: ApplyLinkSettings treats TabSheet2Tcp as TCP and any other
    // tab as the serial port.
    PageControl2 = Named(new QTabWidget(link), "PageControl2");
    TabSheet2Com = Page(PageControl2, "TabSheet2Com", " Последовательный порт ");
    ListBoxCom = Named(new QListWidget(TabSheet2Com), "ListBoxCom");
    (new QVBoxLayout(TabSheet2Com))->addWidget(ListBoxCom);
    TabSheet2Tcp = Page(PageControl2, "TabSheet2Tcp", " TCP сервер ");
    EditTcpAdr = Edit("EditTcpAdr", TabSheet2Tcp);
    // The port is limited to 0..65535 while typing.
    EditTcpPort = NumberEdit("EditTcpPort", TabSheet2Tcp, 0, 65535);
    auto* tcp = new QFormLayout(TabSheet2Tcp);
    tcp->addRow("Адрес:", EditTcpAdr);
    tcp->addRow("Порт:", EditTcpPort);

    CheckBoxDebug = Named(new QCheckBox(" Отладочная информация", link), "CheckBoxDebug");
    UpDownTimeOut = Named(new QSpinBox(link), "UpDownTimeOut");
    // The timeout range is 50..5000. CorrectToNearestValue turns a typed 20 into 50 instead of
    // restoring the previous value.
    UpDownTimeOut->setRange(50, 5000);
    UpDownTimeOut->setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
    // The spin box's own line edit, found as its child and given an object name.
    EditTimeOut = UpDownTimeOut->findChild<QLineEdit*>();
    EditTimeOut->setObjectName("EditTimeOut");
    auto* timeout = new QHBoxLayout;
    timeout->addWidget(CheckBoxDebug);
    timeout->addStretch();
    timeout->addWidget(new QLabel("Таймаут, мс", link));
    timeout->addWidget(UpDownTimeOut);
    auto* linkLayout = new QVBoxLayout(link);
    linkLayout->addWidget(PageControl2, 1);
    linkLayout->addLayout(timeout);

    auto* net = new QGroupBox("Сетевой интерфейс (только для TCP сервера)", page);
    LocalNetInterfaceCB = Named(new QComboBox(net), "LocalNetInterfaceCB");
    // Editable so an address missing from the list can be typed. NoInsert keeps typed text out of
    // the list, which FillInterfaces builds from the interfaces.
    LocalNetInterfaceCB->setEditable(true);
    LocalNetInterfaceCB->setInsertPolicy(QComboBox::NoInsert);
    (new QVBoxLayout(net))->addWidget(LocalNetInterfaceCB);

    auto* layout = new QVBoxLayout(page);
    layout->addWidget(link, 1);
    layout->addWidget(net);
    // Leaving any of these controls runs ApplyLinkSettings through eventFilter. ListBoxCom and
    // PageControl2 apply through the signals connected in FormCreate instead.
    for (QWidget* w : std::initializer_list<QWidget*>{EditTcpAdr, EditTcpPort, CheckBoxDebug, UpDownTimeOut,
                                                      LocalNetInterfaceCB})
        w->installEventFilter(this);
    return page;
}

QWidget* TFormSetup::CreateSafetyPage() {
    auto* page = Named(new QWidget, "TabSheetSafety");
    EditPassword = Edit("EditPassword", page);
    // Leaving this field stores the password through ApplyLinkSettings.
    EditPassword->installEventFilter(this);
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(new QLabel("Пароль доступа к настройкам программы", page));
    layout->addWidget(new QLabel("и функциям записи ПО", page));
    layout->addWidget(EditPassword);
    layout->addWidget(new QLabel("Оставьте поле ввода пустым для отмены пароля", page));
    layout->addStretch();
    return page;
}

QWidget* TFormSetup::CreateStandPanel() {
    PanelStend = Named(new QWidget, "PanelStend");
    auto* button = new QGroupBox("Кнопка ПРОГРАММА", PanelStend);
    CheckBoxDoProgramming =
        Named(new QCheckBox("Выполнять программирование тестовым ПО", button), "CheckBoxDoProgramming");
    CheckBoxAutoTest = Named(new QCheckBox("Выполнять тестирование", button), "CheckBoxAutoTest");
    CheckBoxDoProgMain =
        Named(new QCheckBox("Выполнять программирование основным ПО", button), "CheckBoxDoProgMain");
    auto* checks = new QVBoxLayout(button);
    checks->addWidget(CheckBoxDoProgramming);
    checks->addWidget(CheckBoxAutoTest);
    checks->addWidget(CheckBoxDoProgMain);

    // These ranges match the clamps in SendStandParams: the stand number and the quiescent current
    // fit one byte, and the maximum current fits two.
    EditStendNum = Edit("EditStendNum", PanelStend, 0, 255);
    EditIMax = Edit("EditIMax", PanelStend, 0, 65535);
    EditILow = Edit("EditILow", PanelStend, 0, 255);
    ComboBoxCompare = Named(new QComboBox(PanelStend), "ComboBoxCompare");
    // The item order is the compare byte: index 0..3 is written as that byte value, and
    // kLastCompareMode is the last index.
    ComboBoxCompare->addItems(
        {"Не выполнять", "Побайтовое чтение", "Контрольная сумма", "Выборочная проверка"});
    auto* values = new QFormLayout;
    values->addRow("Номер стенда", EditStendNum);
    values->addRow("Максимальный ток потребления, мА", EditIMax);
    values->addRow("Максимальный ток покоя, мА", EditILow);
    values->addRow("Сравнение после\nпрограммирования", ComboBoxCompare);

    auto* layout = new QVBoxLayout(PanelStend);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(button);
    layout->addLayout(values);
    layout->addStretch();
    // Hidden until the first EEPROM half arrives and ShowStandParams shows the panel.
    PanelStend->hide();
    return PanelStend;
}

QWidget* TFormSetup::CreateStoredImagePage(const char* name, const char* len, const char* csEprom,
                                           const char* cs, const char* fileName) {
    // The value labels get the given names so CreateTestingPage can find them afterwards.
    auto* page = Named(new QWidget, name);
    auto* layout = new QFormLayout(page);
    layout->addRow("Размер:", Value(len, page));
    layout->addRow("Контрольная сумма в EEPROM:", Value(csEprom, page));
    layout->addRow("Контрольная сумма стенда:", Value(cs, page));
    layout->addRow("Файл:", Value(fileName, page));
    return page;
}

QWidget* TFormSetup::CreateTestingPage() {
    auto* page = Named(new QWidget, "TabSheetOpros");
    PageControlPO = Named(new QTabWidget(page), "PageControlPO");
    // Page order is test firmware, main firmware, then bootloader. This matches the order of
    // kStoredImages and of the label rows in ShowStoredImages.
    PageControlPO->addTab(CreateStoredImagePage("TabSheetTestPO", "LabelTestLen", "LabelTestPoCsEprom",
                                                "LabelTestPoCs", "LabelTestFileName"),
                          " Тестовое ПО ");
    PageControlPO->addTab(CreateStoredImagePage("TabSheetMainPO", "LabelMainLen", "LabelMainPoCsEprom",
                                                "LabelMainPoCs", "LabelMainFileName"),
                          " Основное ПО ");
    PageControlPO->addTab(CreateStoredImagePage("TabSheetAuxPO", "LabelAuxLen", "LabelAuxPoCsEprom",
                                                "LabelAuxPoCs", "LabelAuxFileName"),
                          " Загрузчик  ");
    // Found by object name among the tab widget's descendants. Each name is given once, so each
    // findChild returns its own label.
    LabelTestLen = PageControlPO->findChild<QLabel*>("LabelTestLen");
    LabelTestPoCsEprom = PageControlPO->findChild<QLabel*>("LabelTestPoCsEprom");
    LabelTestPoCs = PageControlPO->findChild<QLabel*>("LabelTestPoCs");
    LabelTestFileName = PageControlPO->findChild<QLabel*>("LabelTestFileName");
    LabelMainLen = PageControlPO->findChild<QLabel*>("LabelMainLen");
    LabelMainPoCsEprom = PageControlPO->findChild<QLabel*>("LabelMainPoCsEprom");
    LabelMainPoCs = PageControlPO->findChild<QLabel*>("LabelMainPoCs");
    LabelMainFileName = PageControlPO->findChild<QLabel*>("LabelMainFileName");
    LabelAuxLen = PageControlPO->findChild<QLabel*>("LabelAuxLen");
    LabelAuxPoCsEprom = PageControlPO->findChild<QLabel*>("LabelAuxPoCsEprom");
    LabelAuxPoCs = PageControlPO->findChild<QLabel*>("LabelAuxPoCs");
    LabelAuxFileName = PageControlPO->findChild<QLabel*>("LabelAuxFileName");

    CheckBoxUseLog = Named(new QCheckBox("Запись сообщений в лог", page), "CheckBoxUseLog");
    ButtonOpenDir = Named(new QPushButton("Открыть папку программы", page), "ButtonOpenDir");
    ButtonOpenDir->setAutoDefault(false);
    // clicked comes only from the operator, so setChecked in FormCreate does not write the log
    // setting.
    connect(CheckBoxUseLog, &QCheckBox::clicked, this, &TFormSetup::CheckBoxUseLogClick);
    connect(ButtonOpenDir, &QPushButton::clicked, this, &TFormSetup::ButtonOpenDirClick);

    auto* top = new QHBoxLayout;
    top->addWidget(CreateStandPanel());
    top->addWidget(PageControlPO, 1);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(CheckBoxUseLog);
    bottom->addStretch();
    bottom->addWidget(ButtonOpenDir);
    auto* layout = new QVBoxLayout(page);
    layout->addLayout(top, 1);
    layout->addLayout(bottom);
    return page;
}

QWidget* TFormSetup::CreateGraphPage() {
    auto* page = Named(new QWidget, "TabSheetGraph");
    auto* group = new QGroupBox("Количество точек на графике", page);
    // No range is set here; FormClose stores whatever number the text yields.
    EditPointCount = NumberEdit("EditPointCount", group);
    auto* inner = new QVBoxLayout(group);
    inner->addWidget(new QLabel("Задайте максимальное число точек на графике", group));
    inner->addWidget(EditPointCount);
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(group);
    layout->addStretch();
    return page;
}

QWidget* TFormSetup::CreateLabelPage() {
    auto* page = Named(new QWidget, "TabSheetLabel");
    CheckListBox1 = Named(new QListWidget(page), "CheckListBox1");
    CheckListBox1->setToolTip("Отмеченные этикетки будут выводится на соответствующий принтер...");
    // A right click opens PopupMenuRep at the cursor, with the position mapped from viewport to
    // screen coordinates.
    CheckListBox1->setContextMenuPolicy(Qt::CustomContextMenu);
    ListBox1 = Named(new QListWidget(page), "ListBox1");
    ListBox1->setToolTip("Доступные принтеры...");
    ButtonCreateBarCode = Named(new QPushButton("Создать", page), "ButtonCreateBarCode");
    ButtonRepEdit = Named(new QPushButton("Изменить", page), "ButtonRepEdit");
    ButtonRepDel = Named(new QPushButton("Удалить", page), "ButtonRepDel");
    for (QPushButton* b : {ButtonCreateBarCode, ButtonRepEdit, ButtonRepDel})
        b->setAutoDefault(false);
    // CheckListBox1Click enables these buttons once a template is selected.
    ButtonRepEdit->setEnabled(false);
    ButtonRepDel->setEnabled(false);
    CheckBoxAutoPrint =
        Named(new QCheckBox("Печать этикеток после успешного тестирования", page), "CheckBoxAutoPrint");

    PopupMenuRep = Named(new QMenu(CheckListBox1), "PopupMenuRep");
    pmRepRenaame = Named(PopupMenuRep->addAction("Переименовать"), "pmRepRenaame");
    PopupMenuRep->addSeparator();
    pmRepExport = Named(PopupMenuRep->addAction("Экспорт..."), "pmRepExport");
    pmRepImport = Named(PopupMenuRep->addAction("Импорт..."), "pmRepImport");
    connect(CheckListBox1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { PopupMenuRep->popup(CheckListBox1->viewport()->mapToGlobal(at)); });
    connect(pmRepRenaame, &QAction::triggered, this, &TFormSetup::pmRepRenaameClick);
    connect(pmRepExport, &QAction::triggered, this, &TFormSetup::pmRepExportClick);
    connect(pmRepImport, &QAction::triggered, this, &TFormSetup::pmRepImportClick);
    // Selection changes refresh the buttons and the printer shown. itemChanged catches the check
    // box toggles.
    connect(CheckListBox1, &QListWidget::itemSelectionChanged, this, &TFormSetup::CheckListBox1Click);
    connect(CheckListBox1, &QListWidget::itemChanged, this, &TFormSetup::CheckListBox1ClickCheck);
    // A click activates the item as well on a desktop set to open with one
    // click; there the activation alone stands for the click. Enter
    // activates everywhere.
    connect(ListBox1, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        if (!ListBox1->style()->styleHint(QStyle::SH_ItemView_ActivateItemOnSingleClick, nullptr, ListBox1))
            ListBox1Click(item);
    });
    // Enter, and on single-click desktops a plain click, reach ListBox1Click through this
    // connection.
    connect(ListBox1, &QListWidget::itemActivated, this, &TFormSetup::ListBox1Click);
    connect(ButtonCreateBarCode, &QPushButton::clicked, this, &TFormSetup::ButtonCreateBarCodeClick);
    connect(ButtonRepEdit, &QPushButton::clicked, this, &TFormSetup::ButtonRepEditClick);
    connect(ButtonRepDel, &QPushButton::clicked, this, &TFormSetup::ButtonRepDelClick);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(ButtonCreateBarCode);
    buttons->addWidget(ButtonRepEdit);
    buttons->addWidget(ButtonRepDel);
    buttons->addStretch();
    auto* layout = new QGridLayout(page);
    layout->addWidget(new QLabel("Печатаемые этикетки", page), 0, 0);
    layout->addWidget(new QLabel("Принтер этикетки", page), 0, 1);
    layout->addWidget(CheckListBox1, 1, 0);
    layout->addWidget(ListBox1, 1, 1);
    layout->addLayout(buttons, 2, 0, 1, 2);
    layout->addWidget(CheckBoxAutoPrint, 3, 0, 1, 2);
    layout->setRowStretch(1, 1);
    return page;
}

QWidget* TFormSetup::CreateNCompPage() {
    auto* page = Named(new QWidget, "TabSheetCompl");
    EditNComp = NumberEdit("EditNComp", page);
    // textEdited fires only when the operator types, so text set by FormCreate or by the tab
    // handler does not call SetNComp.
    connect(EditNComp, &QLineEdit::textEdited, this, &TFormSetup::EditNCompChange);
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(new QLabel("Текущее значение", page));
    layout->addWidget(EditNComp);
    layout->addStretch();
    return page;
}

QWidget* TFormSetup::CreateSkinPage() {
    auto* page = Named(new QWidget, "TabSheetSkin");
    SkinSelector = Named(new QListWidget(page), "SkinSelector");
    // This also fires while FillSkins fills the list; SkinSelectorChange ignores those calls
    // through filling_.
    connect(SkinSelector, &QListWidget::currentRowChanged, this, &TFormSetup::SkinSelectorChange);
    (new QVBoxLayout(page))->addWidget(SkinSelector);
    return page;
}

} // namespace kelvo
