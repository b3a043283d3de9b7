/*
 * Builds the multi-detection IO configuration screen and its signal-name companion. IOWidget owns
 * an ioconfig::IoGrid that holds every decision. Each IOCheckComBO row only displays that grid
 * through showState and turns the operator's picks into signals that carry its row index. IOWidget
 * passes those picks to the grid and then redraws every row through showGrid. prepare copies
 * SystemParams into the grid, and accept writes them back only when the grid is acceptable.
 * CustomIONameWidget reads and writes the grid's input and output name indices, stores them in the
 * edit copy, then relabels the IO screen and brings it back to the front.
 */
#include "iowidget.h"

#include "colorbutton.h"
#include "display.h"
#include "globals.h"
#include "operatorprompt.h"
#include "simplewidgets.h"
#include "systemparams.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// Text ids passed to tx() for captions and warnings; the eight column headings use consecutive ids
// starting at kMsgOrdinal1 (kMsgOrdinal1 + c).
enum : int {
    kMsgConfirm = 121,
    kMsgCutAll = 474,
    kMsgCutSelf = 475,
    kMsgOrdinal1 = 477,
    kMsgReset = 497,
    kMsgLastNotChosen = 512,
    kMsgNotCut = 523,
    kMsgSelfDelay = 563,
    kMsgAllDelay = 564,
    kMsgNgCutSelf = 592,
    kMsgNotSequential = 593,
    kMsgCancel = 1246,
    kMsgInput = 2004,
    kMsgOutput = 2005,
    kMsgDetections = 2006,
    kMsgRow = 2007,
    kMsgTrigger = 2008,
    kMsgCutMode = 2009,
};

// The cut-mode combo lists these texts in this order, so a combo index is the cut-mode value
// itself: SlotChangeCutMode emits the index and showState sets the index straight from
// grid.cutMode(row).
constexpr int kCutModeTexts[6] = {kMsgCutAll,    kMsgCutSelf,  kMsgNotCut,
                                  kMsgSelfDelay, kMsgAllDelay, kMsgNgCutSelf};

// Returns the first size on the large layout and the second otherwise; for example, rowHeight()
// gives 56 or 48.
int px(int large, int small) {
    return largeLayout() ? large : small;
}

int rowHeight() {
    return px(56, 48);
}

int fontPx() {
    return px(20, 16);
}

// A label whose text is drawn smaller when it would not fit.
void fitLabel(QLabel* l, const QString& text, int pixelSize) {
    // The label must already have its fixed size, because the font size is chosen from the label's
    // current size minus a 4 by 2 pixel margin, starting from pixelSize.
    l->setText(text);
    l->setFont(pixelFont(
        kTextFont, fittingPixelSize(kTextFont, pixelSize, text, l->size() - QSize(4, 2), 9, true)));
}

// Combos are 8 pixels shorter than a row (48 on the large layout), and their item style uses the
// same height.
void styleCombo(ComboBox* c, int width) {
    c->setFixedSize(width, rowHeight() - 8);
    c->setStyleSheet(ComboBox::itemStyle(rowHeight() - 8));
    c->setFont(pixelFont(kTextFont, fontPx()));
}

QLabel* heading(const QString& text, int width, QWidget* parent) {
    auto* l = new QLabel(parent);
    l->setFixedSize(width, px(44, 36));
    l->setAlignment(Qt::AlignCenter);
    l->setWordWrap(true);
    l->setStyleSheet(QStringLiteral("color:white;"));
    fitLabel(l, text, fontPx());
    return l;
}

// Style sheets for a box the operator may tick and for one the grid blocks; showState picks one of
// them for each box on every redraw.
const QString kUsable = QStringLiteral(
    "QCheckBox{background:#E8C825;color:#1d262e;border-radius:4px;padding-left:4px;}");
const QString kBlocked = QStringLiteral(
    "QCheckBox{background:#5A636B;color:#9AA3AB;border-radius:4px;padding-left:4px;}");

// The 2-pixel frame is inset by one pixel so the whole pen width stays inside the widget.
void paintPanel(QWidget* w) {
    QPainter p(w);
    p.fillRect(w->rect(), QColor(0x1E, 0x2B, 0x3A));
    p.setPen(QPen(QColor(0xDC, 0xE4, 0xEC), 2));
    p.drawRect(w->rect().adjusted(1, 1, -1, -1));
}

// adjustSize runs first so the centring uses the laid-out size; the max with 0 keeps the top-left
// corner on the parent when the widget is larger than its parent.
void centreOnParent(QWidget* w) {
    w->adjustSize();
    if (QWidget* p = w->parentWidget())
        w->move(std::max(0, (p->width() - w->width()) / 2),
                std::max(0, (p->height() - w->height()) / 2));
}

}  // namespace

// --- IOCheckComBO ---

int IOCheckComBO::labelWidth() {
    // The column widths are shared by the rows and by IOWidget's heading row, so each heading
    // lines up over its cells.
    return px(80, 72);
}
int IOCheckComBO::comboWidth() {
    return px(140, 118);
}
int IOCheckComBO::boxWidth() {
    return px(98, 80);
}

// m_row is zero-based; the label shows row + 1, and every emitted signal carries m_row.
IOCheckComBO::IOCheckComBO(int row, QWidget* parent) : QWidget(parent), m_row(row) {
    setObjectName(QStringLiteral("ioRow%1").arg(row));
    auto* line = new QHBoxLayout(this);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(px(6, 4));
    m_label = new QLabel(this);
    m_label->setFixedSize(labelWidth(), rowHeight() - 8);
    m_label->setAlignment(Qt::AlignCenter);
    m_label->setStyleSheet(QStringLiteral("color:yellow;"));
    fitLabel(m_label, tx(kMsgRow).arg(row + 1), fontPx());
    line->addWidget(m_label);
    m_triggerCombo = new ComboBox(this);
    m_triggerCombo->setObjectName(QStringLiteral("trigger"));
    styleCombo(m_triggerCombo, comboWidth());
    line->addWidget(m_triggerCombo);
    IOCheckComBO* self = this;
    using Slot = void (IOCheckComBO::*)(int);
    // stateChanged carries only the state, so box c is connected to its own slot kSlots[c], which
    // adds the column index before emitting clickeCheckBox.
    static constexpr Slot kSlots[8] = {&IOCheckComBO::Slotclick0, &IOCheckComBO::Slotclick1,
                                       &IOCheckComBO::Slotclick2, &IOCheckComBO::Slotclick3,
                                       &IOCheckComBO::Slotclick4, &IOCheckComBO::Slotclick5,
                                       &IOCheckComBO::Slotclick6, &IOCheckComBO::Slotclick7};
    for (int c = 0; c < 8; ++c) {
        auto* b = new CheckBox(QString(), this);
        b->setObjectName(QStringLiteral("box%1").arg(c));
        b->setFixedSize(boxWidth(), rowHeight() - 8);
        b->setFont(pixelFont(kTextFont, px(15, 12)));
        m_boxes[std::size_t(c)] = b;
        line->addWidget(b);
        connect(b, &QCheckBox::stateChanged, self, kSlots[c]);
    }
    m_cutCombo = new ComboBox(this);
    m_cutCombo->setObjectName(QStringLiteral("cutMode"));
    styleCombo(m_cutCombo, comboWidth());
    // The cut-mode items are fixed and added once; the trigger combo is refilled on every
    // showState.
    for (int m : kCutModeTexts)
        m_cutCombo->addItem(tx(m));
    line->addWidget(m_cutCombo);
    // activated is emitted only for the operator's picks, not for setCurrentIndex, so the updates
    // showState makes do not come back as changes.
    connect(m_triggerCombo, &QComboBox::activated, self,
            [self](int i) { self->SlotChangeTrigin(i); });
    connect(m_cutCombo, &QComboBox::activated, self, [self](int i) { self->SlotChangeCutMode(i); });
}

// m_first is the first trigger allowed for this row. The combo lists triggers from m_first up to
// detections() - 1, with the trigger value as item data. The shown index is trigger - m_first,
// clamped at 0. For example, first 2 and trigger 4 give index 2, while a trigger below the first
// gives index 0.
void IOCheckComBO::showState(const ioconfig::IoGrid& grid) {
    m_first = grid.firstTrigger(m_row);
    m_trigger = grid.trigger(m_row);
    {
        // The blocker keeps clear, addItem and setCurrentIndex from emitting while the list is
        // rebuilt.
        const QSignalBlocker block(m_triggerCombo);
        m_triggerCombo->clear();
        for (int s = m_first; s < grid.detections(); ++s)
            m_triggerCombo->addItem(grid.triggerText(s, language), s);
        m_triggerCombo->setCurrentIndex(std::max(0, m_trigger - m_first));
    }
    {
        const QSignalBlocker block(m_cutCombo);
        m_cutCombo->setCurrentIndex(grid.cutMode(m_row));
    }
    // All eight boxes are updated under signal blockers, so setting their checked state does not
    // emit clickeCheckBox and start another showGrid.
    for (int c = 0; c < 8; ++c) {
        CheckBox* b = m_boxes[std::size_t(c)];
        const QSignalBlocker block(b);
        // Boxes from detections() onward are hidden; with 3 detections, only boxes 0 to 2 show.
        b->setVisible(c < grid.detections());
        const bool blocked = grid.isBlocked(m_row, c);
        b->setCheckedState(grid.isChecked(m_row, c));
        b->setCheckable(!blocked);
        b->setEnabled(!blocked);
        b->setStyleSheet(blocked ? kBlocked : kUsable);
        b->setText(grid.boxText(c, language));
    }
}

void IOCheckComBO::SlotChangeTrigin(int item) {
    // The combo index is turned back into a trigger value by adding m_first; for example, first 2
    // and item 1 give 3. IOWidget::SlotChangeTrigin then subtracts firstTrigger again.
    emit changeTrigin(m_row, m_first + item);
}

void IOCheckComBO::SlotChangeCutMode(int item) {
    emit changeCutMode(m_row, item);
}

// --- IOWidget ---

IOWidget::IOWidget(Hooks hooks, QWidget* parent) : QWidget(parent), m_hooks(std::move(hooks)) {
    setObjectName(QStringLiteral("ioWidget"));
    // Without a parent, the screen is its own window without the usual title buttons.
    if (!parent)
        setWindowFlags(Qt::Window | Qt::CustomizeWindowHint);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(px(6, 4));
    // SetFixedSize makes the widget take its layout's size hint, so showGrid can shrink the screen
    // when rows and columns are hidden.
    column->setSizeConstraint(QLayout::SetFixedSize);

    // the detection count and "Not sequential detection"
    auto* top = new QHBoxLayout;
    // The caption spans the label width plus half a combo, and the count combo beside it is half a
    // combo wide plus a margin.
    auto* countLabel = heading(tx(kMsgDetections),
                               IOCheckComBO::labelWidth() + IOCheckComBO::comboWidth() / 2, this);
    countLabel->setStyleSheet(QStringLiteral("color:yellow;"));
    top->addWidget(countLabel);
    m_count = new ComboBox(this);
    m_count->setObjectName(QStringLiteral("detections"));
    styleCombo(m_count, IOCheckComBO::comboWidth() / 2 + px(30, 20));
    // The items run from 2 to 8, so a combo index is the detection count minus 2; prepare uses the
    // same offset.
    for (int n = 2; n <= 8; ++n)
        m_count->addItem(QString::number(n));
    top->addWidget(m_count);
    top->addSpacing(px(40, 20));
    m_notSequential = new CheckBox(tx(kMsgNotSequential), this);
    m_notSequential->setObjectName(QStringLiteral("notSequential"));
    m_notSequential->setFont(pixelFont(kTextFont, fontPx()));
    top->addWidget(m_notSequential);
    top->addStretch(1);
    column->addLayout(top);

    // headings over the rows
    auto* heads = new QHBoxLayout;
    heads->setSpacing(px(6, 4));
    // An empty heading over the row labels keeps the remaining headings aligned with their
    // columns.
    heads->addWidget(heading(QString(), IOCheckComBO::labelWidth(), this));
    heads->addWidget(heading(tx(kMsgTrigger), IOCheckComBO::comboWidth(), this));
    for (int c = 0; c < 8; ++c) {
        // The column headings are kept so that showGrid can hide those beyond the detection count.
        m_columnHeads[std::size_t(c)] =
            heading(tx(kMsgOrdinal1 + c), IOCheckComBO::boxWidth(), this);
        heads->addWidget(m_columnHeads[std::size_t(c)]);
    }
    heads->addWidget(heading(tx(kMsgCutMode), IOCheckComBO::comboWidth(), this));
    heads->addStretch(1);
    column->addLayout(heads);

    IOWidget* self = this;
    // All eight rows are created once; showGrid hides the rows from detections() onward.
    for (int r = 0; r < 8; ++r) {
        auto* row = new IOCheckComBO(r, this);
        m_rows[std::size_t(r)] = row;
        column->addWidget(row);
        connect(row, &IOCheckComBO::clickeCheckBox, self,
                [self](int rr, int c, int s) { self->SlotClickCheckBox(rr, c, s); });
        connect(row, &IOCheckComBO::changeTrigin, self,
                [self](int rr, int s) { self->SlotChangeTrigin(rr, s); });
        // A cut-mode change goes straight into the grid, with no showGrid redraw.
        connect(row, &IOCheckComBO::changeCutMode, self,
                [self](int rr, int m) { self->m_grid.setCutMode(rr, m); });
    }

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    const QSize button(px(180, 140), px(64, 48));
    // Adds reset, cancel and confirm from left to right; the object names let each button be found
    // by name.
    for (auto [id, name] : {std::pair{kMsgReset, "reset"}, std::pair{kMsgCancel, "cancel"},
                            std::pair{kMsgConfirm, "confirm"}}) {
        auto* b = new ColorButton(tx(id), this);
        b->setObjectName(QLatin1String(name));
        b->setFixedSize(button);
        buttons->addWidget(b);
        if (id == kMsgReset)
            connect(b, &QPushButton::clicked, self, [self] { self->reset(); });
        else if (id == kMsgCancel)
            connect(b, &QPushButton::clicked, self, [self] { self->reject(); });
        else
            connect(b, &QPushButton::clicked, self, [self] { self->accept(); });
    }
    column->addLayout(buttons);

    // The picked index is applied to the grid and redrawn first, then re-emitted as
    // currentIndexChanged.
    connect(m_count, &QComboBox::activated, self, [self](int i) {
        self->SlotChangeDetectNum(i);
        emit self->currentIndexChanged(i);
    });
    // The not-sequential flag is stored in the grid without a redraw.
    connect(m_notSequential, &QCheckBox::stateChanged, self,
            [self](int s) { self->m_grid.setNotSequential(s == Qt::Checked); });
    // The screen stays hidden until open().
    hide();
}

// The two top controls are set under signal blockers so that setting them does not write back into
// the grid. SlotChangeDetectNum then applies the count through changeDetectNum and redraws; for
// example, 5 detections give index 3.
void IOWidget::prepare(const SystemParams& from) {
    m_grid.prepare(from);
    {
        const QSignalBlocker block(m_count);
        m_count->setCurrentIndex(m_grid.detections() - 2);
    }
    {
        const QSignalBlocker block(m_notSequential);
        m_notSequential->setCheckedState(m_grid.notSequential());
    }
    SlotChangeDetectNum(m_grid.detections() - 2);
}

// When an edit copy is set, each open reloads the grid from it, so changes left behind by cancel
// are not shown again.
void IOWidget::open() {
    if (m_hooks.edit)
        prepare(*m_hooks.edit);
    show();
    raise();
    // Centring comes after show, with the size the layout has just settled on.
    centreOnParent(this);
}

void IOWidget::relabel() {
    showGrid();
}

// Every row is redrawn after each change, so whatever the grid now decides for the other rows
// (triggers, blocked boxes) is shown as well.
void IOWidget::showGrid() {
    const int n = m_grid.detections();
    for (int c = 0; c < 8; ++c)
        m_columnHeads[std::size_t(c)]->setVisible(c < n);
    for (int r = 0; r < 8; ++r) {
        IOCheckComBO* row = m_rows[std::size_t(r)];
        row->setVisible(r < n);
        row->showState(m_grid);
        // The row's layout is activated before adjustSize so that the row's width reflects its
        // hidden boxes.
        row->layout()->activate();  // narrower with fewer detections
        row->adjustSize();
    }
    layout()->activate();
    // A visible screen is recentred at its new size; a hidden one is only resized.
    if (isVisible())
        centreOnParent(this);
    else
        adjustSize();
}

void IOWidget::SlotChangeDetectNum(int index) {
    m_grid.changeDetectNum(index);
    showGrid();
}

void IOWidget::SlotClickCheckBox(int Detect, int NO, int state) {
    m_grid.clickCheckBox(Detect, NO, state == Qt::Checked);
    showGrid();
}

void IOWidget::SlotChangeTrigin(int Detect, int index) {
    // index is a trigger value (m_first + item from the row), so the row's firstTrigger is
    // subtracted before it goes to the grid.
    m_grid.changeTrigger(Detect, index - m_grid.firstTrigger(Detect));
    showGrid();
}

void IOWidget::reset() {
    m_grid.reset();
    showGrid();
}

void IOWidget::reject() {
    hide();
}

void IOWidget::accept() {
    // An unacceptable grid produces a warning and nothing else: the screen stays open and no
    // parameters are written.
    if (!m_grid.acceptable()) {
        if (m_hooks.prompt)
            m_hooks.prompt->warn(tx(kMsgLastNotChosen));
        return;
    }
    // The edit copy is written before the screen hides, and the accepted hook runs last so the
    // parameter page shows the new values.
    if (m_hooks.edit)
        m_grid.writeTo(*m_hooks.edit);
    hide();
    if (m_hooks.accepted)
        m_hooks.accepted();
}

void IOWidget::paintEvent(QPaintEvent*) {
    paintPanel(this);
}

// --- CustomIONameWidget ---

CustomIONameWidget::CustomIONameWidget(IOWidget& io, SystemParams& edit, QWidget* parent)
    : QWidget(parent), m_io(io), m_edit(edit) {
    setObjectName(QStringLiteral("ioNames"));
    if (!parent)
        setWindowFlags(Qt::Window | Qt::CustomizeWindowHint);
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(12, 12, 12, 12);
    grid->setHorizontalSpacing(px(8, 5));
    grid->setVerticalSpacing(px(8, 6));
    grid->setSizeConstraint(QLayout::SetFixedSize);
    // Cell size for the name grid; combos take the full height h, labels 8 pixels less.
    const int w = px(148, 118);
    const int h = px(52, 44);
    auto label = [&](const QString& text) {
        auto* l = new QLabel(this);
        l->setFixedSize(w, h - 8);
        l->setAlignment(Qt::AlignCenter);
        l->setStyleSheet(QStringLiteral("color:yellow;"));
        fitLabel(l, text, fontPx());
        return l;
    };
    // Builds a combo with count items named by name(i, language), so a combo index equals the
    // signal number; object names take the form input0 or output7.
    auto combo = [&](int count, QString (*name)(int, int), const char* objectName, int k) {
        auto* c = new ComboBox(this);
        c->setObjectName(QStringLiteral("%1%2").arg(QLatin1String(objectName)).arg(k));
        c->setFixedSize(w, h);
        c->setStyleSheet(ComboBox::itemStyle(h - 4));
        c->setFont(pixelFont(kTextFont, fontPx()));
        for (int i = 0; i < count; ++i)
            c->addItem(name(i, language));
        return c;
    };
    // Column k holds four rows: the input caption (triggerInputOfColumn(k) + 1), the input combo,
    // the output caption (detectionOutputOfColumn(k) + 1) and the output combo.
    for (int k = 0; k < 8; ++k) {
        grid->addWidget(label(tx(kMsgInput).arg(ioconfig::triggerInputOfColumn(k) + 1)), 0, k);
        m_inputs[std::size_t(k)] =
            combo(ioconfig::kInputSignals, ioconfig::inputSignalName, "input", k);
        grid->addWidget(m_inputs[std::size_t(k)], 1, k);
        grid->addWidget(label(tx(kMsgOutput).arg(ioconfig::detectionOutputOfColumn(k) + 1)), 2, k);
        m_outputs[std::size_t(k)] =
            combo(ioconfig::kOutputSignals, ioconfig::outputSignalName, "output", k);
        grid->addWidget(m_outputs[std::size_t(k)], 3, k);
    }
    auto* confirm = new ColorButton(tx(kMsgConfirm), this);
    confirm->setObjectName(QStringLiteral("confirm"));
    confirm->setFixedSize(w, px(64, 48));
    // Confirm sits under the last column, in row 4.
    grid->addWidget(confirm, 4, 7);
    CustomIONameWidget* self = this;
    connect(confirm, &QPushButton::clicked, self, [self] { self->accept(); });
    hide();
}

// The grid's stored indices are clamped into each combo's range, so an out-of-range value shows
// the first or last signal; for example, -1 shows index 0.
void CustomIONameWidget::prepare() {
    const auto& in = m_io.grid().inputNames();
    const auto& out = m_io.grid().outputNames();
    for (int k = 0; k < 8; ++k) {
        m_inputs[std::size_t(k)]->setCurrentIndex(
            std::clamp(in[std::size_t(k)], 0, ioconfig::kInputSignals - 1));
        m_outputs[std::size_t(k)]->setCurrentIndex(
            std::clamp(out[std::size_t(k)], 0, ioconfig::kOutputSignals - 1));
    }
    show();
    raise();
    centreOnParent(this);
}

// The combo indices become the names: they are stored in the grid, written to the edit copy, and
// then the IO screen's captions are rewritten and the screen is raised again.
void CustomIONameWidget::accept() {
    std::array<int, 8> in{}, out{};
    for (int k = 0; k < 8; ++k) {
        in[std::size_t(k)] = m_inputs[std::size_t(k)]->currentIndex();
        out[std::size_t(k)] = m_outputs[std::size_t(k)]->currentIndex();
    }
    m_io.grid().setNames(in, out);
    m_io.grid().writeNamesTo(m_edit);
    hide();
    m_io.relabel();
    m_io.show();
    m_io.raise();
}

void CustomIONameWidget::paintEvent(QPaintEvent*) {
    paintPanel(this);
}
