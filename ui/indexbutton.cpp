/*
 * Builds and drives the main window's button bar. The constructor creates one widget per
 * IndexButtonId, in enum order, and wires each press to a forwarding signal. updateButtons is the
 * one place that refreshes captions, the detection chooser's items, visibility and the bar's
 * height. The visibility rules live in the free function indexButtonVisibility, which needs only
 * SystemParams and two flags. Each state change (setDetecting, setSkipping, showBar, a header
 * press, showEvent) sets one flag and then calls updateButtons. The hide timer is started by
 * restartAutoHide, hides the bar on its first timeout and is stopped there.
 */
#include "indexbutton.h"

#include "barbutton.h"

#include "display.h"
#include "globals.h"
#include "inputrules.h"
#include "pixmaps.h"
#include "simplewidgets.h"
#include "systemparams.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// Message ids passed to tx() for the captions. The chooser's items use kMsgFirstDetection plus the
// detection index, so detection 2 gets message 479.
constexpr int kMsgHelp = 111, kMsgMultiScreen = 126, kMsgStopDetection = 127;
constexpr int kMsgResample = 129, kMsgAreaSettings = 130, kMsgProductSnapshot = 131;
constexpr int kMsgCavitySnapshot = 132, kMsgStartDetection = 136, kMsgSystemParam = 215;
constexpr int kMsgFirstDetection = 477, kMsgSnapshot = 516, kMsgStatistics = 541;
constexpr int kMsgStartSkip = 573, kMsgStopSkip = 576, kMsgManageUsers = 604;
constexpr int kMsgContinuous = 650, kMsgTrigger = 651;
constexpr int kLogoPicture = 11;

}  // namespace

// A folded bar (shown false) gets all false here, so updateButtons hides every slot and only the
// header remains.
std::array<bool, kIndexButtonCount> indexButtonVisibility(const SystemParams& p, bool shown,
                                                          bool statisticsAtStart) {
    std::array<bool, kIndexButtonCount> v{};
    if (!shown)
        return v;
    const bool multi = p.system_mode == kModeMultiDetect;
    const bool snap = p.snap_shot != 0;
    // When unfolded, these six are always visible and accounts never is.
    for (IndexButtonId id : {kBtnMultiScreen, kBtnStartStop, kBtnSystemParam, kBtnResample,
                             kBtnAreaSettings, kBtnHelp})
        v[id] = true;
    v[kBtnAccounts] = false;
    v[kBtnStatistics] = statisticsAtStart;
    v[kBtnSkip] = p.enable_skip != 0;
    // The snapshot buttons split by mode. With snap_shot set, single-detection modes show cavity
    // snapshot (and product snapshot when enable_first_detect is set). Multi-detection mode shows
    // the chooser and the snapshot button instead.
    v[kBtnProductSnapshot] = snap && p.enable_first_detect != 0 && !multi;
    v[kBtnCavitySnapshot] = snap && !multi;
    v[kBtnDetectionChooser] = snap && multi;
    v[kBtnSnapshot] = snap && multi;
    v[kBtnAcquisitionMode] = p.show_mode_button != 0;
    return v;
}

// Widgets are appended to m_column in IndexButtonId order. m_buttons is indexed by that id, so
// every slot from 0 to kIndexButtonCount - 1 is filled before updateButtons dereferences each one.
IndexButton::IndexButton(const SystemParams& params, bool statisticsAtStart, QWidget* parent)
    : QWidget(parent), m_params(params), m_statisticsAtStart(statisticsAtStart) {
    m_column = new QVBoxLayout(this);
    // The top margin reserves the header area that paintEvent draws and that mousePressEvent
    // treats as the fold toggle.
    m_column->setContentsMargins(8, kHeaderHeight, 8, 8);
    m_column->setSpacing(4);
    addButton(kBtnMultiScreen, &IndexButton::multiScreenClicked);
    addButton(kBtnStartStop, &IndexButton::startStopClicked);
    addButton(kBtnSystemParam, &IndexButton::systemParamClicked);
    addButton(kBtnResample, &IndexButton::resampleClicked);
    addButton(kBtnAreaSettings, &IndexButton::areaSettingsClicked);
    addButton(kBtnAccounts, &IndexButton::accountsClicked);
    addButton(kBtnStatistics, &IndexButton::statisticsClicked);
    addButton(kBtnSkip, &IndexButton::skipClicked);
    addButton(kBtnHelp, &IndexButton::helpClicked);
    addButton(kBtnProductSnapshot, &IndexButton::productSnapshotClicked);
    addButton(kBtnCavitySnapshot, &IndexButton::cavitySnapshotClicked);

    // The combo fills the detection-chooser slot. updateButtons' setText lambda is never called
    // for kBtnDetectionChooser, so the slot's widget is never cast to a push button.
    m_chooser = new ComboBox(this);
    m_chooser->setStyleSheet(ComboBox::itemStyle(buttonHeight()));
    m_chooser->setFixedHeight(buttonHeight());
    m_chooser->setFont(pixelFont(kTextFont, buttonFontSize(largeLayout(), 3, language)));
    m_buttons[kBtnDetectionChooser] = m_chooser;
    m_column->addWidget(m_chooser);

    auto* snap = new BarButton(this);
    snap->setFixedHeight(buttonHeight());
    // The press carries the chooser's selection, so the receiver learns which detection to
    // capture.
    connect(snap, &QPushButton::clicked, this, [this] { emit snapshotClicked(chosenDetection()); });
    m_buttons[kBtnSnapshot] = snap;
    m_column->addWidget(snap);
    addButton(kBtnAcquisitionMode, &IndexButton::acquisitionModeClicked);
    m_column->addStretch(1);

    // The timer is not single-shot, but SlotShowHideTimeout stops it on its first timeout. Each
    // restartAutoHide therefore yields at most one hide, kAutoHideMs after the last restart.
    m_hideTimer.setSingleShot(false);
    connect(&m_hideTimer, &QTimer::timeout, this, &IndexButton::SlotShowHideTimeout);
    // The first update runs with m_shown and m_detecting both initialized true, so the start/stop
    // button starts with the stop caption.
    updateButtons();
}

// Connects clicked straight to one of this widget's argument-less signals, so a press is forwarded
// without a slot. The button is stored under id and appended to the column.
QPushButton* IndexButton::addButton(IndexButtonId id, void (IndexButton::*signal)()) {
    auto* b = new BarButton(this);
    b->setFixedHeight(buttonHeight());
    connect(b, &QPushButton::clicked, this, signal);
    m_buttons[id] = b;
    m_column->addWidget(b);
    return b;
}

void IndexButton::updateButtons() {
    // Used only for ids whose slot holds a push button; kBtnDetectionChooser is left out.
    auto setText = [this](IndexButtonId id, int msg) {
        static_cast<QPushButton*>(m_buttons[id])->setText(tx(msg));
    };
    setText(kBtnMultiScreen, kMsgMultiScreen);
    setText(kBtnStartStop, m_detecting ? kMsgStopDetection : kMsgStartDetection);
    setText(kBtnSystemParam, kMsgSystemParam);
    setText(kBtnResample, kMsgResample);
    setText(kBtnAreaSettings, kMsgAreaSettings);
    setText(kBtnAccounts, kMsgManageUsers);
    setText(kBtnStatistics, kMsgStatistics);
    setText(kBtnSkip, m_skipping ? kMsgStopSkip : kMsgStartSkip);
    setText(kBtnHelp, kMsgHelp);
    setText(kBtnProductSnapshot, kMsgProductSnapshot);
    setText(kBtnCavitySnapshot, kMsgCavitySnapshot);
    setText(kBtnSnapshot, kMsgSnapshot);
    // An external_trigger of exactly 1 gets the continuous caption; any other value gets the
    // trigger caption.
    setText(kBtnAcquisitionMode, m_params.external_trigger == 1 ? kMsgContinuous : kMsgTrigger);

    // The count is clamped to 0..8. Items are rebuilt only when the count changes, and the old
    // selection is clamped into the new range. For example, 5 items with index 4 selected, going
    // to 3 items, selects index 2.
    const int items = std::clamp(m_params.multi_detect_count, 0, 8);
    if (m_chooser->count() != items) {
        const int keep = m_chooser->currentIndex();
        m_chooser->clear();
        for (int i = 0; i < items; ++i)
            m_chooser->addItem(tx(kMsgFirstDetection + i));
        m_chooser->setCurrentIndex(std::clamp(keep, 0, std::max(items - 1, 0)));
    }

    // Every slot is shown or hidden from the table, and the height follows the visible count. For
    // example, 8 visible buttons at a button height of 40 give 110 + 8 * 44 + 8 = 470. Folded, the
    // bar is the 110-pixel header with no bottom margin.
    const auto visible = indexButtonVisibility(m_params, m_shown, m_statisticsAtStart);
    int shownCount = 0;
    for (int id = 0; id < kIndexButtonCount; ++id) {
        m_buttons[id]->setVisible(visible[id]);
        shownCount += visible[id] ? 1 : 0;
    }
    const int h = m_shown ? kHeaderHeight + shownCount * (buttonHeight() + 4) + 8 : kHeaderHeight;
    m_column->setContentsMargins(8, kHeaderHeight, 8, m_shown ? 8 : 0);
    setMinimumSize(kWidth, kHeaderHeight);
    resize(kWidth, h);
    update();
}

void IndexButton::showBar() {
    m_shown = true;
    updateButtons();
    show();
    raise();
}

// Any show unfolds the buttons, so a bar hidden by the timer comes back with its buttons out.
void IndexButton::showEvent(QShowEvent* e) {
    m_shown = true;
    updateButtons();
    QWidget::showEvent(e);
}

void IndexButton::setDetecting(bool detecting) {
    m_detecting = detecting;
    updateButtons();
}

void IndexButton::setSkipping(bool skipping) {
    m_skipping = skipping;
    updateButtons();
}

// currentIndex is -1 for an empty or unselected chooser; that maps to detection 0.
int IndexButton::chosenDetection() const {
    return std::max(m_chooser->currentIndex(), 0);
}

void IndexButton::restartAutoHide() {
    m_hideTimer.start(kAutoHideMs);
}

void IndexButton::SlotShowHideTimeout() {
    hide();
    m_hideTimer.stop();
}

// Only presses in the header toggle the fold, and every press still reaches QWidget's handler.
void IndexButton::mousePressEvent(QMouseEvent* e) {
    if (e->position().y() < kHeaderHeight) {
        m_shown = !m_shown;
        updateButtons();
    }
    QWidget::mousePressEvent(e);
}

// Paints a rounded translucent background and the logo. The logo is scaled to fit the header with
// its aspect ratio kept and centred horizontally, and is skipped when its picture is null.
void IndexButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(QColor(0x5a, 0x7d, 0x9a));
    p.setBrush(QColor(0x1d, 0x26, 0x2e, 230));
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    const QPixmap& logo = gPixmaps().numbered[kLogoPicture];
    if (!logo.isNull()) {
        const QSize s = logo.size().scaled(width() - 40, kHeaderHeight - 30, Qt::KeepAspectRatio);
        p.drawPixmap(QRect(QPoint((width() - s.width()) / 2, 8), s), logo);
    }
    // fold mark: the header opens and closes the buttons
    const qreal cx = width() / 2.0, y = kHeaderHeight - 14;
    QPolygonF mark;
    // The mark points up while the buttons are shown and down while folded.
    if (m_shown)
        mark << QPointF(cx - 10, y + 5) << QPointF(cx + 10, y + 5) << QPointF(cx, y - 5);
    else
        mark << QPointF(cx - 10, y - 5) << QPointF(cx + 10, y - 5) << QPointF(cx, y + 5);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xc8, 0xd6, 0xe2));
    p.drawPolygon(mark);
}
