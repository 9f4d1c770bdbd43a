// Form2: the layout of the three columns, the hidden panels, the QR panel and the status bar in
// twips; the mirroring of the model; the page link and the QR panel's own behaviour.
#include "window/form2.h"

#include "base/app_info.h"
#include "base/wash_site.h"
#include "base/wash_texts.h"
#include "controls/in_combo.h"
#include "controls/text2c.h"
#include "controls/twips.h"
#include "window/form_fit.h"
#include "window/form_placement.h"
#include "window/qr_widget.h"
#include "window/status_texts.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QFrame>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QUrl>

namespace {

// The window's designed size in twips, which FormPlacement applies below.
constexpr int kDesignWidth = kWindowWidthTwips;
constexpr int kDesignHeight = kWindowHeightTwips;
// The three columns' height; the status bar starts right under it.
constexpr int kColumnHeight = 4275;
constexpr int kStatusHeight = 360;

const QColor kBlue(0, 0, 255);
const QColor kDarkBlue(0, 0, 128);
const QColor kRed(255, 0, 0);
const QColor kDarkRed(128, 0, 0);

// Left, top, width and height are in twips; twips::rect converts them to pixels and also takes the
// widget.
void place(QWidget* w, int left, int top, int width, int height) {
    w->setGeometry(twips::rect(left, top, width, height, w));
}

// Only a valid background colour is painted, and a default QColor is invalid, so a panel without
// one lets its parent show through.
QWidget* panel(QWidget* parent, const QString& name, int left, int top, int width, int height,
               const QColor& background = {}) {
    auto* w = new QFrame(parent);
    w->setObjectName(name);
    place(w, left, top, width, height);
    if (background.isValid()) {
        QPalette pal = w->palette();
        pal.setColor(QPalette::Window, background);
        w->setPalette(pal);
        w->setAutoFillBackground(true);
    }
    return w;
}

// All three colour groups are set, so the colour holds while the window is inactive or the widget
// disabled. WindowText colours labels and Text colours editable text.
void setForeground(QWidget* w, const QColor& colour) {
    QPalette pal = w->palette();
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        pal.setColor(group, QPalette::WindowText, colour);
        pal.setColor(group, QPalette::Text, colour);
    }
    w->setPalette(pal);
}

// The defaults give a 9.75-point, regular, top-left label; an invalid colour leaves the palette as
// it is.
struct LabelStyle {
    qreal points = 9.75;
    bool bold = false;
    QColor colour;
    Qt::Alignment align = Qt::AlignLeft | Qt::AlignTop;
    bool underline = false;
};

// A label at its place; without a size it takes the size of its text, as the designer's
// auto-sized labels do.
QLabel* label(QWidget* parent, const QString& name, const QString& text, int left, int top,
              const LabelStyle& style = {}, int width = -1, int height = -1) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    // Values come from the controller, the configuration and the FTP server: never markup.
    l->setTextFormat(Qt::PlainText);
    // The designed left edge, and whether the label sizes itself, are stored as properties on the
    // widget.
    l->setProperty("designLeft", left);
    QFont font = twips::uiFont(style.points, style.bold);
    font.setUnderline(style.underline);
    l->setFont(font);
    l->setAlignment(style.align);
    if (style.colour.isValid())
        setForeground(l, style.colour);
    if (width > 0) {
        place(l, left, top, width, height);
        l->setProperty("autoSize", false);
        // A centred caption wider than its box grows on both sides, keeping its centre.
        if ((style.align & Qt::AlignHCenter) && !l->wordWrap() && l->sizeHint().width() > l->width()) {
            const int grow = l->sizeHint().width() - l->width();
            l->setGeometry(l->x() - grow / 2, l->y(), l->width() + grow, l->height());
        }
    } else {
        // Without a width, only the top-left corner is placed and adjustSize fits the box to the
        // text; the height argument is then ignored.
        l->move(twips::toPx(left, l), twips::toPx(top, l));
        l->adjustSize();
        l->setProperty("autoSize", true);
    }
    return l;
}

// With autoDefault off, Enter does not press the button. With tab focus only, a click leaves the
// keyboard where it is, so typing under way elsewhere is not committed by the click.
QPushButton* button(QWidget* parent, const QString& name, const QString& caption, int left, int top,
                    int width = 2175, int height = 315) {
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(name);
    b->setFont(twips::uiFont(9.75));
    b->setAutoDefault(false);
    b->setFocusPolicy(Qt::TabFocus);
    place(b, left, top, width, height);
    return b;
}

// Every field is 315 twips tall with an 8.25-point font; a read-only field shows the model's text
// but takes no typing.
Text2C* field(QWidget* parent, const QString& name, int left, int top, int width, bool readOnly = false) {
    auto* f = new Text2C(parent);
    f->setObjectName(name);
    f->setReadOnly(readOnly);
    f->setFont1(twips::uiFont(8.25));
    f->placeTwips(left, top, width, 315);
    return f;
}

InCombo* selector(QWidget* parent, const QString& name, int left, int top, int width) {
    auto* c = new InCombo(parent);
    c->setObjectName(name);
    c->placeTwips(left, top, width, 360);
    return c;
}

// A sunken horizontal rule 30 twips thick, centred on top.
void line(QWidget* parent, const QString& name, int left, int top, int width) {
    auto* l = new QFrame(parent);
    l->setObjectName(name);
    l->setFrameShape(QFrame::HLine);
    l->setFrameShadow(QFrame::Sunken);
    place(l, left, top - 15, width, 30);
}

} // namespace

// arrayName("Lab_s", 8) gives "Lab_s_8": the names of the controls built in loops.
QString Form2::arrayName(const char* name, int index) {
    return QLatin1String(name) + u'_' + QString::number(index);
}

// A fixed-size window with a title bar, a system menu, and minimise and close buttons; maximise is
// not among the hints.
Form2::Form2(WindowModel& model, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint),
      m_model(model) {
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(appCaption());
    setFont(twips::uiFont(9.75));
    FormPlacement(*this).setSizeTwips(kDesignWidth, kDesignHeight);
    move(twips::toPx(45, this), twips::toPx(390, this));

    // The columns are built left to right, each overlapping the one before by 15 twips: 0 to 2415,
    // 2400 to 6435, and 6420 to 8835.
    buildLeftColumn(panel(this, QStringLiteral("Frame3D3"), 0, 0, 2415, kColumnHeight));
    m_stol1 = panel(this, QStringLiteral("Stol_1"), 2400, 0, 4035, kColumnHeight, Qt::white);
    buildMiddleColumn(m_stol1);
    buildRightColumn(panel(this, QStringLiteral("Picture3"), 6420, 0, 2415, kColumnHeight));
    buildHiddenPanels();
    buildStatusBar();
    // Built after the columns, and raised within buildQrPanel, so the QR panel lies over them when
    // shown.
    buildQrPanel();
    // Last: the fitting takes every label as built, at its designed font and text.
    QList<Text2C*> displayFields;
    // The six fields FormFit watches, with Text1 as its text box. The casts hold because these
    // controls were bound to Text2C and QPlainTextEdit widgets above.
    for (Ctl c :
         {Ctl::dannies(0), Ctl::dannies(1), Ctl::dannies(2), Ctl::text2(), Ctl::ttDd(23), Ctl::ttDd(24)})
        displayFields << static_cast<Text2C*>(control(c));
    m_fit =
        std::make_unique<FormFit>(*this, displayFields, static_cast<QPlainTextEdit*>(control(Ctl::text1())));

    // Every bound control shows the model's state once; after that, each change of the model
    // reaches showControl for one control at a time.
    for (auto it = m_controls.cbegin(); it != m_controls.cend(); ++it)
        showControl(it.key());
    connect(&m_model, &WindowModel::changed, this, &Form2::showControl);
    // Input is connected only after the first showing, so those writes emit nothing towards the
    // model.
    connectInput();
}

Form2::~Form2() {
    // The application's focus moves while the widgets go, after this part of the window is gone.
    disconnect(qApp, &QApplication::focusChanged, this, &Form2::focusMoved);
}

void Form2::buildLeftColumn(QWidget* col) {
    const LabelStyle heading{8.25, true, {}, Qt::AlignHCenter | Qt::AlignTop};
    label(col, QStringLiteral("lbl_ns_1"), QStringLiteral("COM ПОРТ"), 720, 60, heading, 975, 225);
    bind(Ctl::combo(5), selector(col, QStringLiteral("Combo5"), 120, 300, 1095));
    bind(Ctl::butSam(1), button(col, QStringLiteral("ButSam1"), QStringLiteral("RE-SCAN"), 1320, 300, 975));
    // com_name sits at 8100 twips, beyond this 2415-twips column, and is hidden. It is still
    // bound, so the model's text reaches it.
    auto* comName = new QLineEdit(col);
    comName->setObjectName(QStringLiteral("com_name"));
    place(comName, 8100, 60, 1095, 315);
    comName->hide();
    bind(Ctl::comName(), comName);
    bind(Ctl::butSam(2), button(col, QStringLiteral("ButSam2"), texts::connectCaption, 120, 720));
    line(col, QStringLiteral("Line1_1"), 60, 1140, 2295);

    // The controller's address and its last reset come from each answer: typing there would be
    // thrown away by the next poll, so the fields take none (their text can still be copied).
    label(col, QStringLiteral("Lab_s_1"), QStringLiteral("Адрес контроллера"), 120, 1260);
    bind(Ctl::dannies(0), field(col, QStringLiteral("dannies_0"), 1920, 1230, 375, true));
    label(col, QStringLiteral("Lab_s_2"), QStringLiteral("ОБНУЛЕНИЕ:"), 540, 1620);
    bind(Ctl::dannies(1), field(col, QStringLiteral("dannies_1"), 60, 1920, 1095, true));
    bind(Ctl::dannies(2), field(col, QStringLiteral("dannies_2"), 1260, 1920, 1095, true));
    line(col, QStringLiteral("Line1_2"), 60, 2340, 2295);

    // 9.75 points, not bold, blue.
    label(col, QStringLiteral("Lab_s_3"), QStringLiteral("ТАЙМЕРЫ:"), 720, 2400, {9.75, false, kBlue});
    label(col, QStringLiteral("Lab_s_0"), QStringLiteral("Заезд на пост:"), 120, 2730);
    bind(Ctl::combo(2), selector(col, QStringLiteral("Combo2"), 1500, 2700, 795));
    label(col, QStringLiteral("Lab_s_5"), QStringLiteral("Съезд с поста:"), 120, 3090);
    bind(Ctl::combo(3), selector(col, QStringLiteral("Combo3"), 1500, 3060, 795));
    label(col, QStringLiteral("Lab_s_6"), QStringLiteral("Обновление:"), 270, 3450);
    bind(Ctl::combo(4), selector(col, QStringLiteral("Combo4"), 1500, 3420, 795));
    // false keeps the caption as built: showControl writes a button's text only for bindings that
    // take text.
    bind(Ctl::command(4), button(col, QStringLiteral("Command4"), QStringLiteral("СОХРАНИТЬ"), 120, 3840),
         false);
}

void Form2::buildMiddleColumn(QWidget* col) {
    auto* heading = label(col, QStringLiteral("Lab_s_7"), QString(), 540, 60,
                          {9.75, false, kBlue, Qt::AlignHCenter | Qt::AlignTop}, 2895, 525);
    heading->setWordWrap(true);
    bind(Ctl::labS(7), heading);

    // Title labels are named after these indexes, not after the post number: post 3's title is
    // Lab_s_100.
    static constexpr int kTitleIndex[kPosts] = {8, 9, 100, 130, 160, 180};
    for (int i = 0; i < kPosts; ++i) {
        // Two rows of three boxes, 1320 twips apart. Post 5 (i = 4) sits at left 1380, top 1680.
        auto* box = panel(col, arrayName("Framesw", i), 60 + (i % 3) * 1320, i < 3 ? 600 : 1680, 1250, 1035);
        static_cast<QFrame*>(box)->setFrameStyle(QFrame::Box | QFrame::Plain);
        QPalette pal = box->palette();
        // WindowText in the box's palette colours its plain frame light grey.
        pal.setColor(QPalette::WindowText, QColor(200, 200, 210));
        box->setPalette(pal);
        label(box, arrayName("Lab_s", kTitleIndex[i]), QStringLiteral("ПОСТ %1").arg(i + 1), 300, 15,
              {9.75, true, kRed, Qt::AlignHCenter | Qt::AlignTop}, 650, 255);
        // A one-digit count sits at 480; longer counts stay centred in the box.
        auto* count = label(box, arrayName("posts", i), QStringLiteral("0"), 0, 180,
                            {24, false, Qt::black, Qt::AlignHCenter | Qt::AlignTop}, 1250, 570);
        bind(Ctl::posts(i), count);
        // The minutes labels Lab_s_14 to Lab_s_19 size themselves and show the postMinutes text
        // with a zero until the model writes them.
        bind(Ctl::labS(14 + i), label(box, arrayName("Lab_s", 14 + i), wash_texts::postMinutes + u'0', 120,
                                      780, {6.75, false, kDarkBlue}));
    }

    bind(Ctl::labS(20), label(col, QStringLiteral("Lab_s_20"), wash_texts::totalCars, 180, 2760));
    bind(Ctl::labS(21), label(col, QStringLiteral("Lab_s_21"), wash_texts::totalMinutes, 255, 3000));
    line(col, QStringLiteral("Line1_4"), 60, 3300, 3915);
    label(col, QStringLiteral("Lab_s_27"), QStringLiteral("Тариф (мин.):"), 780, 3390);
    // Both tariff fields are editable and are among the fields FormFit watches.
    bind(Ctl::ttDd(24), field(col, QStringLiteral("tt_dd_24"), 2160, 3360, 555));
    bind(Ctl::ttDd(23), field(col, QStringLiteral("tt_dd_23"), 2790, 3360, 1155));
    // Kept for the report; it lies outside the panel and is never seen.
    bind(Ctl::labS(24), label(col, QStringLiteral("Lab_s_24"), QString(), 7350, 4620, {12, true, {}}));

    // lbl_name acts as a link: eventFilter turns it blue under the mouse and opens its address on
    // a click. Mouse tracking delivers moves while no button is held. Its text and visibility both
    // come from the model.
    m_lblName = label(col, QStringLiteral("lbl_name"), QStringLiteral("-"), 120, 3780, {8.25, false, {}});
    m_lblName->setCursor(Qt::PointingHandCursor);
    m_lblName->setMouseTracking(true);
    m_lblName->installEventFilter(this);
    bind(Ctl::lblName(), m_lblName, true, true);
    m_qrSource = label(col, QStringLiteral("qr_source"), QStringLiteral("QR ссылка приложения для Android"),
                       120, 3990, {8.25, false, kDarkBlue});
    m_qrSource->setCursor(Qt::PointingHandCursor);
    m_qrSource->installEventFilter(this);
    // The white panel tracks the mouse too, so moving off the link onto it restores the link's
    // colour.
    col->setMouseTracking(true);
    col->installEventFilter(this);
}

void Form2::buildRightColumn(QWidget* col) {
    // The commands keep their captions; a click emits commandClicked with the command's number.
    bind(Ctl::command(2),
         button(col, QStringLiteral("Command2"), QStringLiteral("Опрос контроллера"), 120, 120), false);
    bind(Ctl::command(1), button(col, QStringLiteral("Command1"), QStringLiteral("Синхронизация"), 120, 480),
         false);
    bind(Ctl::command(3),
         button(col, QStringLiteral("Command3"), QStringLiteral("Обнуление счётчиков"), 120, 840), false);
    line(col, QStringLiteral("Line1_0"), 60, 1260, 2295);
    bind(Ctl::text2(), field(col, QStringLiteral("Text2"), 720, 1560, 915));
    // The settings: a small button beside the site identifier they set.
    auto* settings = button(col, QStringLiteral("settingsButton"), QStringLiteral("⚙"), 1740, 1560, 375);
    settings->setToolTip(QStringLiteral("Настройки"));
    settings->setAccessibleName(QStringLiteral("Настройки"));
    connect(settings, &QPushButton::clicked, this, &Form2::settingsRequested);
    line(col, QStringLiteral("Line1_3"), 60, 1980, 2295);
    // The last LabelStyle member underlines this heading.
    label(col, QStringLiteral("Lab_s_4"), QStringLiteral("Техническая информация"), 60, 2040,
          {9.75, false, {}, Qt::AlignLeft | Qt::AlignTop, true});
    label(col, QStringLiteral("Lab_s_26"), QStringLiteral("Пакеты:"), 120, 2340, {8.25, false, {}});
    bind(Ctl::labS(22),
         label(col, QStringLiteral("Lab_s_22"), QStringLiteral("0"), 780, 2340, {8.25, false, kDarkBlue}));
    label(col, QStringLiteral("Lab_s_25"), QStringLiteral("Таймер:"), 1380, 2340, {8.25, false, {}});
    bind(Ctl::labS(23),
         label(col, QStringLiteral("Lab_s_23"), QStringLiteral("0"), 1980, 2340, {8.25, false, kDarkRed}));
    line(col, QStringLiteral("Line1_5"), 60, 2640, 2295);

    // Read-only. showControl writes the model's text into it, with the cursor at the start while
    // it has no focus.
    auto* txtInput = new QLineEdit(col);
    txtInput->setObjectName(QStringLiteral("txt_input"));
    txtInput->setReadOnly(true);
    txtInput->setFont(twips::uiFont(8.25));
    place(txtInput, 60, 2700, 2265, 345);
    bind(Ctl::txtInput(), txtInput);

    auto* text1 = new QPlainTextEdit(col);
    text1->setObjectName(QStringLiteral("Text1"));
    text1->setReadOnly(true);
    text1->setFont(twips::uiFont(8.25));
    // No scroll bars: the box is a fixed 495 twips tall and shows what fits.
    text1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    text1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Three lines of a small font fill the field's height: the margin keeps one pixel only.
    text1->document()->setDocumentMargin(1);
    place(text1, 60, 3060, 2265, 495);
    bind(Ctl::text1(), text1);

    // The publish button is not bound; it only emits sendsFtpClicked, on a white button colour.
    auto* sends =
        button(col, QStringLiteral("SENDS_FTP"), QStringLiteral("Отправить на сайт"), 60, 3600, 2235);
    QPalette pal = sends->palette();
    pal.setColor(QPalette::Button, Qt::white);
    sends->setPalette(pal);
    connect(sends, &QPushButton::clicked, this, &Form2::sendsFtpClicked);

    // Frameless and editable. connectInput wires its typing by its Ctl, because it is a plain
    // QLineEdit and not a Text2C.
    auto* nameLine = new QLineEdit(col);
    nameLine->setObjectName(QStringLiteral("txt_name_adres"));
    nameLine->setFrame(false);
    place(nameLine, 60, 3960, 2295, 255);
    bind(Ctl::txtNameAdres(), nameLine);
}

void Form2::buildHiddenPanels() {
    // Beyond the window's width: they hold state, nobody sees them.
    QWidget* frame = panel(this, QStringLiteral("Frame3D1"), 10800, 180, 4515, 3555);
    // Command5 keeps its caption and emits commandClicked(5), like the visible commands.
    bind(Ctl::command(5), button(frame, QStringLiteral("Command5"), QStringLiteral("Отчёт в файл"), 120, 60),
         false);
    auto* text3 = new QPlainTextEdit(frame);
    text3->setObjectName(QStringLiteral("Text3"));
    text3->setReadOnly(true);
    text3->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    place(text3, 120, 420, 4275, 795);
    bind(Ctl::text3(), text3);
    // tt_dd_0 to tt_dd_22 lie in rows of four, 1095 twips apart, with 345 twips between rows:
    // tt_dd_5 is at 1155, 1665.
    for (int i = 0; i <= 22; ++i)
        bind(Ctl::ttDd(i),
             field(frame, arrayName("tt_dd", i), 60 + (i % 4) * 1095, 1320 + (i / 4) * 345, 1035));

    // Only List2 is bound; showControl rebuilds it from the model's items on each change. List1
    // sorts what it holds.
    QWidget* lists = panel(this, QStringLiteral("Picture6"), 10860, 540, 6195, 5115);
    auto* list1 = new QListWidget(lists);
    list1->setObjectName(QStringLiteral("List1"));
    list1->setSortingEnabled(true);
    place(list1, 120, 120, 1935, 4815);
    auto* list2 = new QListWidget(lists);
    list2->setObjectName(QStringLiteral("List2"));
    place(list2, 2160, 120, 1935, 4815);
    bind(Ctl::list2(), list2);
    auto* file1 = new QListWidget(lists);
    file1->setObjectName(QStringLiteral("File1"));
    place(file1, 4200, 120, 1875, 4815);
}

void Form2::buildQrPanel() {
    // The panel spans 180 to 8655 twips across, over all three columns.
    QWidget* qr = panel(this, QStringLiteral("Picture1"), 180, 60, 8475, 4155, Qt::white);
    static_cast<QFrame*>(qr)->setFrameStyle(QFrame::Box | QFrame::Plain);
    m_image1 = new QrWidget(qr);
    m_image1->setObjectName(QStringLiteral("Image1"));
    place(m_image1, 2460, 180, 3495, 3495);
    connect(m_image1, &QrWidget::pressed, this, &Form2::hideQrPanel);
    auto* label2 = label(qr, QStringLiteral("Label2"), QString(), 2100, 3780,
                         {9.75, false, {}, Qt::AlignHCenter}, 4215, 300);
    bind(Ctl::label2(), label2);
    // Bound for visibility only; showControl routes its showing and hiding through showQrPanel.
    bind(Ctl::picture1(), qr, false, true);
    // Click focus lets the panel hold the keyboard, so the event filter sees Esc.
    qr->setFocusPolicy(Qt::ClickFocus);
    qr->installEventFilter(this);
    qr->raise();
    // Started by a click on qr_source. After kQrShowMs it hides the panel through the model, so
    // showControl does the hiding.
    m_qrTimer = new QTimer(this);
    m_qrTimer->setObjectName(QStringLiteral("Timer3"));
    m_qrTimer->setInterval(kQrShowMs);
    connect(m_qrTimer, &QTimer::timeout, this, [this] {
        m_qrTimer->stop();
        m_model.setVisible(Ctl::picture1(), false);
    });
}

void Form2::buildStatusBar() {
    QWidget* bar = panel(this, QStringLiteral("StatusBar1"), 0, kColumnHeight,
                         kDesignWidth - FormPlacement::kBorderTwips, kStatusHeight);
    // The slots add up to 8800 twips. Each panel is 30 twips narrower than its slot, leaving a
    // gap, and starts at the sum of the slots before it: panel 3 starts at 4000.
    static constexpr int kWidths[5] = {3000, 1000, 900, 2100, 1800};
    int left = 0;
    for (int n = 1; n <= 5; ++n) {
        auto* p = new QLabel(bar);
        p->setObjectName(arrayName("panel", n));
        p->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        p->setFont(twips::uiFont(8.25));
        p->setIndent(twips::toPx(60, p));
        place(p, left, 30, kWidths[n - 1] - 30, kStatusHeight - 45);
        left += kWidths[n - 1];
        // Panels 1 to 4 show the model's texts; panel 5 keeps the caption and is not bound.
        if (n == 5)
            p->setText(appCaption());
        else
            bind(Ctl::panel(n), p);
    }
}

// text says whether showControl writes the model's text into a label or button; visible says
// whether it shows and hides the widget to follow the model.
void Form2::bind(Ctl c, QWidget* widget, bool text, bool visible) {
    m_controls.insert(c, {widget, text, visible});
}

// A control without a binding is ignored. The first widget class that matches in the chain below
// decides what is written.
void Form2::showControl(Ctl c) {
    const auto it = m_controls.constFind(c);
    if (it == m_controls.cend())
        return;
    const Binding& b = *it;
    QWidget* w = b.widget;
    const QString text = m_model.text(c);
    const bool enabled = m_model.enabled(c);
    // What the operator is typing stays under the cursor; the model shows once the typing is done.
    const bool typing = m_typed.contains(c) && w->hasFocus();

    // The items are replaced only when they differ from the list shown, so an unchanged list
    // leaves the combo as it is.
    if (auto* combo = qobject_cast<InCombo*>(w)) {
        const QStringList items = m_model.items(c);
        QStringList shown;
        shown.reserve(combo->listCount());
        for (int i = 0; i < combo->listCount(); ++i)
            shown << combo->list(i);
        if (shown != items)
            combo->setItems(items);
        if (!typing) {
            // A new selection writes its entry's text, and the model's text follows.
            if (combo->listIndex() != m_model.listIndex(c))
                combo->setListIndexSilently(m_model.listIndex(c));
            combo->setTextSilently(text);
        }
        combo->QWidget::setEnabled(enabled);
        combo->setToolTip(m_model.hint(c));
    } else if (auto* f = qobject_cast<Text2C*>(w)) {
        if (!typing)
            f->setTextSilently(text);
        // FormFit hears of every refresh of a field, whether the operator is typing or not.
        m_fit->fieldChanged(f);
        // Only a real change is written: each write of Enabled recolours the frame.
        if (f->isEnabled() != enabled)
            f->setEnabled(enabled);
        f->setMarked(m_model.marked(c));
    } else if (auto* l = qobject_cast<QLabel*>(w)) {
        // A label bound without text keeps its built caption. FormFit writes the text, so that it
        // can fit it to the label.
        if (b.text)
            m_fit->setLabelText(l, text);
        l->setEnabled(enabled);
    } else if (auto* btn = qobject_cast<QPushButton*>(w)) {
        if (b.text)
            btn->setText(text);
        btn->setEnabled(enabled);
    } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
        // Written only on a change, so the cursor does not jump. An unfocused field shows its text
        // from the start.
        if (!typing && edit->text() != text) {
            edit->setText(text);
            if (!edit->hasFocus())
                edit->setCursorPosition(0);
        }
        edit->setEnabled(enabled);
    } else if (auto* plain = qobject_cast<QPlainTextEdit*>(w)) {
        // Compared first, since setPlainText resets the scroll position and the selection.
        if (plain->toPlainText() != text)
            plain->setPlainText(text);
        plain->setEnabled(enabled);
    } else if (auto* list = qobject_cast<QListWidget*>(w)) {
        // A list is rebuilt on every change, and the model's row is selected; a negative index
        // leaves no row selected.
        list->clear();
        list->addItems(m_model.items(c));
        if (m_model.listIndex(c) >= 0)
            list->setCurrentRow(m_model.listIndex(c));
    } else {
        w->setEnabled(enabled);
    }
    // Label2's text is also handed to the QR widget.
    if (c == Ctl::label2())
        m_image1->setText(text);
    // Visibility is changed only for bindings that carry it, and only when the widget differs from
    // the model.
    if (b.visible && w->isVisibleTo(this) != m_model.visible(c)) {
        if (c == Ctl::picture1())
            showQrPanel(m_model.visible(c));
        else
            w->setVisible(m_model.visible(c));
    }
}

void Form2::showQrPanel(bool shown) {
    // The panel covers the columns: the keyboard goes to it, so that nothing typed lands in a field
    // under it and Esc closes it; it comes back to the field it came from.
    QWidget* panel = control(Ctl::picture1());
    QWidget* focus = QApplication::focusWidget();
    const bool panelHasFocus = focus && (focus == panel || panel->isAncestorOf(focus));
    if (shown) {
        // Remembered only when the focus lies inside this window and not already in the panel;
        // otherwise hiding the panel restores nothing.
        m_focusBeforeQr = focus && isAncestorOf(focus) && !panelHasFocus ? focus : nullptr;
        panel->show();
        panel->setFocus(Qt::OtherFocusReason);
    } else {
        // Restored before the panel goes, or the keyboard would move on to the next control.
        if (panelHasFocus && m_focusBeforeQr)
            m_focusBeforeQr->setFocus(Qt::OtherFocusReason);
        panel->hide();
    }
}

// Marks the control as being typed in, so showControl leaves its text alone, and passes each edit
// on at once.
void Form2::typed(Ctl c, const QString& text) {
    m_typed.insert(c);
    Q_EMIT edited(c, text);
}

// Commits only a control marked as typed, and clears the mark first. Enter commits once, and the
// focus leaving afterwards finds nothing left to commit.
void Form2::commit(Ctl c) {
    if (!m_typed.remove(c))
        return;
    QWidget* w = control(c);
    QString text;
    if (auto* combo = qobject_cast<InCombo*>(w))
        text = combo->text();
    else if (auto* f = qobject_cast<Text2C*>(w))
        text = f->text();
    else if (auto* edit = qobject_cast<QLineEdit*>(w))
        text = edit->text();
    Q_EMIT committed(c, text);
    // Whatever the model holds now shows, also when nobody answered the commit.
    showControl(c);
}

void Form2::focusMoved(QWidget* from, QWidget* to) {
    // Takes a copy, because commit removes entries from m_typed during the loop.
    const QList<Ctl> typed = m_typed.values();
    for (Ctl c : typed) {
        QWidget* w = control(c);
        // Inside means the widget or any of its children, so focus moving within one control does
        // not commit it.
        const auto inside = [w](QWidget* x) { return x && (x == w || w->isAncestorOf(x)); };
        if (inside(from) && !inside(to))
            commit(c);
    }
}

void Form2::connectInput() {
    for (auto it = m_controls.cbegin(); it != m_controls.cend(); ++it) {
        const Ctl c = it.key();
        QWidget* w = it->widget;
        // A choice from the list goes out as chosen(c, index), with no commit; typed text commits
        // on the combo's own signal, and a cancel emits cancelled.
        if (auto* combo = qobject_cast<InCombo*>(w)) {
            connect(combo, &InCombo::itemChosen, this, [this, c](int index) { Q_EMIT chosen(c, index); });
            connect(combo, &InCombo::textEdited, this, [this, c](const QString& text) { typed(c, text); });
            connect(combo, &InCombo::textCommitted, this, [this, c] { commit(c); });
            connect(combo, &InCombo::textCancelled, this, [this, c] { Q_EMIT cancelled(c); });
        } else if (auto* f = qobject_cast<Text2C*>(w)) {
            // The view writes the fields silently, so a Change comes from the operator.
            connect(f, &Text2C::Change, this, [this, c, f] { typed(c, f->text()); });
            // Key 13, carriage return, commits the field.
            connect(f, &Text2C::KeyPress, this, [this, c](int& key) {
                if (key == 13)
                    commit(c);
            });
        } else if (c == Ctl::txtNameAdres()) {
            // The cast holds because txt_name_adres is bound to a QLineEdit; the other line edits
            // get no input connections.
            auto* edit = static_cast<QLineEdit*>(w);
            connect(edit, &QLineEdit::textEdited, this, [this, c](const QString& text) { typed(c, text); });
            connect(edit, &QLineEdit::returnPressed, this, [this, c] { commit(c); });
        } else if (auto* btn = qobject_cast<QPushButton*>(w)) {
            // Command buttons emit their number; the settings and publish buttons are not bound
            // and were connected where they were built.
            if (c.kind == Ctl::Command) {
                connect(btn, &QPushButton::clicked, this, [this, n = c.index] { Q_EMIT commandClicked(n); });
            } else if (c == Ctl::butSam(1)) {
                connect(btn, &QPushButton::clicked, this, &Form2::butSam1Clicked);
            } else if (c == Ctl::butSam(2)) {
                connect(btn, &QPushButton::clicked, this, &Form2::butSam2Clicked);
            }
        }
    }
    // Typing is done when the keyboard leaves the control, wherever it goes.
    connect(qApp, &QApplication::focusChanged, this, &Form2::focusMoved);
}

// Not modal: open returns at once, and answer runs when the box finishes. It gets true only when
// Обнулить was clicked; Esc, Отмена or closing the box give false. The box deletes itself once
// closed.
void Form2::confirmReset(std::function<void(bool)> answer) {
    auto* box =
        new QMessageBox(QMessageBox::Question, appCaption(),
                        QStringLiteral("Обнулить счётчики контроллера?\nПеред обнулением счётчики будут "
                                       "опрошены, их значения останутся в статистике дня."),
                        QMessageBox::NoButton, this);
    box->setObjectName(QStringLiteral("confirmReset"));
    QPushButton* yes = box->addButton(QStringLiteral("Обнулить"), QMessageBox::AcceptRole);
    QPushButton* no = box->addButton(QStringLiteral("Отмена"), QMessageBox::RejectRole);
    box->setDefaultButton(no);
    box->setEscapeButton(no);
    box->setAttribute(Qt::WA_DeleteOnClose);
    connect(box, &QMessageBox::finished, this,
            [box, yes, answer = std::move(answer)] { answer(box->clickedButton() == yes); });
    box->open();
}

void Form2::showErrorMessage(const QString& title, const QString& message) {
    // The message separates its lines by CR LF; a description may hold "<", so plain text only.
    QString text = message;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // Modal: returns after the operator dismisses the box.
    QMessageBox box(QMessageBox::Critical, title, text, QMessageBox::Ok, this);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

void Form2::hideQrPanel() {
    m_model.setVisible(Ctl::picture1(), false);
}

// The unload hook, when one is set, runs before the close is accepted; the close is accepted every
// time.
void Form2::closeEvent(QCloseEvent* event) {
    if (m_queryUnload)
        m_queryUnload();
    event->accept();
}

// Returning true stops the event; all other events go on to QWidget's filter.
bool Form2::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (watched == m_lblName) {
        if (type == QEvent::MouseMove || type == QEvent::Enter) {
            // Both Enter and every mouse move over the link turn it blue.
            setForeground(m_lblName, kBlue);
            // Not on to the posts panel under it, which would take the colour back.
            event->accept();
            return true;
        } else if (type == QEvent::MouseButtonPress) {
            // The whole address, also when the caption shows it cut.
            QDesktopServices::openUrl(QUrl(QStringLiteral("http://") + m_fit->wholeText(m_lblName)));
            return true;
        }
    } else if (watched == m_stol1 && type == QEvent::MouseMove) {
        // A move over the white panel gives the link the window's text colour back, and the event
        // still goes on.
        setForeground(m_lblName, palette().color(QPalette::WindowText));
    } else if (watched == control(Ctl::picture1()) && type == QEvent::KeyPress &&
               static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        // Esc on the QR panel hides it through the model, like a press on the code itself.
        hideQrPanel();
        return true;
    } else if (watched == m_qrSource && type == QEvent::MouseButtonPress) {
        // A press on qr_source shows the panel and starts its timer; pressing again while it shows
        // starts the count anew.
        m_model.setVisible(Ctl::picture1(), true);
        m_qrTimer->start();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}
