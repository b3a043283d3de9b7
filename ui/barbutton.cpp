/*
 * Paints the bar and column buttons. Each one shows the shared up or down picture, or a flat blue
 * fill when that picture is null, with a white caption that turns grey when the button is
 * disabled. The caption's font is the largest one that fits the padded room.
 */
#include "barbutton.h"

#include "display.h"
#include "pixmaps.h"

#include <QPainter>

namespace {
constexpr int kPictureUp = 2, kPictureDown = 3;  // buttonu.png, buttond.png
}

int buttonHeight() {
    return largeLayout() ? 56 : 48;
}

void BarButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QPixmap& back = gPixmaps().numbered[isDown() ? kPictureDown : kPictureUp];
    if (back.isNull())
        p.fillRect(rect(), isDown() ? QColor(0x27, 0x50, 0x6f) : QColor(0x3d, 0x6f, 0x98));
    else
        p.drawPixmap(rect(), back);
    // A wrapping caption gets 4 pixels of side padding instead of 8, which leaves each line a
    // little wider.
    const int pad = m_wrap ? 4 : 8;
    const QRect room = rect().adjusted(pad, 2, -pad, -2);
    const int wanted = largeLayout() ? 24 : 20;
    p.setFont(
        pixelFont(kTextFont, fittingPixelSize(kTextFont, wanted, text(), room.size(), 10, m_wrap)));
    p.setPen(isEnabled() ? QColor(Qt::white) : QColor(0xa0, 0xa0, 0xa0));
    p.drawText(room, Qt::AlignCenter | (m_wrap ? Qt::TextWordWrap : 0), text());
}
