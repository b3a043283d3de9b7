/*
 * Draws push buttons in two looks. A picture button fills itself with its own pixmap. A caption
 * button draws a shared up or down background, a frame when checked, and a white caption at the
 * largest pixel size that fits inside its padding.
 */
#include "colorbutton.h"

#include "display.h"
#include "globals.h"
#include "inputrules.h"
#include "pixmaps.h"

#include <QPainter>
#include <algorithm>

namespace {
constexpr int kPictureUp = 2, kPictureDown = 3;  // buttonu.png, buttond.png
constexpr int kSmallestCaption = 8;
constexpr int kCaptionPadding = 4;  // each side
}  // namespace

ColorButton::ColorButton(const QString& caption, QWidget* parent, int sizeClass)
    : QPushButton(caption, parent), m_sizeClass(sizeClass) {
    setFocusPolicy(Qt::NoFocus);
}

ColorButton::ColorButton(const QPixmap& picture, QWidget* parent)
    : QPushButton(parent), m_ownPicture(true), m_picture(picture) {
    setFocusPolicy(Qt::NoFocus);
}

void ColorButton::setStepRepeat() {
    setAutoRepeat(true);
    // Held down, the first repeat comes after 300 ms and then one every 50 ms.
    setAutoRepeatDelay(300);
    setAutoRepeatInterval(50);
}

int ColorButton::captionPixelSize() const {
    const QSize room = rect().adjusted(kCaptionPadding, 0, -kCaptionPadding, 0).size();
    // The wanted size comes from layout, size class and language; at most it shrinks to 8 px.
    return fittingPixelSize(kTextFont, buttonFontSize(largeLayout(), m_sizeClass, language), text(),
                            room, kSmallestCaption);
}

void ColorButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (m_ownPicture) {
        p.drawPixmap(rect(), m_picture);
        return;
    }
    // a checked button (the selected page of a column) stays pressed and framed
    const bool pressed = isDown() || isChecked();
    const QPixmap& back = gPixmaps().numbered[pressed ? kPictureDown : kPictureUp];
    // Without a loaded background picture the button gets a flat fill, darker when pressed.
    if (back.isNull())
        p.fillRect(rect(), pressed ? QColor(0x27, 0x50, 0x6f) : QColor(0x3d, 0x6f, 0x98));
    else
        p.drawPixmap(rect(), back);
    if (isChecked()) {
        // Frame width grows with height, at least 2 px: a 64-px button gets 4. The inset keeps the
        // whole pen inside.
        const int w = std::max(2, height() / 16);
        p.setPen(QPen(QColor(0xff, 0xd4, 0x00), w));
        p.setBrush(Qt::NoBrush);
        p.drawRect(rect().adjusted(w / 2, w / 2, -(w + 1) / 2, -(w + 1) / 2));
    }
    p.setPen(Qt::white);
    p.setFont(pixelFont(kTextFont, captionPixelSize()));
    p.drawText(rect(), Qt::AlignCenter, text());
}
