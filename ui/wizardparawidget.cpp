/*
 * Builds and runs the parameter panel: six pages chosen by a row of page buttons, with Confirm to
 * save. The add* helpers record a Binding of control, FieldRef and Kind for most controls.
 * loadControls refills bound controls from the edited SystemParams, and each control's signal
 * writes back into the same field. updateVisibility, reached through DoChangePage, shows controls
 * by mode, factory_param and the simple/complete toggle. Saving, leaving, language change,
 * power-off and exit go through runSave into paramsave::accept; hiding ends the camera session.
 */
#include "wizardparawidget.h"

#include "access.h"
#include "colorbutton.h"
#include "display.h"
#include "edit.h"
#include "editbox.h"
#include "globals.h"
#include "keyboardhost.h"
#include "maintenanceactions.h"
#include "operatorprompt.h"
#include "paramscreen.h"
#include "platform.h"
#include "recordviewer.h"
#include "simplewidgets.h"
#include "systemparams.h"
#include "systemtime.h"
#include "timedialogs.h"

#include <QLabel>
#include <QPainter>
#include <QSignalBlocker>
#include <algorithm>

namespace {

// Text table ids of the screen.
enum : int {
    kMsgConfirm = 121,
    kMsgSystemParam = 215,
    kMsgLeftMold = 376,
    kMsgRightMold = 377,
    kMsgCustomIo = 473,
    kMsgOrdinal1 = 477,
    kMsgIoName = 498,
    kMsgRedetectN = 511,
    kMsgShutDown = 1239,
    kMsgCameraParam = 1255,
    kMsgNetworkParam = 1256,
    kMsgIoParam = 1257,
    kMsgAdvancedParam = 1258,
    kMsgOpRecord = 1259,
    kMsgDelay = 1260,
    kMsgUnitS = 1261,
    kMsgRedetectTimes = 1262,
    kMsgSameFilter = 1263,
    kMsgFunctions = 1264,
    kMsgCameraHeading = 1265,
    kMsgCameraN = 1266,
    kMsgUnitMs = 1267,
    kMsgNetworkHeading = 1268,
    kMsgIoHeading = 1269,
    kMsgGroupHeading = 1270,
    kMsgPasswordHeading = 1271,
    kMsgNewPassword = 1272,
    kMsgConfirmPassword = 1273,
    kMsgProdDelay = 1274,
    kMsgMoldDelay = 1275,
    kMsgDelay1 = 1276,
    kMsgSeconds = 1284,
    kMsgRemold = 1285,
    kMsgResetCount = 1288,
    kMsgEnableFirst = 1294,
    kMsgEnableFirstMulti = 1295,
    kMsgCountCleared = 1298,
    kMsgAskLanguage = 1299,
    kMsgLanguageRecord = 1300,
    kMsgAskPowerOff = 1301,
    kMsgPowerOffRecord = 1302,
    kMsgAskRestart = 1303,
    kMsgSimple = 1304,
    kMsgComplete = 1305,
    kMsgSwitchCamera = 1306,
    kMsgRestore = 1307,
    kMsgAutoExpose = 1308,
    kMsgReorder = 1311,
    kMsgAskDefaults = 1336,
    kMsgBreak = 1363,
    kMsgClose = 1364,
    kMsgOutput1 = 1365,
    kMsgOutputN = 1369,
    kMsgAllMolds = 1389,
    kMsgPasswordEmpty = 1432,
    kMsgPasswordMismatch = 1433,
    kMsgPasswordChanged = 1434,
    kMsgAskExit = 1435,
    kMsgExitRecord = 1436,
    kMsgClickOkToExit = 1437,
    kMsgModifyTime = 401,
    kMsgAskModifyTime = 1606,
};

// Picks the first value on the large layout and the second on the small one.
int pagePixel(int large, int small) {
    return largeLayout() ? large : small;
}

// Keyboard flags of a box placed on a page of the panel (one container more).
constexpr int kBoxFlags = 17;

}  // namespace

// Creates pages and page buttons before any builder runs, because the builders place their
// controls on m_pages.
WizardParaWidget::WizardParaWidget(Hooks hooks, KeyboardHost& keys, QWidget* parent)
    : QWidget(parent), m_hooks(std::move(hooks)), m_keys(keys) {
    setAttribute(Qt::WA_StyledBackground, false);
    // Auto exposure is started by SlotAutoExposeTime and read back once, 2000 ms later, by
    // SlotAutoExposeTimeTimeout.
    m_autoExposeTimer.setSingleShot(true);
    m_autoExposeTimer.setInterval(2000);
    connect(&m_autoExposeTimer, &QTimer::timeout, this,
            &WizardParaWidget::SlotAutoExposeTimeTimeout);

    static constexpr int kPageCaptions[6] = {kMsgSystemParam, kMsgCameraParam,   kMsgNetworkParam,
                                             kMsgIoParam,     kMsgAdvancedParam, kMsgOpRecord};
    // Page i and button i are created together; page i must be the page the builders reach through
    // the matching paramscreen index.
    for (int i = 0; i < 6; ++i) {
        auto* page = new QWidget(this);
        page->setObjectName(QStringLiteral("page%1").arg(i));
        m_pages[std::size_t(i)] = page;
        auto* b = new ColorButton(tx(kPageCaptions[i]), this);
        b->setObjectName(QStringLiteral("pageButton%1").arg(i));
        m_pageButtons[std::size_t(i)] = b;
    }
    m_confirm = new ColorButton(tx(kMsgConfirm), this);
    m_confirm->setObjectName(QStringLiteral("confirm"));
    WizardParaWidget* self = this;
    connect(m_pageButtons[0], &QPushButton::clicked, this, [self] { self->SlotToCommon(); });
    connect(m_pageButtons[1], &QPushButton::clicked, this, [self] { self->SlotToCamera(); });
    connect(m_pageButtons[2], &QPushButton::clicked, this, [self] { self->SlotToNetwork(); });
    connect(m_pageButtons[3], &QPushButton::clicked, this, [self] { self->SlotToIO(); });
    connect(m_pageButtons[4], &QPushButton::clicked, this, [self] { self->SlotToAdvance(); });
    connect(m_pageButtons[5], &QPushButton::clicked, this, [self] { self->SlotToRecord(); });
    // Confirm goes through accept, which keeps the panel open when saving fails.
    connect(m_confirm, &QPushButton::clicked, this, [self] { self->accept(); });

    buildCommonPage();
    buildCameraPage();
    // The network page gets its content only from this hook; without it the page stays empty.
    if (m_hooks.buildNetworkPage)
        m_hooks.buildNetworkPage(m_pages[paramscreen::kNetwork]);
    buildIoPage();
    // both dialogs are windows of their own, kept for the life of the panel
    m_timeDialog = std::make_unique<ModifyTimeWidget>();
    m_calibrationDialog = std::make_unique<ChooseCaliNumWidget>();
    buildAdvancedPage();
    buildRecordPage();
    // Hidden until its parent shows it; showEvent then loads the controls.
    hide();
}

WizardParaWidget::~WizardParaWidget() = default;

int WizardParaWidget::cameraCount() const {
    // Without the hook the count is 0, so SlotChangeCamera does nothing.
    return m_hooks.cameraCount ? m_hooks.cameraCount() : 0;
}

// ---- building -------------------------------------------------------------

EditBox* WizardParaWidget::addBox(QWidget* page, const char* name, int title, int lo, int hi,
                                  FieldRef field, int kind, int scale, int unit) {
    // Title and unit 0 mean none. The edited record pointer is captured here, so m_hooks.edit must
    // already be set when the panel is built. valueChanged writes the box's value straight into
    // that record.
    auto* box = new EditBox(m_keys, lo, hi, page, title ? tx(title) : QString(),
                            unit ? tx(unit) : QString(), kind, scale, kBoxFlags);
    box->setObjectName(QLatin1String(name));
    m_bindings.push_back({box, field, Kind::Box});
    SystemParams* edit = m_hooks.edit;
    connect(box, &EditBox::valueChanged, this, [edit, field](int v) { field(*edit) = v; });
    return box;
}

CheckBox* WizardParaWidget::addCheck(QWidget* page, const char* name, int caption, FieldRef field,
                                     Kind kind) {
    // With a null field the check is left unbound, for callers that wire it themselves.
    auto* check = new CheckBox(caption ? tx(caption) : QString(), page);
    check->setObjectName(QLatin1String(name));
    if (field) {
        m_bindings.push_back({check, field, kind});
        SystemParams* edit = m_hooks.edit;
        connect(check, &QCheckBox::toggled, this, [edit, field, kind](bool on) {
            // Correction stores 0 when checked and -1 when not; loadControls checks it for any
            // value but -1. Other checks store 1 or 0 and show any non-zero value as checked.
            field(*edit) = kind == Kind::Correction ? (on ? 0 : -1) : (on ? 1 : 0);
        });
    }
    return check;
}

ComboBox* WizardParaWidget::addCombo(QWidget* page, const char* name, std::vector<int> items,
                                     FieldRef field) {
    auto* combo = new ComboBox(page);
    combo->setObjectName(QLatin1String(name));
    combo->setStyleSheet(ComboBox::itemStyle(pagePixel(40, 28)));
    combo->setFont(pixelFont(kTextFont, pagePixel(20, 13)));
    for (int id : items)
        combo->addItem(tx(id));
    if (field) {
        m_bindings.push_back({combo, field, Kind::Combo});
        SystemParams* edit = m_hooks.edit;
        connect(combo, &QComboBox::currentIndexChanged, this, [edit, field](int i) {
            // clear emits index -1, which must not reach the record.
            if (i >= 0)
                field(*edit) = i;
        });
    }
    return combo;
}

ColorButton* WizardParaWidget::addButton(QWidget* page, int caption) {
    auto* b = new ColorButton(tx(caption), page);
    // All page buttons share one size: 190 by 56 large, 120 by 36 small.
    b->setFixedSize(pagePixel(190, 120), pagePixel(56, 36));
    return b;
}

QLabel* WizardParaWidget::addHeading(QWidget* page, const QString& text, int pixelSize) {
    auto* l = new QLabel(text, page);
    l->setFont(pixelFont(kTextFont, pixelSize));
    l->setStyleSheet(QStringLiteral("color:#00E5EE;"));
    // Sized to the text, since callers only move headings.
    l->adjustSize();
    return l;
}

// Check boxes of a column share one caption size: the largest at which every
// caption fits its cell.
void WizardParaWidget::fitChecks(const std::vector<CheckBox*>& checks, QSize cell) {
    // each caption at the largest size that fits, the longest drawn smaller
    const int size = pagePixel(20, 13);
    // The cell width minus the indicator's room (44 or 30 px) is left for the caption.
    const QSize room(cell.width() - pagePixel(44, 30), cell.height());
    for (CheckBox* c : checks) {
        // Fitted size lies between 8 px and the wanted size.
        int fitted = fittingPixelSize(kTextFont, size, c->text(), room, 8);
        // a caption squeezed far below the others goes on two lines when that reads larger
        if (fitted < size * 3 / 4 && !c->text().contains(u'\n')) {
            const QString text = c->text();
            const qsizetype mid = text.size() / 2;
            qsizetype cut = -1;
            // Searches outward from the middle for the nearest space, right side first. Example:
            // "ab cd ef" has mid 4; d 1 finds the space at 5, giving "ab cd" over "ef".
            for (qsizetype d = 0; d < mid && cut < 0; ++d) {
                if (text.at(mid + d) == u' ')
                    cut = mid + d;
                else if (text.at(mid - d) == u' ')
                    cut = mid - d;
            }
            // A space at index 0, or none, gives a hard split in the middle instead.
            const QString twoLines = cut > 0 ? text.left(cut) + u'\n' + text.mid(cut + 1)
                                             : text.left(mid) + u'\n' + text.mid(mid);
            const int wrapped = fittingPixelSize(kTextFont, size, twoLines, room, 8);
            // The two-line text is kept only when it is drawn strictly larger.
            if (wrapped > fitted) {
                c->setText(twoLines);
                fitted = wrapped;
            }
        }
        c->setFont(pixelFont(kTextFont, fitted));
        // Every check gets the full cell, whatever its font.
        c->setFixedSize(cell);
    }
}

// A captureless lambda returning a reference to the named field. It converts to FieldRef, so one
// binding can read and write that member of whichever record it is handed.
#define REF(expr) [](SystemParams& p) -> int& { return p.expr; }

void WizardParaWidget::buildCommonPage() {
    QWidget* page = m_pages[paramscreen::kCommon];
    const bool large = largeLayout();
    const int rowH = large ? 53 : 35;
    const int left = large ? 30 : 15;
    const int top = large ? 155 : 98;

    auto* delayHead =
        addHeading(page, tx(kMsgDelay) + QLatin1Char(' ') + tx(kMsgUnitS), pagePixel(24, 15));
    delayHead->move(left, top - pagePixel(40, 26));
    // Delay i takes title kMsgDelay1 + i, so this order must stay delay 1 to delay 8.
    const FieldRef delays[8] = {REF(finished_product_detect), REF(cavity_detect),
                                REF(neutron_detect),          REF(fourth_detect),
                                REF(detect_delay_5),          REF(detect_delay_6),
                                REF(detect_delay_7),          REF(detect_delay_8)};
    for (int i = 0; i < 8; ++i) {
        const QByteArray name = "delay" + QByteArray::number(i + 1);
        m_delays[std::size_t(i)] =
            addBox(page, name.constData(), kMsgDelay1 + i, 0, 10000, delays[i], 2, 10, kMsgSeconds);
        m_delays[std::size_t(i)]->move(left, top + rowH * i);
    }
    m_redetect =
        addBox(page, "front_auto_check_time", kMsgRemold, 0, 10, REF(front_auto_check_time));
    m_filterSize = addBox(page, "minimum_size", 1286, 1, 10, REF(minimum_size));
    m_alarmArea = addBox(page, "minimum_area", 1287, 0, 1000, REF(minimum_area));
    // places outside mode 4: below the two delays, with the headings between
    m_builtRows = {QPoint(left, top + rowH * 2 + pagePixel(50, 30)),
                   QPoint(left, top + rowH * 3 + pagePixel(100, 60)),
                   QPoint(left, top + rowH * 4 + pagePixel(100, 60))};
    // Created unplaced; relayoutCommon finds them by object name and moves them with their boxes.
    auto* redetectHead = addHeading(page, tx(kMsgRedetectTimes), pagePixel(24, 15));
    redetectHead->setObjectName(QStringLiteral("redetectHeading"));
    auto* filterHead = addHeading(page, tx(kMsgSameFilter), pagePixel(24, 15));
    filterHead->setObjectName(QStringLiteral("filterHeading"));

    // right column: actions and switches
    const int rightX = large ? 905 : 340;
    auto* funcHead = addHeading(page, tx(kMsgFunctions), pagePixel(24, 15));
    funcHead->move(rightX, top - pagePixel(40, 26));
    auto* reset = addButton(page, kMsgResetCount);
    reset->setObjectName(QStringLiteral("resetCount"));
    reset->move(rightX, top);
    auto* shut = addButton(page, kMsgShutDown);
    shut->setObjectName(QStringLiteral("shutDown"));
    shut->move(rightX + pagePixel(180, 124), top);
    reset->setFixedWidth(pagePixel(170, 118));
    shut->setFixedWidth(pagePixel(170, 118));
    // Left unbound: its index is the global language, set in loadControls.
    m_language = addCombo(page, "language", {1289, 1290, 1291}, nullptr);
    m_language->setFixedSize(pagePixel(170, 118), pagePixel(50, 32));
    m_language->move(rightX, top + pagePixel(66, 44));
    std::vector<CheckBox*> checks = {
        addCheck(page, "is_psw_used", 1292, REF(is_psw_used)),
        addCheck(page, "semi_auto", 1293, REF(semi_auto)),
        m_firstDetect =
            addCheck(page, "enable_first_detect", kMsgEnableFirst, REF(enable_first_detect)),
        addCheck(page, "enabe_two_test", 1296, REF(enabe_two_test)),
        addCheck(page, "enable_correct", 1297, REF(enable_correct), Kind::Correction),
    };
    const QSize cell(large ? 360 : 330, large ? 44 : 32);
    fitChecks(checks, cell);
    for (std::size_t i = 0; i < checks.size(); ++i)
        checks[i]->move(rightX, top + pagePixel(140, 90) + int(i) * (cell.height() + 6));

    WizardParaWidget* self = this;
    connect(reset, &QPushButton::clicked, this, [self] { self->ResetTotal(); });
    connect(shut, &QPushButton::clicked, this, [self] { self->SlotShutDown(); });
    // activated fires only on user choices, so loadControls setting the index never asks about a
    // language change.
    connect(m_language, &QComboBox::activated, this, [self](int i) { self->SlotChangeLan(i); });
}

void WizardParaWidget::relayoutCommon() {
    // Reads the edited record, so the layout follows unsaved mode changes.
    const SystemParams& p = *m_hooks.edit;
    const bool multi = p.system_mode == kModeMultiDetect;
    const int n = paramscreen::delayBoxesShown(p);
    for (int i = 0; i < 8; ++i) {
        EditBox* box = m_delays[std::size_t(i)];
        box->setVisible(i < n);
        // Only the first two titles change with the mode.
        if (i < 2)
            box->setText(tx(multi ? kMsgDelay1 + i : (i == 0 ? kMsgProdDelay : kMsgMoldDelay)));
    }
    // Names the last shown delay: with three delays it uses ordinal kMsgOrdinal1 + 2.
    m_redetect->setText(multi ? tx(kMsgRedetectN).arg(tx(kMsgOrdinal1 + n - 1)) : tx(kMsgRemold));
    m_firstDetect->setText(tx(multi ? kMsgEnableFirstMulti : kMsgEnableFirst));
    // Outside multi-detect mode the rows stored at build time are used.
    QPoint rows[3] = {m_builtRows[0], m_builtRows[1], m_builtRows[2]};
    if (multi) {
        // In multi-detect mode only the y of each row changes; x stays as built.
        const auto r = paramscreen::multiModeRows(n, largeLayout());
        rows[0].setY(r.redetect);
        rows[1].setY(r.filterSize);
        rows[2].setY(r.alarmArea);
    }
    m_redetect->move(rows[0]);
    m_filterSize->move(rows[1]);
    m_alarmArea->move(rows[2]);
    const int headGap = pagePixel(34, 22);
    // Found by the object name set in buildCommonPage; a renamed heading is no longer moved.
    if (auto* h = m_pages[0]->findChild<QLabel*>(QStringLiteral("redetectHeading"))) {
        h->move(rows[0].x(), rows[0].y() - headGap);
        h->setVisible(!multi);  // the re-detect box follows the last delay directly
    }
    // Detail display hides the filter size and alarm area boxes together with their heading.
    const bool detail = p.enable_display_detail != 0;
    m_filterSize->setVisible(!detail);
    m_alarmArea->setVisible(!detail);
    if (auto* h = m_pages[0]->findChild<QLabel*>(QStringLiteral("filterHeading"))) {
        h->move(rows[1].x(), rows[1].y() - headGap);
        h->setVisible(!detail);
    }
}

void WizardParaWidget::buildCameraPage() {
    QWidget* page = m_pages[paramscreen::kCamera];
    const bool large = largeLayout();
    const int left = large ? 30 : 15;
    const int top = large ? 110 : 70;
    const int rowH = large ? 53 : 35;
    WizardParaWidget* self = this;

    m_cameraHeading = addHeading(page, QString(), pagePixel(24, 15));
    m_cameraHeading->move(left, top - pagePixel(36, 24));
    m_showMode = addButton(page, kMsgSimple);
    m_showMode->setObjectName(QStringLiteral("showMode"));
    auto* next = addButton(page, kMsgSwitchCamera);
    next->setObjectName(QStringLiteral("switchCamera"));
    auto* restore = addButton(page, kMsgRestore);
    restore->setObjectName(QStringLiteral("restoreDefaults"));
    auto* autoExp = addButton(page, kMsgAutoExpose);
    autoExp->setObjectName(QStringLiteral("autoExpose"));
    m_reorder = addButton(page, kMsgReorder);
    m_reorder->setObjectName(QStringLiteral("reorder"));
    const int step = pagePixel(200, 128);
    // Five buttons in one row, 200 px apart on the large layout.
    ColorButton* row[5] = {m_showMode, next, restore, autoExp, m_reorder};
    for (int i = 0; i < 5; ++i)
        row[i]->move(left + step * i, top);
    connect(m_showMode, &QPushButton::clicked, this, [self] { self->SlotChangeShowMode(); });
    connect(next, &QPushButton::clicked, this, [self] { self->SlotChangeCamera(); });
    connect(restore, &QPushButton::clicked, this, [self] { self->SlotRestoreDefaultSettings(); });
    connect(autoExp, &QPushButton::clicked, this, [self] { self->SlotAutoExposeTime(); });
    connect(m_reorder, &QPushButton::clicked, this, [self] { self->SlotTuneCamera(); });

    int* cam = &m_camera;
    // Captures m_camera's address and reads the index at each access. One control thus serves
    // every camera, and after m_camera changes loadControls must run to show the new camera's
    // values.
    auto camRef = [cam](std::array<int, 8> SystemParams::*arr) -> FieldRef {
        return [cam, arr](SystemParams& p) -> int& { return (p.*arr)[std::size_t(*cam)]; };
    };
    struct CamBox {
        const char* name;
        int title;
        int lo, hi;
        std::array<int, 8> SystemParams::*arr;
    };
    // The first two boxes stay visible; boxes from index 2 on are factory-only.
    const CamBox boxes[5] = {{"expose_time", 1309, 1, 100, &SystemParams::expose_time},
                             {"adjust_plus", 1310, 0, 64, &SystemParams::adjust_plus},
                             {"sharp", 1312, 0, 100, &SystemParams::sharp},
                             {"contrast", 1313, 1, 200, &SystemParams::contrast},
                             {"gamma", 1314, 0, 250, &SystemParams::gamma}};
    const int boxTop = top + pagePixel(80, 50);
    for (int i = 0; i < 5; ++i) {
        EditBox* b = addBox(page, boxes[i].name, boxes[i].title, boxes[i].lo, boxes[i].hi,
                            camRef(boxes[i].arr));
        b->move(left, boxTop + rowH * i);
        // Every value change goes to the current camera at once, before any save; endCameraSession
        // puts back unsaved ones.
        connect(b, &EditBox::valueChanged, this, [self] { self->cameraValueChanged(); });
        if (i >= 2)
            m_factoryCamera.push_back(b);
    }
    EditBox* speed = addBox(page, "capture_speed", 1315, 0, 32, REF(capture_speed));
    speed->move(left, boxTop + rowH * 5);
    connect(speed, &EditBox::valueChanged, this, [self] { self->cameraValueChanged(); });
    // Capture speed is factory-only like the later camera boxes.
    m_factoryCamera.push_back(speed);

    struct Switch {
        const char* name;
        int caption;
        FieldRef field;
    };
    // Indices 2, 16 and 17 are taken below for auto shading and the mirrors, so reordering must
    // keep them.
    const std::vector<Switch> switches = {
        {"enable_color_camera", 1317, REF(enable_color_camera)},
        {"enable_gray_channel", 1318, REF(enable_gray_channel)},
        {"auto_shading", 1319, nullptr},
        {"prohibit_optimize", 1320, REF(prohibit_optimize)},
        {"enable_defect_detect", 1321, REF(enable_defect_detect)},
        {"enable_spot_detect", 1322, REF(enable_spot_detect)},
        {"enable_ignore_area", 1323, REF(enable_ignore_area)},
        {"enable_manual_edit", 1324, REF(enable_manual_edit)},
        {"enable_display_detail", 1325, REF(enable_display_detail)},
        {"enable_white_area", 1326, REF(enable_white_area)},
        {"enable_black_area", 1327, REF(enable_black_area)},
        {"enable_white_number", 1328, REF(enable_white_number)},
        {"enable_similarity", 1329, REF(enable_similarity)},
        {"dist_measure", 1330, REF(dist_measure)},
        {"external_trigger", 1332, REF(external_trigger)},
        {"timed_capture", 1333, REF(timed_capture)},
        {"v_mirror", 1334, nullptr},
        {"h_mirror", 1335, nullptr},
    };
    std::vector<CheckBox*> checks;
    for (const Switch& s : switches)
        checks.push_back(addCheck(page, s.name, s.caption, s.field));
    CheckBox* shading = checks[2];
    // Bound by hand, so loading still fills it while SetAutoWDR does the write and applies it.
    m_bindings.push_back({shading, REF(auto_shading), Kind::Check});
    connect(shading, &QCheckBox::stateChanged, this, [self](int st) { self->SetAutoWDR(st); });
    m_vMirror = checks[16];
    m_hMirror = checks[17];
    m_bindings.push_back({m_vMirror, camRef(&SystemParams::v_mirror), Kind::Check});
    // The mirrors are per camera, through camRef like the boxes.
    m_bindings.push_back({m_hMirror, camRef(&SystemParams::h_mirror), Kind::Check});
    // clicked fires only for user presses, so loading never re-applies a mirror.
    connect(m_vMirror, &QCheckBox::clicked, this, [self] { self->SetVMirror(); });
    connect(m_hMirror, &QCheckBox::clicked, this, [self] { self->SetHMirror(); });

    // three columns below the boxes
    const QSize cell(pagePixel(405, 330), pagePixel(40, 28));
    fitChecks(checks, cell);
    // Three columns start below the six box rows.
    const int checksY = boxTop + rowH * 6 + 6;
    for (std::size_t i = 0; i < checks.size(); ++i) {
        checks[i]->move(left + int(i % 3) * (cell.width() + 4),
                        checksY + int(i / 3) * (cell.height() + 2));
        // Every switch on this page is factory-only.
        m_factoryCamera.push_back(checks[i]);
    }
}

void WizardParaWidget::buildIoPage() {
    QWidget* page = m_pages[paramscreen::kIo];
    const bool large = largeLayout();
    const int left = large ? 30 : 15;
    const int top = large ? 110 : 70;
    const int rowH = large ? 53 : 35;
    auto* head = addHeading(page, tx(kMsgIoHeading), pagePixel(24, 15));
    head->move(left, top - pagePixel(36, 24));

    int y = top;
    // Places each widget one row below the previous and advances y.
    auto place = [&](QWidget* w) {
        w->move(left, y);
        y += rowH;
    };
    place(addBox(page, "input_timeout_len", 1355, 0, 10000, REF(input_timeout_len), 2, 1,
                 kMsgSeconds));
    place(addBox(page, "pre_cut_time", 1358, 0, 100, REF(pre_cut_time), 2, 10, kMsgSeconds));
    place(addBox(page, "thimble_pulse", 1359, 0, 1000, REF(thimble_pulse), 2, 10, kMsgSeconds));
    place(addBox(page, "mold_pulse", 1360, 0, 1000, REF(mold_pulse), 2, 10, kMsgSeconds));
    place(
        addBox(page, "shake_erase_time", 1361, 0, 100, REF(shake_erase_time), 2, 10, kMsgSeconds));
    place(addBox(page, "skip_count", 1362, 0, 100, REF(skip_count)));

    // lists: caption and combo side by side
    const QSize labelSize(pagePixel(220, 150), pagePixel(44, 28));
    const QSize comboSize(pagePixel(140, 100), pagePixel(44, 28));
    // The label word-wraps at a size fitted to its cell; it is returned so the caller can change
    // its text.
    auto labelled = [&](ComboBox* combo, int caption, int x, int yy) {
        auto* l = new QLabel(tx(caption), page);
        l->setStyleSheet(QStringLiteral("color:yellow;"));
        l->setFixedSize(labelSize);
        l->setFont(pixelFont(kTextFont, fittingPixelSize(kTextFont, pagePixel(20, 13), l->text(),
                                                         labelSize, 8, true)));
        l->setWordWrap(true);
        l->move(x, yy);
        combo->setFixedSize(comboSize);
        combo->move(x + labelSize.width() + 6, yy);
        return l;
    };
    const int listX = large ? 900 : 330;
    const int listStep = pagePixel(50, 32);
    labelled(addCombo(page, "enable_output_thimble_pulse", {304, 301, 302, 303},
                      REF(enable_output_thimble_pulse)),
             1356, listX, top);
    labelled(addCombo(page, "enable_mold_backup", {304, 305, 306, 307}, REF(enable_mold_backup)),
             1357, listX, top + listStep);

    // factory: polarity lists, switches, mode
    for (int k = 0; k < 9; ++k) {
        const QByteArray name = "output_polarity" + QByteArray::number(k);
        auto* combo =
            addCombo(page, name.constData(), {kMsgBreak, kMsgClose},
                     [k](SystemParams& p) -> int& { return p.output_polarity[std::size_t(k)]; });
        // Outputs 1 to 4 have their own captions; from the fifth on one caption takes the number:
        // k 6 shows 7.
        const int caption = k < 4 ? kMsgOutput1 + k : kMsgOutputN;
        const int col = k % 3, row = k / 3;
        QLabel* l =
            labelled(combo, caption, left + col * pagePixel(410, 330), y + row * pagePixel(46, 31));
        if (k >= 4)
            l->setText(tx(kMsgOutputN).arg(k + 1));
        m_polarity[std::size_t(k)] = combo;
        m_polarityLabels[std::size_t(k)] = l;
        m_factoryIo.push_back(combo);
    }
    // Moves past the three grid rows plus 4 px.
    y += 3 * pagePixel(46, 31) + 4;

    struct Switch {
        const char* name;
        int caption;
        FieldRef field;
    };
    const std::vector<Switch> switches = {
        {"cut_clamp_on_alarm", 1370, REF(cut_clamp_on_alarm)},
        {"cut_thimble_on_alarm", 1371, REF(cut_thimble_on_alarm)},
        {"mold_cutoff", 1372, REF(mold_cutoff)},
        {"enable_stop_mold", 1373, REF(enable_stop_mold)},
        {"stop_thimble_on_stop", 1374, REF(stop_thimble_on_stop)},
        {"enable_cutoff_ontime", 1375, REF(enable_cutoff_ontime)},
        {"enable_stop_not_alarm", 1376, REF(enable_stop_not_alarm)},
        {"mold_ng_pulse", 1377, REF(mold_ng_pulse)},
        {"is_cut_ontime", 1378, REF(is_cut_ontime)},
        {"is_cut_ontime_thimble", 1379, REF(is_cut_ontime_thimble)},
        {"enable_disarm_before_open", 1380, REF(enable_disarm_before_open)},
        {"enable_trigger_safety", 1381, REF(enable_trigger_safety)},
        {"prod_ok_ng_pulse", 1382, REF(prod_ok_ng_pulse)},
        {"mold_ok_ng_pulse", 1383, REF(mold_ok_ng_pulse)},
    };
    std::vector<CheckBox*> checks;
    for (const Switch& s : switches)
        checks.push_back(addCheck(page, s.name, s.caption, s.field));
    const QSize cell(pagePixel(405, 330), pagePixel(38, 28));
    fitChecks(checks, cell);
    for (std::size_t i = 0; i < checks.size(); ++i) {
        // Unlike the camera page, these columns have no gap between cells.
        checks[i]->move(left + int(i % 3) * cell.width(), y + int(i / 3) * (cell.height() + 2));
        m_factoryIo.push_back(checks[i]);
    }

    // the mode, its mould side or its IO screens, beside the boxes
    y = top + 2 * listStep + pagePixel(16, 10);
    m_mode = addCombo(page, "system_mode", {1384, 1385, 1386, 1387, 1388}, REF(system_mode));
    m_mode->setFixedSize(labelSize.width() + 6 + comboSize.width(), comboSize.height());
    m_mode->move(listX, y);
    y += listStep;
    const int left2 = listX;
    m_factoryIo.push_back(m_mode);
    // Mold side and the IO screen buttons share one place. updateVisibility shows mold side only
    // in the two-mould modes and the IO buttons only in multi-detect mode, so they never show
    // together.
    m_moldSide =
        addCombo(page, "mold_side", {kMsgLeftMold, kMsgRightMold, kMsgAllMolds}, REF(mold_side));
    m_moldSide->setFixedSize(comboSize);
    m_moldSide->move(left2, y);
    m_customIo = addButton(page, kMsgCustomIo);
    m_customIo->setObjectName(QStringLiteral("customIo"));
    m_customIo->move(left2, y);
    m_ioNames = addButton(page, kMsgIoName);
    m_ioNames->setObjectName(QStringLiteral("ioNames"));
    m_ioNames->move(m_customIo->x() + m_customIo->width() + 10, y);
    WizardParaWidget* self = this;
    // addCombo's connection was made first, so system_mode is written before SlotChangeSysFun
    // relayouts.
    connect(m_mode, &QComboBox::currentIndexChanged, this,
            [self](int i) { self->SlotChangeSysFun(i); });
    connect(m_customIo, &QPushButton::clicked, this, [self] {
        if (self->m_hooks.openIoScreen)
            self->m_hooks.openIoScreen(0);
    });
    connect(m_ioNames, &QPushButton::clicked, this, [self] {
        if (self->m_hooks.openIoScreen)
            self->m_hooks.openIoScreen(1);
    });
}

void WizardParaWidget::buildAdvancedPage() {
    QWidget* page = m_pages[paramscreen::kAdvanced];
    const bool large = largeLayout();
    const int left = large ? 30 : 15;
    const int top = large ? 90 : 60;
    const int rowH = large ? 50 : 32;
    int y = top;
    auto place = [&](EditBox* b) {
        b->move(left, y);
        y += rowH;
        return b;
    };
    // Shown only on the large layout; on the small one its row is given back.
    m_offset = place(addBox(page, "location_adge", 1390, 1, 8000, REF(location_adge)));
    m_offset->setVisible(large);
    if (!large)
        y -= rowH;
    place(addBox(page, "max_mold_num", 1391, 1, 100, REF(max_mold_num)));
    place(addBox(page, "ng_max_num", 1392, 0, 500, REF(ng_max_num)));
    place(addBox(page, "ok_record_max_num", 1393, 0, 500, REF(ok_record_max_num)));
    EditBox* screenOff = place(
        addBox(page, "location_level", 1394, 30, 9999, REF(location_level), 0, 1, kMsgSeconds));
    // Allows 0 below the lower bound 30.
    screenOff->setAllowZero(true);  // 0: the screen never goes dark
    place(addBox(page, "difference_multiplier", 1395, 0, 4, REF(difference_multiplier)));
    place(addBox(page, "auto_cancel_timelen", 1396, 0, 1000, REF(auto_cancel_timelen), 0, 1,
                 kMsgSeconds));
    place(addBox(page, "min_spot", 1397, 1, 20, REF(min_spot)));
    place(addBox(page, "angle", 1398, 0, 180, REF(angle)));

    struct Switch {
        const char* name;
        int caption;
        FieldRef field;
    };
    const std::vector<Switch> switches = {
        {"factory_param", 1399, REF(factory_param)},
        {"snap_shot", 1400, REF(snap_shot)},
        {"auto_generate_area", 1401, REF(auto_generate_area)},
        {"enable_pass_protect", 1402, REF(enable_pass_protect)},
        {"template_pass_protect", 1403, REF(template_pass_protect)},
        {"ignore_pass_protect", 1404, REF(ignore_pass_protect)},
        {"stop_pass_protect", 1405, REF(stop_pass_protect)},
        {"enable_statistics", 1406, REF(enable_statistics)},
        {"save_all_as_test", 1407, nullptr},
        {"ng_image", 1408, REF(ng_image)},
        {"template_auto_update", 1409, REF(template_auto_update)},
        {"realtime_roi", 1410, REF(realtime_roi)},
        {"show_mold_no", 1411, REF(show_mold_no)},
        {"use_log", 1412, REF(use_log)},
        {"enable_skip", 1413, REF(enable_skip)},
        {"separate_signal", 1414, REF(separate_signal)},
        {"camera_lost_tips", 1415, REF(camera_lost_tips)},
        {"io_lost_tips", 1416, REF(io_lost_tips)},
        {"image_adjust", 1417, REF(image_adjust)},
        {"show_mode_button", 1418, REF(show_mode_button)},
        {"live_on_trigger_alarm", 1419, REF(live_on_trigger_alarm)},
    };
    std::vector<CheckBox*> checks;
    for (const Switch& s : switches)
        checks.push_back(addCheck(page, s.name, s.caption, s.field));
    // Left unbound: loadControls unchecks it each time, and toggles go straight to the hook.
    m_saveAllAsTest = checks[8];
    WizardParaWidget* self = this;
    connect(m_saveAllAsTest, &QCheckBox::toggled, this, [self](bool on) {
        if (self->m_hooks.saveAllAsTest)
            self->m_hooks.saveAllAsTest(on);
    });
    // large: three columns beside the parameter groups
    const int cols = 3;
    const QSize cell(pagePixel(283, 330), pagePixel(32, 26));
    fitChecks(checks, cell);
    for (std::size_t i = 0; i < checks.size(); ++i)
        checks[i]->move(left + int(i % cols) * (cell.width() + 4),
                        y + 4 + int(i / cols) * (cell.height() + 2));
    // When the count leaves one check alone on the last row, it is refitted across all three
    // cells.
    if (checks.size() % std::size_t(cols) == 1)  // alone on its row: the whole width
        fitChecks({checks.back()}, QSize(cols * (cell.width() + 4) - 4, cell.height()));

    // buttons beside the boxes
    struct Action {
        int caption;
        const char* name;
        std::function<void()> run;
    };
    MaintenanceActions* maint = m_hooks.maintenance;
    auto ifMaint = [maint](std::function<void()> f) {
        // Without maintenance the action gets an empty function, and its button is disabled below.
        return maint ? std::move(f) : std::function<void()>();
    };
    const std::vector<Action> actions = {
        {1421, "restoreFactory", ifMaint([self] { self->SlotRestoreFactorySet(); })},
        {1422, "editCavity", [self] { self->SlotShowEditcavityWidget(); }},
        {1423, "readConfiguration", [self] { self->SlotShowHardwareConfigurationWidget(); }},
        {1424, "changePassword", [self] { self->ChangePwd(); }},
        {1428, "updateProgram", ifMaint([self] { self->SlotUpdateApp(); })},
        {1429, "exportData", ifMaint([self] { self->SlotExportData(); })},
        {1430, "exit", [self] { self->SlotExit(); }},
        {kMsgModifyTime, "modifyTime", [self] { self->SlotModifyTime(); }},
        {1431, "calibrate", [self] { self->SlotCalibration(); }},
        {1259, "opRecord", [self] { self->SlotToRecord(); }},
    };
    const int bx = large ? 893 : 330;
    const int bstep = pagePixel(192, 128);
    for (std::size_t i = 0; i < actions.size(); ++i) {
        ColorButton* b = addButton(page, actions[i].caption);
        b->setObjectName(QLatin1String(actions[i].name));
        // Two columns, rows 62 px apart large and 40 small.
        b->move(bx + int(i % 2) * bstep, top + int(i / 2) * pagePixel(62, 40));
        if (actions[i].run)
            connect(b, &QPushButton::clicked, this, actions[i].run);
        else
            b->setEnabled(false);  // maintenance actions join here
    }
    // password fields
    // below the buttons (large) or beside them (small)
    const int py = large ? top + 5 * 62 + 10 : top;
    // On the large layout py leaves five rows of 62 px for the ten actions in two columns.
    const int px = large ? bx : bx + 2 * bstep + 20;
    auto* pwHead = addHeading(page, tx(kMsgPasswordHeading), pagePixel(22, 14));
    pwHead->move(px, py);
    const int fieldW = pagePixel(260, 150), fieldH = pagePixel(44, 28);
    m_password1 = new Edit(m_keys, 5, page);
    m_password2 = new Edit(m_keys, 5, page);
    Edit* fields[2] = {m_password1, m_password2};
    const int captions[2] = {kMsgNewPassword, kMsgConfirmPassword};
    for (int i = 0; i < 2; ++i) {
        fields[i]->setObjectName(QStringLiteral("password%1").arg(i + 1));
        fields[i]->setEchoMode(QLineEdit::Password);
        // Both fields hold at most kPasswordLength characters.
        fields[i]->setMaxLength(paramscreen::kPasswordLength);
        fields[i]->setFixedSize(fieldW, fieldH);
        fields[i]->setFont(pixelFont(kTextFont, pagePixel(20, 13)));
        auto* l = addHeading(page, tx(captions[i]), pagePixel(20, 13));
        l->setStyleSheet(QStringLiteral("color:yellow;"));
        const int rowY = py + pagePixel(34, 22) + i * (fieldH + 6);
        l->move(px, rowY + 4);
        fields[i]->move(px + pagePixel(110, 70), rowY);
    }
    // parameter groups: below the passwords (large, beside the check boxes) or
    // below the buttons (small)
    if (large)
        buildGroupControls(page, {bx, y + 4}, 2 * bstep - 2);
    else
        buildGroupControls(page, {px, top + 100}, 2 * bstep + 156);
}

void WizardParaWidget::buildGroupControls(QWidget* page, QPoint at, int width) {
    auto* heading = addHeading(page, tx(kMsgGroupHeading), pagePixel(22, 14));
    heading->move(at);
    const int rowH = pagePixel(44, 30), gap = pagePixel(6, 5);
    int y = at.y() + heading->height() + gap;
    m_groupList = new ComboBox(page);
    m_groupList->setObjectName(QStringLiteral("groupList"));
    m_groupList->setStyleSheet(ComboBox::itemStyle(pagePixel(40, 28)));
    m_groupList->setFont(pixelFont(kTextFont, pagePixel(20, 13)));
    // Example, large: width 382 and gap 6 give a 188-px list and a 188-px name field; each button
    // is (382 - 12) / 3 = 123 px.
    const int half = (width - gap) / 2;
    m_groupList->setFixedSize(half, rowH);
    m_groupList->move(at.x(), y);
    m_groupName = new Edit(m_keys, 6, page);
    m_groupName->setObjectName(QStringLiteral("groupName"));
    m_groupName->setMaxLength(64);
    m_groupName->setFixedSize(width - half - gap, rowH);
    m_groupName->setFont(pixelFont(kTextFont, pagePixel(20, 13)));
    m_groupName->move(at.x() + half + gap, y);
    y += rowH + gap;
    const int captions[3] = {1425, 1426, 1427};
    const char* names[3] = {"groupBackup", "groupRestore", "groupDelete"};
    const int bw = (width - 2 * gap) / 3;
    WizardParaWidget* self = this;
    const std::function<void()> run[3] = {[self] { self->SlotParaGroupBackup(); },
                                          [self] { self->SlotParaGroupRestore(); },
                                          [self] { self->SlotParaGroupDelete(); }};
    for (int i = 0; i < 3; ++i) {
        auto* b = new ColorButton(tx(captions[i]), page);
        b->setObjectName(QLatin1String(names[i]));
        b->setFixedSize(bw, pagePixel(50, 34));
        b->setFont(pixelFont(kTextFont, fittingPixelSize(kTextFont, pagePixel(20, 13), b->text(),
                                                         QSize(bw - 8, pagePixel(46, 30)), 8)));
        b->move(at.x() + i * (bw + gap), y);
        // Group buttons need maintenance; the list stays connected either way.
        if (m_hooks.maintenance)
            connect(b, &QPushButton::clicked, this, run[i]);
        else
            b->setEnabled(false);
    }
    connect(m_groupList, &QComboBox::currentIndexChanged, this,
            [self](int i) { self->SlotParaGroupChange(i); });
}

// ---- maintenance ------------------------------------------------------------

void WizardParaWidget::SlotExportData() {
    if (m_hooks.maintenance)
        m_hooks.maintenance->exportData();
}

void WizardParaWidget::SlotUpdateApp() {
    if (m_hooks.maintenance)
        m_hooks.maintenance->updateApp();
}

void WizardParaWidget::SlotRestoreFactorySet() {
    if (m_hooks.maintenance)
        m_hooks.maintenance->restoreFactorySet();
}

void WizardParaWidget::ParaGroupUpdateList() {
    // Blocked so refilling does not reach SlotParaGroupChange and overwrite a typed name.
    const QSignalBlocker block(m_groupList);
    m_groupList->clear();
    if (!m_hooks.maintenance)
        return;
    m_groupList->addItems(m_hooks.maintenance->groups());
    const int current = m_hooks.maintenance->currentGroup();
    if (current >= 0 && current < m_groupList->count()) {
        m_groupList->setCurrentIndex(current);
        // The name field takes the current group only when it is empty.
        if (m_groupName->text().isEmpty())
            m_groupName->setText(m_groupList->currentText());
    }
}

void WizardParaWidget::SlotParaGroupChange(int index) {
    // Clearing the list reports -1, which keeps the name.
    if (index >= 0)
        m_groupName->setText(m_groupList->itemText(index));
}

void WizardParaWidget::SlotParaGroupBackup() {
    m_keys.hideKeyboards();
    if (!m_hooks.maintenance)
        return;
    const QString name = m_groupName->text().trimmed();
    // Tells backupGroup whether the trimmed name already names a group.
    const bool exists = m_groupList->findText(name) >= 0;
    if (m_hooks.maintenance->backupGroup(name, exists)) {
        ParaGroupUpdateList();
        // Selects the backed-up group; findText gives -1 if the list lacks the name.
        m_groupList->setCurrentIndex(m_groupList->findText(name));
    }
}

void WizardParaWidget::SlotParaGroupRestore() {
    if (m_hooks.maintenance)
        m_hooks.maintenance->restoreGroup(m_groupList->currentText());
}

void WizardParaWidget::SlotParaGroupDelete() {
    if (m_hooks.maintenance && m_hooks.maintenance->deleteGroup(m_groupList->currentText()))
        ParaGroupUpdateList();
}

// ---- time and touchscreen calibration ---------------------------------------

void WizardParaWidget::SlotModifyTime() {
    m_keys.hideKeyboards();
    // Without a clock hook the dialog starts from the system time.
    m_timeDialog->refresh(m_hooks.clock ? m_hooks.clock->now() : QDateTime::currentDateTime());
    if (m_timeDialog->exec() != QDialog::Accepted)
        return;
    // Nothing changes unless the dialog is accepted and the question confirmed.
    if (!m_hooks.prompt || !m_hooks.prompt->ask(tx(kMsgAskModifyTime)))
        return;
    if (!m_hooks.systemTime)
        return;
    systemtime::Hooks h = maintenanceHooks();
    WizardParaWidget* self = this;
    // whatever is pending on the screen is saved as Confirm would, then stored
    h.saveParameters = [self] {
        // Warns only when the edits were handled and storing the live record then failed.
        if (self->runSave() != paramsave::Outcome::SaveFailed && !self->saveLive() &&
            self->m_hooks.prompt)
            self->m_hooks.prompt->warn(gText[2000][language]);
    };
    m_hooks.systemTime->changeTime(m_timeDialog->chosenTime(), h);
}

void WizardParaWidget::SlotCalibration() {
    m_keys.hideKeyboards();
    m_calibrationDialog->prepare();
    // Calibration runs only after an accepted dialog and with a systemTime hook.
    if (m_calibrationDialog->exec() != QDialog::Accepted || !m_hooks.systemTime)
        return;
    m_hooks.systemTime->calibrate(m_calibrationDialog->points(), maintenanceHooks());
}

systemtime::Hooks WizardParaWidget::maintenanceHooks() const {
    // Shared by time change and calibration; only SlotModifyTime adds saveParameters.
    systemtime::Hooks h;
    h.record = m_hooks.record;
    if (OperatorPrompt* prompt = m_hooks.prompt)
        h.warn = [prompt](const QString& t) { prompt->warn(t); };
    h.stopDetection = m_hooks.stopDetection;
    h.flushAll = m_hooks.flushAll;
    return h;
}

void WizardParaWidget::SlotShowEditcavityWidget() {
    if (m_hooks.editCavity)
        m_hooks.editCavity();
}

void WizardParaWidget::buildRecordPage() {
    QWidget* page = m_pages[paramscreen::kRecord];
    // toPage refreshes it whenever the record page opens.
    m_records = new RecordViewer(m_hooks.recordDir, page);
    m_records->setObjectName(QStringLiteral("recordViewer"));
}

#undef REF

// ---- loading and pages ------------------------------------------------------

void WizardParaWidget::loadControls() {
    SystemParams& e = *m_hooks.edit;
    for (const Binding& b : m_bindings) {
        // Blocked so loading writes nothing back and triggers no applyCamera or mirror change.
        const QSignalBlocker block(b.control);
        const int v = b.field(e);
        switch (b.kind) {
            case Kind::Box: {
                auto* box = static_cast<EditBox*>(b.control);
                box->setInputValue(v);  // shown as stored, never rewritten by loading
                box->setValue();
                break;
            }
            case Kind::Check:
                static_cast<CheckBox*>(b.control)->setCheckedState(v != 0);
                break;
            case Kind::Correction:
                static_cast<CheckBox*>(b.control)->setCheckedState(v != -1);
                break;
            case Kind::Combo:
                static_cast<ComboBox*>(b.control)->setCurrentIndex(v);
                break;
        }
    }
    {
        const QSignalBlocker block(m_language);
        // The language list shows the global language, not a record field.
        m_language->setCurrentIndex(language);
    }
    {
        const QSignalBlocker block(m_saveAllAsTest);
        m_saveAllAsTest->setChecked(false);
    }
    // The camera number is shown 1-based.
    m_cameraHeading->setText(tx(kMsgCameraN).arg(m_camera + 1) + QLatin1Char(' ') + tx(kMsgUnitMs));
    m_cameraHeading->adjustSize();
}

void WizardParaWidget::updateVisibility() {
    const SystemParams& e = *m_hooks.edit;
    const bool factory = e.factory_param != 0;
    relayoutCommon();
    for (QWidget* w : m_factoryCamera)
        w->setVisible(factory && !m_simple);
    for (QWidget* w : m_factoryIo)
        w->setVisible(factory);
    // Only the first lists counted by polarityListsShown appear, and only in factory mode.
    const int lists = paramscreen::polarityListsShown(e);
    for (int k = 0; k < 9; ++k) {
        const bool shown = factory && k < lists;
        m_polarity[std::size_t(k)]->setVisible(shown);
        m_polarityLabels[std::size_t(k)]->setVisible(shown);
    }
    const int mode = e.system_mode;
    m_moldSide->setVisible(factory && (mode == kModeTwoColor || mode == kModeTurntable));
    m_customIo->setVisible(factory && mode == kModeMultiDetect);
    m_ioNames->setVisible(factory && mode == kModeMultiDetect);
    // The button names the mode it switches to.
    m_showMode->setText(tx(m_simple ? kMsgComplete : kMsgSimple));
    // Simple mode also hides reordering, the page buttons and Confirm.
    m_reorder->setVisible(!m_simple);
    for (auto* b : m_pageButtons)
        b->setVisible(!m_simple);
    m_confirm->setVisible(!m_simple);
}

void WizardParaWidget::DoChangePage() {
    m_keys.hideKeyboards();
    const QRect area = rect();
    // Every page fills the whole area; m_page picks the one shown.
    for (int i = 0; i < 6; ++i) {
        QWidget* page = m_pages[std::size_t(i)];
        page->setGeometry(area);
        page->setVisible(i == m_page);
    }
    const int barH = pagePixel(70, 46);
    // The record viewer sits below the button bar, 10 px clear of it.
    m_records->setGeometry(pagePixel(20, 10), barH + 10, width() - pagePixel(40, 20),
                           height() - barH - 20);
    updateVisibility();
    // Pages are created between the page buttons and would cover the earlier ones, so the bar is
    // raised over them.
    for (auto* b : m_pageButtons)
        b->raise();
    m_confirm->raise();
    update();
}

void WizardParaWidget::toPage(int page) {
    // Service pages need access level 2 or a true serviceAccess; without an access hook there is
    // no check. A refused press leaves the page unchanged.
    if (paramscreen::pageNeedsService(page) && m_hooks.access && m_hooks.access->level() < 2 &&
        !(m_hooks.serviceAccess && m_hooks.serviceAccess()))
        return;
    m_page = page;
    // Pages with changing content are refreshed before they are shown.
    if (page == paramscreen::kRecord)
        m_records->refresh();
    if (page == paramscreen::kAdvanced)
        ParaGroupUpdateList();
    if (page == paramscreen::kNetwork && m_hooks.networkPageShown)
        m_hooks.networkPageShown();
    DoChangePage();
}

void WizardParaWidget::SlotToCommon() {
    toPage(paramscreen::kCommon);
}
void WizardParaWidget::SlotToCamera() {
    toPage(paramscreen::kCamera);
}
void WizardParaWidget::SlotToNetwork() {
    toPage(paramscreen::kNetwork);
}
void WizardParaWidget::SlotToIO() {
    toPage(paramscreen::kIo);
}
void WizardParaWidget::SlotToAdvance() {
    toPage(paramscreen::kAdvanced);
}
void WizardParaWidget::SlotToRecord() {
    toPage(paramscreen::kRecord);
}

void WizardParaWidget::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    // Fills the parent each time it opens.
    if (parentWidget())
        setGeometry(parentWidget()->rect());
    // Each opening starts on the first camera in complete mode.
    m_camera = 0;
    m_simple = false;
    // screenOpen(true) runs once per session, not on every show.
    if (!m_cameraSession) {
        m_cameraSession = true;
        if (m_hooks.screenOpen)
            m_hooks.screenOpen(true);
    }
    // Controls are filled before the page is laid out.
    loadControls();
    DoChangePage();
    // Six page buttons from the left and Confirm at the right edge: on the large layout button i
    // starts at 10 + 180 i.
    const int bw = pagePixel(170, 118), bh = pagePixel(56, 38), gap = pagePixel(10, 6);
    for (int i = 0; i < 6; ++i)
        m_pageButtons[std::size_t(i)]->setGeometry(gap + i * (bw + gap), gap, bw, bh);
    m_confirm->setGeometry(width() - bw - gap, gap, bw, bh);
}

void WizardParaWidget::hideEvent(QHideEvent* e) {
    QWidget::hideEvent(e);
    m_keys.hideKeyboards();
    // Unless m_pageChange is set, the next opening starts on the common page.
    if (!m_pageChange)
        m_page = paramscreen::kCommon;
    // A pending auto exposure is dropped, so no result arrives after leaving.
    m_autoExposeTimer.stop();
    endCameraSession();
    if (m_hooks.closed)
        m_hooks.closed();
}

// Leaving the screen by any way but a saving Confirm puts the cameras back on
// the live settings.
void WizardParaWidget::endCameraSession() {
    if (!m_cameraSession)
        return;
    m_cameraSession = false;
    if (m_hooks.screenOpen)
        m_hooks.screenOpen(false);
    if (m_hooks.applyCamera && m_hooks.live && m_hooks.edit) {
        // restore marks each camera whose settings differ between live and edited records.
        const paramsave::Changes c = paramsave::changesBetween(*m_hooks.live, *m_hooks.edit);
        for (int k = 0; k < 8; ++k)
            if (c.restore[std::size_t(k)])
                m_hooks.applyCamera(k);
    }
}

void WizardParaWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor(0x1E, 0x2B, 0x3A));
    // Text is drawn only on the advanced page, in a button-sized box at the bottom right.
    if (m_page == paramscreen::kAdvanced) {
        p.setPen(Qt::white);
        p.setFont(pixelFont(kTextFont, pagePixel(32, 20)));
        const QString version = QStringLiteral("V15.0.2.26");
        // in the bottom right corner, clear of the action buttons
        const QSize s(pagePixel(190, 120), pagePixel(56, 36));
        const QRect r(QPoint(width() - s.width() - pagePixel(10, 6),
                             height() - s.height() - pagePixel(10, 6)),
                      s);
        p.drawText(r, Qt::AlignCenter, version);
    }
}

// ---- saving ---------------------------------------------------------------

paramsave::Outcome WizardParaWidget::runSave() {
    m_keys.hideKeyboards();
    paramsave::Hooks h;
    OperatorPrompt* prompt = m_hooks.prompt;
    if (prompt) {
        h.ask = [prompt](const QString& q) { return prompt->ask(q); };
        h.warn = [prompt](const QString& w) { prompt->warn(w); };
    }
    h.record = m_hooks.record;
    // Without a store hook every store reports failure.
    h.store = m_hooks.store ? m_hooks.store : [](const SystemParams&) { return false; };
    h.applyCamera = m_hooks.applyCamera;
    h.followUp = m_hooks.followUp;
    h.networkChanged = m_hooks.networkChanged;
    h.revertNetwork = m_hooks.revertNetwork;
    h.saved = m_hooks.parametersSaved;
    if (m_hooks.saveNetwork) {
        // before is copied now, ahead of accept, so the network hook compares against the values
        // from before this save.
        const SystemParams before = *m_hooks.live;
        const SystemParams* edit = m_hooks.edit;
        auto save = m_hooks.saveNetwork;
        h.saveNetwork = [save, edit, before] { return save(*edit, before); };
    }
    // The outcome is also kept in m_lastOutcome.
    m_lastOutcome = paramsave::accept(*m_hooks.live, *m_hooks.edit, h, language);
    return m_lastOutcome;
}

void WizardParaWidget::accept() {
    // service access ends with the panel
    if (m_hooks.access && m_hooks.access->level() == 2)
        m_hooks.access->set(m_hooks.live->is_psw_used ? 1 : 0);
    const paramsave::Outcome o = runSave();
    // NoAlgorithm or SaveFailed keep the panel open; any other outcome closes it.
    if (o == paramsave::Outcome::NoAlgorithm || o == paramsave::Outcome::SaveFailed)
        return;
    hide();
}

void WizardParaWidget::ResetTotal() {
    if (m_hooks.resetCounters)
        m_hooks.resetCounters();
    if (m_hooks.record)
        m_hooks.record(tx(kMsgCountCleared));
}

bool WizardParaWidget::saveLive() {
    // False without a store hook.
    return m_hooks.store && m_hooks.store(*m_hooks.live);
}

void WizardParaWidget::SlotChangeLan(int index) {
    // Only indices 0..2, matching the three list items; choosing the current language does
    // nothing.
    if (index < 0 || index > 2 || index == language)
        return;
    if (!m_hooks.prompt || !m_hooks.prompt->ask(tx(kMsgAskLanguage)))
        return;
    if (m_hooks.record)
        m_hooks.record(tx(kMsgLanguageRecord));  // in the language being left
    // the new language belongs to the live record, so that a No to other edits keeps it
    m_hooks.live->language = m_hooks.edit->language = index;
    // Handles other pending edits; its outcome is not checked, since saveLive stores the new
    // language either way.
    runSave();
    if (!saveLive()) {
        // prompt is set here, because the question above was answered.
        m_hooks.prompt->warn(gText[2000][language]);
        return;
    }
    // The global language changes only after the live record was stored.
    language = index;
    if (m_hooks.stopDetection)
        m_hooks.stopDetection();
    // A one-second pause comes before flushing and the reboot.
    if (m_hooks.clock)
        m_hooks.clock->sleepMs(1000);
    if (m_hooks.flushAll)
        m_hooks.flushAll();
    if (m_hooks.commands)
        m_hooks.commands->execute(QStringLiteral("reboot"), {}, 30000);
}

void WizardParaWidget::powerOff(bool saved) {
    // Nothing happens when the live record could not be stored.
    if (!saved)
        return;
    if (m_hooks.record)
        m_hooks.record(tx(kMsgPowerOffRecord));
    if (m_hooks.stopDetection)
        m_hooks.stopDetection();
    if (m_hooks.clock)
        m_hooks.clock->sleepMs(1000);
    if (m_hooks.flushAll)
        m_hooks.flushAll();
    // Yes restarts; otherwise the system halts with init 0.
    const bool restart = m_hooks.prompt && m_hooks.prompt->ask(tx(kMsgAskRestart));
    if (m_hooks.commands) {
        if (restart)
            m_hooks.commands->execute(QStringLiteral("reboot"), {}, 30000);
        else
            m_hooks.commands->execute(QStringLiteral("init"), {QStringLiteral("0")}, 30000);
    }
}

void WizardParaWidget::SlotShutDown() {
    if (!m_hooks.prompt || !m_hooks.prompt->ask(tx(kMsgAskPowerOff)))
        return;
    // A failed save stops the power-off; other outcomes go on.
    const paramsave::Outcome o = runSave();
    if (o == paramsave::Outcome::SaveFailed)
        return;
    powerOff(saveLive());
}

void WizardParaWidget::SlotExit() {
    if (!m_hooks.prompt || !m_hooks.prompt->ask(tx(kMsgAskExit)))
        return;
    if (m_hooks.record)
        m_hooks.record(tx(kMsgExitRecord));
    // Exit needs the edits handled and the live record stored.
    if (runSave() == paramsave::Outcome::SaveFailed || !saveLive())
        return;
    if (m_hooks.stopDetection)
        m_hooks.stopDetection();
    // The notice is shown before the pause, the flush and exit code 0.
    m_hooks.prompt->warn(tx(kMsgClickOkToExit));
    if (m_hooks.clock)
        m_hooks.clock->sleepMs(1000);
    if (m_hooks.flushAll)
        m_hooks.flushAll();
    if (m_hooks.exitProcess)
        m_hooks.exitProcess(0);
}

void WizardParaWidget::ChangePwd() {
    m_keys.hideKeyboards();
    QByteArray next;
    // changePassword fills next only for a valid pair.
    const auto result = paramscreen::changePassword(m_password1->text(), m_password2->text(), next);
    OperatorPrompt* prompt = m_hooks.prompt;
    switch (result) {
        case paramscreen::PasswordChange::Empty:
            if (prompt)
                prompt->warn(tx(kMsgPasswordEmpty));
            return;
        case paramscreen::PasswordChange::Mismatch:
            if (prompt)
                prompt->warn(tx(kMsgPasswordMismatch));
            return;
        case paramscreen::PasswordChange::Changed:
            // Goes into the edited record only; the fields clear only on success.
            m_hooks.edit->password = next;
            if (prompt)
                prompt->warn(tx(kMsgPasswordChanged));
            m_password1->clear();
            m_password2->clear();
            return;
    }
}

// ---- camera page ------------------------------------------------------------

void WizardParaWidget::SlotChangeShowMode() {
    // Only visibility changes; no values are touched.
    m_simple = !m_simple;
    updateVisibility();
}

void WizardParaWidget::SlotChangeCamera() {
    const int count = cameraCount();
    // With one camera or none there is nothing to switch to.
    if (count <= 1)
        return;
    m_camera = paramscreen::nextCamera(m_camera, count);
    if (m_hooks.showCamera)
        m_hooks.showCamera(m_camera);
    // Reloads so the camRef-bound controls show the new camera's values.
    loadControls();
}

void WizardParaWidget::cameraValueChanged() {
    if (m_hooks.applyCamera)
        m_hooks.applyCamera(m_camera);
}

void WizardParaWidget::SetAutoExp(int state) {
    // The field is shared by all cameras, so applyCamera gets -1 rather than one camera.
    m_hooks.edit->auto_exposure = state == Qt::Checked ? 1 : 0;
    if (m_hooks.applyCamera)
        m_hooks.applyCamera(-1);
}

void WizardParaWidget::SetAutoWDR(int state) {
    // Same as SetAutoExp: one shared field, applied with -1.
    m_hooks.edit->auto_shading = state == Qt::Checked ? 1 : 0;
    if (m_hooks.applyCamera)
        m_hooks.applyCamera(-1);
}

void WizardParaWidget::SetHMirror() {
    // Mirrors are stored per camera, for the camera now shown.
    m_hooks.edit->h_mirror[std::size_t(m_camera)] = m_hMirror->isChecked() ? 1 : 0;
    if (m_hooks.applyMirror)
        m_hooks.applyMirror(m_camera);
}

void WizardParaWidget::SetVMirror() {
    m_hooks.edit->v_mirror[std::size_t(m_camera)] = m_vMirror->isChecked() ? 1 : 0;
    if (m_hooks.applyMirror)
        m_hooks.applyMirror(m_camera);
}

void WizardParaWidget::SlotAutoExposeTime() {
    // The timer starts only when the start hook reports success.
    if (!m_hooks.autoExposureStart || !m_hooks.autoExposureStart(m_camera))
        return;
    // Starting again before the timeout restarts the timer and replaces the camera.
    m_autoExposeCamera = m_camera;  // the result belongs to this camera
    m_autoExposeTimer.start();
}

void WizardParaWidget::SlotAutoExposeTimeTimeout() {
    const int c = m_autoExposeCamera;
    // Cleared first, so a second timeout does nothing.
    m_autoExposeCamera = -1;
    if (c < 0 || !m_hooks.autoExposureFinish || !m_hooks.autoExposureFinish(c))
        return;
    if (m_hooks.applyCamera)
        m_hooks.applyCamera(c);
    // Reloads so the controls show the record as the finish hook left it.
    loadControls();
}

void WizardParaWidget::SlotRestoreDefaultSettings() {
    if (!m_hooks.prompt || !m_hooks.prompt->ask(tx(kMsgAskDefaults)))
        return;
    if (m_hooks.restoreDefaults)
        m_hooks.restoreDefaults(m_camera);
    // Reloads so the controls show the record after restoreDefaults ran.
    loadControls();
}

void WizardParaWidget::SlotTuneCamera() {
    if (m_hooks.tuneCameras)
        m_hooks.tuneCameras();
}

void WizardParaWidget::SlotChangeSysFun(int) {
    // The index is ignored: addCombo's connection already wrote system_mode.
    updateVisibility();
}

void WizardParaWidget::SlotShowHardwareConfigurationWidget() {
    if (m_hooks.showHardware)
        m_hooks.showHardware();
}
