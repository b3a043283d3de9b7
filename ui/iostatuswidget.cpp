/*
 * Draws the IO status bar: a text block on the left (clock and cycle on top, group and login
 * below) and two rows of lamps, inputs above outputs. refresh pulls an IoBarState from the source
 * callback and stops early when sameShown finds nothing visible changed. Otherwise it asks
 * ioconfig::barContent for texts and lamps and repaints only when that content differs. paintEvent
 * lays out from m_content alone, keeping the scaled lamp pictures and the lamp-name font size
 * between paints.
 */
#include "iostatuswidget.h"

#include "display.h"
#include "pixmaps.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

namespace {

int textPixel() {
    return largeLayout() ? 16 : 13;
}

// A lamp: the lit or dark picture (scaled once), or a drawn circle when the
// picture is missing.
void drawLamp(QPainter& p, const QRect& r, bool lit, std::array<QPixmap, 2>& scaled) {
    // Index 0 of the cache and of the numbered pictures is the lit lamp, 1 the dark one. A picture
    // is rescaled only when the lamp's size changes.
    QPixmap& pic = scaled[lit ? 0 : 1];
    if (pic.size() != r.size()) {
        const QPixmap& source = gPixmaps().numbered[lit ? 0 : 1];
        if (!source.isNull())
            pic = source.scaled(r.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    if (!pic.isNull()) {
        p.drawPixmap(r.topLeft(), pic);
        return;
    }
    p.setPen(QPen(QColor(0x20, 0x20, 0x20), 1));
    p.setBrush(lit ? QColor(0x3C, 0xE0, 0x4A) : QColor(0x50, 0x58, 0x60));
    p.drawEllipse(r.adjusted(1, 1, -1, -1));
    p.setBrush(Qt::NoBrush);
}

}  // namespace

IOStatusWidget::IOStatusWidget(const SystemParams& params, QStringList names, Source source,
                               QWidget* parent)
    : QWidget(parent), m_params(params), m_names(std::move(names)), m_source(std::move(source)) {
    setObjectName(QStringLiteral("ioStatus"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFixedHeight(barHeight());
}

int IOStatusWidget::barHeight() {
    return largeLayout() ? 52 : 44;
}

bool IOStatusWidget::refresh() {
    // Without a source the bar never changes and refresh reports false.
    if (!m_source)
        return false;
    ioconfig::IoBarState s = m_source();
    // most ticks change nothing the bar shows: no texts are made for them
    if (m_decided && ioconfig::sameShown(s, m_shown))
        return false;
    // m_decided forces the first call to compute content, since m_shown held no real state before
    // it.
    m_decided = true;
    ioconfig::IoBarContent c = ioconfig::barContent(s, m_params, m_names);
    m_shown = std::move(s);
    // Content can stay equal while the state changed, for example input bits beyond the shown
    // lamps; then nothing repaints and refresh returns false.
    if (c == m_content)
        return false;
    // A change in lamp count clears the cached name size, so paintEvent fits names to the new slot
    // width.
    if (c.inputs.size() != m_content.inputs.size() || c.outputs.size() != m_content.outputs.size())
        m_namePixel = 0;
    m_content = std::move(c);
    update();
    return true;
}

void IOStatusWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor(0x12, 0x19, 0x20));
    p.setPen(QColor(0x3A, 0x46, 0x52));
    p.drawLine(0, 0, width(), 0);
    const int half = height() / 2;
    const int margin = 6;

    // texts: date and cycle on the first line, group and login below
    QFont f = pixelFont(kTextFont, textPixel());
    p.setFont(f);
    const QFontMetrics fm(f);
    const QString gap = QStringLiteral("  ");
    // The text block is as wide as the wider line, but the second line may widen it only to two
    // fifths of the bar. For example, on an 800-pixel bar with a 200-pixel clock line and a
    // 450-pixel group line, the width is min(450, max(200, 320)) = 320.
    const int clockWidth = fm.horizontalAdvance(m_content.clock) + 2 * margin;
    const int secondWidth =
        fm.horizontalAdvance(m_content.group + gap + m_content.login) + 2 * margin;
    // a long group name is cut short rather than pushing the lamps off the bar
    const int textWidth =
        std::min(std::max(clockWidth, secondWidth), std::max(clockWidth, width() * 2 / 5));
    p.setPen(QColor(0x3C, 0xE0, 0x4A));
    p.drawText(QRect(margin, 0, textWidth, half), Qt::AlignLeft | Qt::AlignVCenter,
               m_content.clock);
    p.setPen(QColor(0xFF, 0x40, 0x40));
    const int loginWidth =
        m_content.login.isEmpty() ? 0 : fm.horizontalAdvance(gap + m_content.login);
    // Only the group is elided, to the room left after the login, so the login text stays whole.
    QString second = fm.elidedText(m_content.group, Qt::ElideRight,
                                   std::max(0, textWidth - 2 * margin - loginWidth));
    if (!m_content.login.isEmpty())
        second += (second.isEmpty() ? QString() : gap) + m_content.login;
    p.drawText(QRect(margin, half, textWidth, half), Qt::AlignLeft | Qt::AlignVCenter, second);

    // lamps: inputs on the first line, outputs on the second
    const int left = textWidth + margin;
    const int room = width() - left - margin;
    // Slots are sized for the longer row and capped at 150 or 120 pixels. For example, a room of
    // 600 pixels with 9 lamps gives 66-pixel slots.
    const std::size_t most = std::max(m_content.inputs.size(), m_content.outputs.size());
    if (most == 0 || room <= 0)
        return;
    const int slot = std::min(room / int(most), largeLayout() ? 150 : 120);
    const int lamp = half - 6;
    const QSize nameRoom(slot - lamp - 5, half);
    // One size serves every lamp name. It starts one pixel below the text size and shrinks to
    // whatever fittingPixelSize reports for each name in turn. It is recomputed only after a width
    // change or after refresh clears it.
    if (m_namePixel == 0 || m_namePixelWidth != width()) {
        m_namePixel = textPixel() - 1;
        for (const auto* lamps : {&m_content.inputs, &m_content.outputs})
            for (const ioconfig::IoLamp& l : *lamps)
                m_namePixel = std::min(
                    m_namePixel, fittingPixelSize(kTextFont, m_namePixel, l.name, nameRoom, 8));
        m_namePixelWidth = width();
    }
    const QFont nameFont = pixelFont(kTextFont, m_namePixel);
    auto drawRow = [&](const std::vector<ioconfig::IoLamp>& lamps, int top) {
        for (std::size_t i = 0; i < lamps.size(); ++i) {
            const int x = left + int(i) * slot;
            drawLamp(p, QRect(x, top + 3, lamp, lamp), lamps[i].lit, m_lamps);
            const QString& name = lamps[i].name;
            p.setFont(nameFont);
            p.setPen(lamps[i].lit ? QColor(0xF5, 0xF5, 0xF5) : QColor(0xB8, 0xC2, 0xCC));
            p.drawText(QRect(x + lamp + 3, top, nameRoom.width(), half),
                       Qt::AlignLeft | Qt::AlignVCenter, name);
        }
    };
    drawRow(m_content.inputs, 0);
    drawRow(m_content.outputs, half);
}

void IOStatusWidget::mousePressEvent(QMouseEvent* e) {
    e->ignore();  // the main window handles presses on the bar
}
