/*
 * Draws a bar chart of produced and abnormal counts per hour: setData stores three parallel lists
 * and repaints, and paintEvent draws axes, a pair of bars per hour scaled to the largest count,
 * value labels and a legend in the top-right corner.
 */
#include "histogram.h"

#include "display.h"
#include "globals.h"

#include <QPainter>
#include <algorithm>

namespace {
constexpr int kMsgProduced = 1552, kMsgAbnormal = 1553;
const QColor kOk(0, 255, 0, 200);
const QColor kNg(255, 0, 0, 200);
}  // namespace

Histogram::Histogram(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void Histogram::setData(QList<int> hours, QList<int> ok, QList<int> ng) {
    m_hours = std::move(hours);
    m_ok = std::move(ok);
    m_ng = std::move(ng);
    update();
}

void Histogram::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const int w = width(), h = height();
    const int labelPx = largeLayout() ? 15 : 12;
    p.setFont(pixelFont(kTextFont, labelPx));
    const QColor ink(0xdd, 0xe6, 0xee);
    p.setPen(ink);
    const int base = h - 20;
    p.drawLine(20, base, w - 10, base);
    p.drawLine(20, base, 20, 10);

    // Only as many hours as the shortest list are drawn; extra entries in the longer lists are
    // ignored.
    const int n = int(std::min({m_hours.size(), m_ok.size(), m_ng.size()}));
    int maximum = 0;
    // Both lists share one maximum, so produced and abnormal bars use one scale; with no positive
    // count it stays 0 and every bar has zero height.
    for (int v : m_ok)
        maximum = std::max(maximum, v);
    for (int v : m_ng)
        maximum = std::max(maximum, v);
    // The width between the axes is split into n + 1 slots with bar centres at 20 + (i + 1) *
    // slot; w = 440 and n = 3 give slot 100 and centres 120, 220, 320.
    const double slot = n > 0 ? double(w - 40) / (n + 1) : 0;
    // Keeping 70 pixels back leaves room for the value label above the tallest bar.
    const double room = std::max(0, h - 70);
    const QFontMetrics fm(p.font());
    for (int i = 0; i < n; ++i) {
        const double centre = 20 + (i + 1) * slot;
        p.setPen(ink);
        p.drawText(QRectF(centre - slot / 2, base + 2, slot, 18), Qt::AlignHCenter | Qt::AlignTop,
                   QString::number(m_hours[i]));
        for (int side = 0; side < 2; ++side) {
            const int v = side == 0 ? m_ok[i] : m_ng[i];
            // A value of 50 with maximum 200 and room 230 gives a bar 57.5 pixels high.
            const double barH = maximum > 0 ? v * room / maximum : 0;
            // The produced bar fills the left half of the slot, the abnormal bar the right half.
            const QRectF bar(side == 0 ? centre - slot / 2 : centre, base - barH, slot / 2, barH);
            p.fillRect(bar, side == 0 ? kOk : kNg);
            p.setPen(ink);
            p.drawText(
                QRectF(bar.left() - 10, bar.top() - fm.height() - 1, bar.width() + 20, fm.height()),
                Qt::AlignHCenter | Qt::AlignBottom, QString::number(v));
        }
    }

    // legend, top right
    p.setFont(pixelFont(kTextFont, largeLayout() ? 14 : 11));
    const QFontMetrics lm(p.font());
    const QString okText = tx(kMsgProduced), ngText = tx(kMsgAbnormal);
    const int box = lm.height() - 4;
    // The starting x is chosen so both entries, with a 12-pixel gap between them, end 10 pixels
    // from the right edge.
    int x = w - 10 - (box + 4 + lm.horizontalAdvance(okText)) - 12 -
            (box + 4 + lm.horizontalAdvance(ngText));
    for (const auto& [colour, text] : {std::pair{kOk, okText}, std::pair{kNg, ngText}}) {
        p.fillRect(QRect(x, 4 + 2, box, box), colour);
        x += box + 4;
        p.setPen(ink);
        p.drawText(QPoint(x, 4 + lm.ascent()), text);
        x += lm.horizontalAdvance(text) + 12;
    }
}
