/*
 * Builds the floating parameter panel for the selected region and keeps it in step with
 * RegionEditor. Each control is wired once, in the constructor, to an editor slot through a plain
 * editor pointer. SlotRefresh pulls the editor's panel() spec, then sets ranges, values, captions
 * and visibility with signals blocked, so a refresh never calls back into the editor. place() then
 * sets the geometry: beside the selected region, mapped into parent coordinates by the optional
 * view-to-parent function, and kept clear of the editor's button column.
 */
#include "regionpanel.h"

#include "barbutton.h"
#include "colorbutton.h"
#include "display.h"
#include "globals.h"
#include "simplewidgets.h"
#include "slider.h"

#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>
#include <algorithm>

namespace {

// Text ids looked up through tx(). kTxtMoveUp, kTxtRadiusNudge and kTxtPointNudge each start a run
// of four consecutive ids that are indexed by button number.
constexpr int kTxtFunc = 1188, kTxtParamSwitch = 1189, kTxtRoiSwitch = 1190, kTxtMoveUp = 1197,
              kTxtCavity = 1115, kTxtRadiusNudge = 1950, kTxtPointNudge = 1954, kTxtOutput = 1958;
// place() picks the large width when the view is wider than 1024 pixels.
constexpr int kPanelWidthLarge = 560, kPanelWidthCompact = 380;

}  // namespace

RegionPanel::RegionPanel(RegionEditor& editor, KeyboardHost& keys, QSize showSize, QWidget* parent)
    : QWidget(parent), m_editor(editor), m_show(showSize) {
    // Grid rows are laid out as: 0 to 2 the sliders, 3 the function label, function button,
    // parameter switch and output combo, 4 the region switch and handle, 5 the nudges, 6 the
    // moves, 7 move-all, 8 the cavity strip.
    m_grid = new QGridLayout(this);
    m_grid->setContentsMargins(6, 6, 6, 6);
    m_grid->setHorizontalSpacing(4);
    m_grid->setVerticalSpacing(largeLayout() ? 4 : 2);
    const int rowH = largeLayout() ? 48 : 34;
    // the controls call the editor through its own pointer (the sanitizers see a
    // null panel in a captured this next to a member-function pointer)
    RegionEditor* target = &m_editor;
    using Setter = void (RegionEditor::*)(int);
    // The order of the setters fixes what each slider sets: slider 0 calls SlotMinWH, slider 1
    // SlotSensitivity and slider 2 SlotArea.
    const std::array<Setter, 3> setters = {&RegionEditor::SlotMinWH, &RegionEditor::SlotSensitivity,
                                           &RegionEditor::SlotArea};
    for (int i = 0; i < 3; ++i) {
        auto* s = new Slider(keys, 0, 1, 1, 0, this);
        s->setFixedHeight(rowH);
        // refreshes are blocked: only the operator's moves reach the editor
        connect(s, &QAbstractSlider::valueChanged, this,
                [target, set = setters[std::size_t(i)]](int v) { (target->*set)(v); });
        m_sliders[std::size_t(i)] = s;
        m_grid->addWidget(s, i, 0, 1, 4);
    }
    m_funcLabel = new QLabel(this);
    m_funcLabel->setStyleSheet(QStringLiteral("color: #7cfc00"));
    m_funcLabel->setFont(pixelFont(kTextFont, largeLayout() ? 20 : 13));
    m_grid->addWidget(m_funcLabel, 3, 0);
    m_func = button(&RegionEditor::SlotChangeFunc);
    m_grid->addWidget(m_func, 3, 1);
    m_paramSwitch = button(&RegionEditor::SlotChangeParaSow);
    m_grid->addWidget(m_paramSwitch, 3, 2);
    m_output = new ComboBox(this);
    m_output->setStyleSheet(ComboBox::itemStyle(rowH));
    m_output->setFont(pixelFont(kTextFont, largeLayout() ? 20 : 13));
    // activated is emitted only for the operator's choices, so the index that SlotRefresh sets
    // never reaches SlotOutN.
    connect(m_output, &QComboBox::activated, this, [target](int v) { target->SlotOutN(v); });
    m_grid->addWidget(m_output, 3, 3);
    m_regionSwitch = button(&RegionEditor::SlotNextROI);
    m_grid->addWidget(m_regionSwitch, 4, 0, 1, 2);
    m_handle = button(&RegionEditor::SlotChangeObject);
    m_grid->addWidget(m_handle, 4, 2, 1, 2);
    for (int i = 0; i < 4; ++i) {
        m_nudge[std::size_t(i)] = new ColorButton(QString(), this);
        connect(m_nudge[std::size_t(i)], &QPushButton::clicked, this,
                [target, i] { target->SlotSize(i); });
        m_grid->addWidget(m_nudge[std::size_t(i)], 5, i);
    }
    // Move button i sends pair i to SlotMove, and its caption is text kTxtMoveUp+i, so this order
    // has to follow the order of those texts.
    constexpr std::array<std::array<int, 2>, 4> kMoves = {{{0, -1}, {0, 1}, {-1, 0}, {1, 0}}};
    for (int i = 0; i < 4; ++i) {
        m_move[std::size_t(i)] = new ColorButton(QString(), this);
        const auto [dx, dy] = kMoves[std::size_t(i)];
        connect(m_move[std::size_t(i)], &QPushButton::clicked, this,
                [target, dx, dy] { target->SlotMove(dx, dy); });
        m_grid->addWidget(m_move[std::size_t(i)], 6, i);
    }
    m_moveAll = button(&RegionEditor::SlotMoveAll);
    m_grid->addWidget(m_moveAll, 7, 0, 1, 4);
    auto* cavities = new QWidget(this);
    auto* cgrid = new QGridLayout(cavities);
    cgrid->setContentsMargins(0, 0, 0, 0);
    cgrid->setSpacing(2);
    // Boxes fill rows of eight, so box 11 lands in row 1, column 3.
    for (int i = 0; i < kCavityFlags; ++i) {
        auto* box = new CheckBox(QString(), cavities);
        box->setFont(pixelFont(kTextFont, largeLayout() ? 18 : 12));
        box->setStyleSheet(QStringLiteral("color: white"));
        connect(box, &QCheckBox::clicked, this, [target, i] { target->SlotClickCheckBox(i); });
        m_cavities[std::size_t(i)] = box;
        cgrid->addWidget(box, i / 8, i % 8);
    }
    m_grid->addWidget(cavities, 8, 0, 1, 4);
    m_cavityStrip = cavities;
    // Collects every widget placed directly in the grid except the cavity strip, so SlotRefresh
    // can hide all of them at once and leave only the check boxes.
    for (int i = 0; i < m_grid->count(); ++i)
        if (QWidget* w = m_grid->itemAt(i)->widget(); w && w != cavities)
            m_regionWidgets.push_back(w);
    // four equal columns whatever the captions say
    for (int c = 0; c < 4; ++c)
        m_grid->setColumnStretch(c, 1);
    // Only direct children are affected. The Ignored horizontal policy lets the equal column
    // stretches decide widths, whatever the captions say.
    for (QPushButton* b : findChildren<QPushButton*>())
        if (b->parent() == this) {
            b->setFixedHeight(rowH);
            b->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        }
    m_funcLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_output->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    hide();
}

// Creates a caption-less button wired to an editor slot; the caller places it in the grid, and
// SlotRefresh sets its text.
ColorButton* RegionPanel::button(void (RegionEditor::*slot)()) {
    auto* b = new ColorButton(QString(), this);
    RegionEditor* editor = &m_editor;
    connect(b, &QPushButton::clicked, this, [editor, slot] { (editor->*slot)(); });
    return b;
}

QPushButton* RegionPanel::functionButton() const {
    return m_func;
}
QPushButton* RegionPanel::paramSwitch() const {
    return m_paramSwitch;
}
QPushButton* RegionPanel::regionSwitch() const {
    return m_regionSwitch;
}
QPushButton* RegionPanel::handleButton() const {
    return m_handle;
}
QPushButton* RegionPanel::nudgeButton(int i) const {
    return m_nudge[std::size_t(i)];
}
QPushButton* RegionPanel::moveButton(int i) const {
    return m_move[std::size_t(i)];
}
QPushButton* RegionPanel::moveAllButton() const {
    return m_moveAll;
}

void RegionPanel::SlotRefresh() {
    const PanelSpec s = m_editor.panel();
    const bool cavities = m_editor.cavityBoxesShown();
    // The cavity boxes are refreshed first, so they are up to date even when no region is
    // selected.
    for (int i = 0; i < kCavityFlags; ++i) {
        QCheckBox* box = m_cavities[std::size_t(i)];
        const QSignalBlocker block(box);
        // The caption takes the 1-based number, so box 0 reads as cavity 1.
        box->setText(tx(kTxtCavity).arg(i + 1));
        box->setChecked(m_editor.cavityChecked(i));
    }
    m_cavityStrip->setVisible(cavities);
    // With no region selected, the panel stays up only for the cavity boxes; otherwise it hides
    // and place() is not run.
    if (!s.shown) {
        for (QWidget* w : m_regionWidgets)
            w->hide();
        if (!cavities) {
            hide();
            return;
        }
        place();
        show();
        raise();
        return;
    }
    for (int i = 0; i < 3; ++i) {
        const PanelSlider& spec = s.sliders[std::size_t(i)];
        Slider* w = m_sliders[std::size_t(i)];
        if (spec.shown) {
            // a stored value outside the range is shown clamped but never written back
            const QSignalBlocker block(w);
            // Without the blocker, a changed range or value would emit valueChanged and call the
            // editor's setter with the clamped value.
            w->reconfigure(spec.minimum, spec.maximum, 1, spec.value, tx(spec.label));
        }
        w->setVisible(spec.shown);
    }
    m_funcLabel->setText(tx(kTxtFunc));
    m_func->setText(tx(s.functionName));
    m_funcLabel->setVisible(s.function);
    m_func->setVisible(s.function);
    m_paramSwitch->setText(tx(kTxtParamSwitch));
    m_paramSwitch->setVisible(s.paramSwitch);
    {
        const QSignalBlocker block(m_output);
        // The four output items are built only once; later refreshes only select one. Example: an
        // outputNo of 5 selects the fourth item.
        if (m_output->count() != 4) {
            m_output->clear();
            for (int i = 1; i <= 4; ++i)
                m_output->addItem(tx(kTxtOutput).arg(i));
        }
        m_output->setCurrentIndex(std::clamp(s.outputNo, 0, 3));
    }
    m_output->setVisible(s.output);
    m_regionSwitch->setText(tx(kTxtRoiSwitch));
    m_regionSwitch->setVisible(s.regionSwitch);
    // With an argument above zero, the handle text takes it as %1 and is trimmed; otherwise the
    // raw text is shown.
    m_handle->setText(s.handleArg > 0 ? tx(s.handleText).arg(s.handleArg).trimmed()
                                      : tx(s.handleText));
    m_handle->setVisible(s.handleButton);
    for (int i = 0; i < 4; ++i) {
        m_nudge[std::size_t(i)]->setText(
            tx((s.radiusNudge ? kTxtRadiusNudge : kTxtPointNudge) + i));
        m_nudge[std::size_t(i)]->setVisible(s.nudge);
        m_move[std::size_t(i)]->setText(tx(kTxtMoveUp + i));
    }
    m_moveAll->setText(tx(s.moveAllText));
    // The move buttons and move-all have no visibility flag in the spec: they always show for a
    // selected region, undoing the hiding done on an earlier refresh without one.
    for (QPushButton* b : m_move)
        b->show();
    m_moveAll->show();
    place();
    show();
    raise();
}

void RegionPanel::place() {
    const int w = m_show.width() > 1024 ? kPanelWidthLarge : kPanelWidthCompact;
    m_grid->activate();
    // The height is the grid's preferred height capped at the view height; the width is fixed by
    // the display size.
    const int h = std::min(m_grid->sizeHint().height(), m_show.height());
    if (m_editor.selectedBounds().empty()) {
        // the cavity check boxes alone: low on the view, clear of the column
        const int column = RegionEditor::columnWidth(m_show.width());
        // The panel sits just past the column when the column is on the left. Example: a view 1280
        // wide gives a column of 230, so the panel starts at x 238.
        const int left = m_editor.columnX(m_show.width()) == 0 ? column : 0;
        setGeometry(left + 8, std::max(m_show.height() - h - 60, 0), w, h);
        return;
    }
    const cv::Rect b = m_editor.selectedBounds();
    QRect q(b.x, b.y, b.width, b.height);
    if (m_toParent)
        q = m_toParent(q);
    const cv::Rect r(q.x(), q.y(), q.width(), q.height());
    // below the region when it fits, else above it; near its left edge, inside the view
    int y = r.y + r.height + 8;
    // Example: a region at y 500 and 100 high, a panel 300 high and a view 768 high give y 608;
    // 908 overflows, so the panel moves above the region to y 192.
    if (y + h > m_show.height())
        y = r.y - h - 8;
    y = std::clamp(y, 0, std::max(m_show.height() - h, 0));
    // and clear of the editor's button column
    const int column = RegionEditor::columnWidth(m_show.width());
    const int left = m_editor.columnX(m_show.width()) == 0 ? column : 0;
    const int right = m_show.width() - (left ? 0 : column);
    // Example: a view 1280 wide with the column on the right gives right = 1050; a panel 560 wide
    // over a region at x 700 is pulled back to x 490.
    const int x = std::clamp(r.x, left, std::max(right - w, left));
    setGeometry(x, y, w, h);
}

void RegionPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // A translucent dark fill under a 1-pixel border, drawn inset by one pixel so it stays inside
    // the widget.
    p.fillRect(rect(), QColor(0x1d, 0x26, 0x2e, 225));
    p.setPen(QColor(0x4a, 0x5a, 0x66));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}
