/*
 * Builds the seven-button view pad and keeps it placed. Each button's click re-emits the pad's
 * matching signal. setState and setAnchor both end in place, which hides or shows, arranges and
 * moves the pad so its bottom-left corner sits on the anchor.
 */
#include "viewtools.h"

#include "colorbutton.h"
#include "display.h"
#include "pixmaps.h"

#include <QPainter>

int ViewToolBar::buttonSize() {
    return largeLayout() ? 64 : 52;
}

ViewToolBar::ViewToolBar(QWidget* parent) : QWidget(parent) {
    const Pixmaps& px = gPixmaps();
    // Both arrays follow the Button enum order, since b indexes pictures, signals and m_buttons
    // alike.
    const std::array<const QPixmap*, kButtonCount> pictures = {
        &px.moveUp, &px.moveDown, &px.moveLeft, &px.moveRight, &px.enlarge, &px.origin, &px.reduce};
    const std::array<void (ViewToolBar::*)(), kButtonCount> signals_ = {
        &ViewToolBar::moveUp,    &ViewToolBar::moveDown, &ViewToolBar::moveLeft,
        &ViewToolBar::moveRight, &ViewToolBar::enlarge,  &ViewToolBar::restore,
        &ViewToolBar::reduce};
    for (int b = 0; b < kButtonCount; ++b) {
        m_buttons[b] = new ColorButton(*pictures[b], this);
        m_buttons[b]->setFixedSize(buttonSize(), buttonSize());
        connect(m_buttons[b], &QPushButton::clicked, this, signals_[b]);
    }
    // the four arrows repeat while held
    for (int b = kUp; b <= kRight; ++b)
        m_buttons[b]->setStepRepeat();
    setState(0);
}

void ViewToolBar::setAnchor(QPoint bottomLeft) {
    m_anchor = bottomLeft;
    place();
}

void ViewToolBar::setState(int state) {
    m_state = state;
    place();
}

void ViewToolBar::place() {
    // Example on the small layout: 52-px buttons 58 apart give a full pad of 168 by 226.
    const int s = buttonSize(), gap = 6, step = s + gap;
    if (m_state == 0) {
        hide();
        return;
    }
    // All buttons first follow state 2, then enlarge is forced visible so state 1 shows it alone.
    for (ColorButton* b : m_buttons)
        b->setVisible(m_state == 2);
    m_buttons[kEnlarge]->setVisible(true);
    if (m_state == 1) {
        m_buttons[kEnlarge]->move(0, 0);
        resize(s, s);
    } else {
        // a cross of arrows around "restore", enlarge and reduce below
        m_buttons[kUp]->move(step, 0);
        m_buttons[kLeft]->move(0, step);
        m_buttons[kRestore]->move(step, step);
        m_buttons[kRight]->move(2 * step, step);
        m_buttons[kDown]->move(step, 2 * step);
        m_buttons[kEnlarge]->move(0, 3 * step);
        m_buttons[kReduce]->move(2 * step, 3 * step);
        resize(3 * step - gap, 4 * step - gap);
    }
    // Done after the resize, so the new height sets the top edge.
    move(m_anchor.x(), m_anchor.y() - height());
    show();
    raise();
}
