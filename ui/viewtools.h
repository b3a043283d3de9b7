#pragma once

#include <QPoint>
#include <QWidget>
#include <array>

class ColorButton;

// The seven view buttons of the main window (move up, down, left, right, enlarge, restore,
// reduce) as a small pad. State 0 hides the pad, 1 shows only the enlarge button, 2 all.
// The pad keeps its bottom-left corner at the anchor.
class ViewToolBar : public QWidget {
    Q_OBJECT
public:
    enum Button { kUp, kDown, kLeft, kRight, kEnlarge, kRestore, kReduce, kButtonCount };

    explicit ViewToolBar(QWidget* parent = nullptr);
    void setState(int state);
    int state() const { return m_state; }
    void setAnchor(QPoint bottomLeft);
    ColorButton* button(Button b) const { return m_buttons[b]; }
    static int buttonSize();

signals:
    void moveUp();
    void moveDown();
    void moveLeft();
    void moveRight();
    void enlarge();
    void restore();
    void reduce();

private:
    void place();

    std::array<ColorButton*, kButtonCount> m_buttons{};
    int m_state = 0;
    QPoint m_anchor;
};
