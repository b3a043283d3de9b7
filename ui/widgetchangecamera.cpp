/*
 * Lets the operator choose which camera each of up to eight screen positions shows. openFor
 * converts the caller's camera-to-position order into position-to-camera entries and fills one
 * combo per position; each combo change writes its row through set. OK warns about a camera named
 * twice; otherwise it hides the dialog and passes the converted order to commit. The conversions
 * sit in camorder, apart from the widgets.
 */
#include "widgetchangecamera.h"

#include "colorbutton.h"
#include "display.h"
#include "globals.h"
#include "operatorprompt.h"
#include "simplewidgets.h"

#include <QLabel>
#include <QPainter>
#include <QSignalBlocker>
#include <algorithm>

namespace {
enum : int {
    kMsgConfirm = 121,
    kMsgCancel = 1246,
    kMsgRow = 1337,
    kMsgCamera = 1338,
    kMsgRepeat = 1339
};
}

namespace camorder {

// Example: order {1, 0} with count 2 puts camera 0 at position 1 and camera 1 at position 0;
// entries outside 0..count-1 are skipped.
std::array<int, 8> positionsFromOrder(const std::array<int, 8>& order, int count) {
    std::array<int, 8> positions{0, 1, 2, 3, 4, 5, 6, 7};
    for (int c = 0; c < count && c < 8; ++c)
        if (order[std::size_t(c)] >= 0 && order[std::size_t(c)] < count)
            positions[std::size_t(order[std::size_t(c)])] = c;
    return positions;
}

std::array<int, 8> orderFromPositions(const std::array<int, 8>& positions, int count) {
    std::array<int, 8> order{0, 1, 2, 3, 4, 5, 6, 7};
    // The inverse of positionsFromOrder for a repeat-free table: position p showing camera c puts
    // p into order[c].
    for (int p = 0; p < count && p < 8; ++p)
        if (positions[std::size_t(p)] >= 0 && positions[std::size_t(p)] < 8)
            order[std::size_t(positions[std::size_t(p)])] = p;
    return order;
}

// Each position is compared with all earlier ones, so positions {0, 2, 2} report camera 2.
int repeatedCamera(const std::array<int, 8>& positions, int count) {
    for (int p = 0; p < count && p < 8; ++p)
        for (int q = 0; q < p; ++q)
            if (positions[std::size_t(p)] == positions[std::size_t(q)])
                return positions[std::size_t(p)];
    return -1;
}

}  // namespace camorder

WidgetChangeCamera::WidgetChangeCamera(OperatorPrompt& prompt,
                                       std::function<void(const std::array<int, 8>&)> commit,
                                       QWidget* parent)
    : QDialog(parent), m_prompt(prompt), m_commit(std::move(commit)) {
    setWindowFlags(Qt::FramelessWindowHint | Qt::Dialog);
    const bool large = largeLayout();
    const int rowH = large ? 52 : 36;
    const QSize labelSize(large ? 300 : 200, rowH - 8);
    const int fontPx = large ? 20 : 13;
    // Laid out for all eight rows; openFor hides the unused rows and shrinks the height.
    for (int p = 0; p < 8; ++p) {
        auto* l = new QLabel(tx(kMsgRow).arg(p + 1), this);
        l->setStyleSheet(QStringLiteral("color:yellow;"));
        l->setFixedSize(labelSize);
        l->setFont(pixelFont(kTextFont, fittingPixelSize(kTextFont, fontPx, l->text(), labelSize)));
        l->move(20, 20 + p * rowH);
        auto* combo = new ComboBox(this);
        combo->setObjectName(QStringLiteral("position%1").arg(p));
        combo->setStyleSheet(ComboBox::itemStyle(large ? 40 : 28));
        combo->setFont(pixelFont(kTextFont, fontPx));
        combo->setFixedSize(large ? 160 : 110, rowH - 8);
        combo->move(30 + labelSize.width(), 20 + p * rowH);
        m_labels[std::size_t(p)] = l;
        m_rows[std::size_t(p)] = combo;
    }
    WidgetChangeCamera* self = this;
    void (WidgetChangeCamera::*setters[8])(int) = {
        &WidgetChangeCamera::SetCameraNO0, &WidgetChangeCamera::SetCameraNO1,
        &WidgetChangeCamera::SetCameraNO2, &WidgetChangeCamera::SetCameraNO3,
        &WidgetChangeCamera::SetCameraNO4, &WidgetChangeCamera::SetCameraNO5,
        &WidgetChangeCamera::SetCameraNO6, &WidgetChangeCamera::SetCameraNO7};
    // Each combo reports to its own slot, which passes its row number to set.
    for (int p = 0; p < 8; ++p)
        connect(m_rows[std::size_t(p)], &QComboBox::currentIndexChanged, self, setters[p]);
    auto* ok = new ColorButton(tx(kMsgConfirm), this);
    ok->setObjectName(QStringLiteral("ok"));
    auto* cancel = new ColorButton(tx(kMsgCancel), this);
    cancel->setObjectName(QStringLiteral("cancel"));
    const QSize button(large ? 160 : 110, large ? 56 : 38);
    ok->setFixedSize(button);
    cancel->setFixedSize(button);
    const int width = 50 + labelSize.width() + (large ? 160 : 110);
    ok->move(20, 28 + 8 * rowH);
    cancel->move(width - 20 - button.width(), 28 + 8 * rowH);
    connect(ok, &QPushButton::clicked, self, [self] { self->SlotOK(); });
    connect(cancel, &QPushButton::clicked, self, [self] { self->reject(); });
    setFixedSize(width, 48 + 8 * rowH + button.height());
}

void WidgetChangeCamera::openFor(const std::array<int, 8>& order, int count) {
    m_count = std::clamp(count, 0, 8);
    m_positions = camorder::positionsFromOrder(order, m_count);
    const bool large = largeLayout();
    const int rowH = large ? 52 : 36;
    for (int p = 0; p < 8; ++p) {
        ComboBox* combo = m_rows[std::size_t(p)];
        // Signals are blocked while refilling, so clear and setCurrentIndex never reach set, and
        // m_positions keeps the converted values.
        const QSignalBlocker block(combo);
        combo->clear();
        for (int c = 0; c < m_count; ++c)
            combo->addItem(tx(kMsgCamera).arg(c + 1));
        // Unassigned positions keep their identity entry from positionsFromOrder.
        combo->setCurrentIndex(m_positions[std::size_t(p)]);
        combo->setVisible(p < m_count);
        m_labels[std::size_t(p)]->setVisible(p < m_count);
    }
    // the buttons follow the last row
    for (auto* b : findChildren<ColorButton*>())
        b->move(b->x(), 28 + std::max(m_count, 1) * rowH);
    // At least one row of height is kept, even with no cameras.
    setFixedHeight(48 + std::max(m_count, 1) * rowH + (large ? 56 : 38));
    show();
}

void WidgetChangeCamera::set(int position, int camera) {
    // A cleared combo reports -1, which leaves the position unchanged.
    if (camera >= 0)
        m_positions[std::size_t(position)] = camera;
}

void WidgetChangeCamera::SlotOK() {
    const int repeated = camorder::repeatedCamera(m_positions, m_count);
    // With a repeat the dialog stays open for another choice.
    if (repeated >= 0) {
        m_prompt.warn(tx(kMsgRepeat).arg(repeated + 1));
        return;
    }
    // Hidden before commit runs, so commit sees the dialog already closed.
    hide();
    if (m_commit)
        m_commit(camorder::orderFromPositions(m_positions, m_count));
}

void WidgetChangeCamera::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor(0x1E, 0x2B, 0x3A));
    p.setPen(QPen(QColor(0xDC, 0xE4, 0xEC), 2));
    // Inset by 1, so the 2-px frame lies fully inside the dialog.
    p.drawRect(rect().adjusted(1, 1, -1, -1));
}
