#pragma once

#include <QPushButton>

// Height of a button of the main window's bar and of the editor's column.
int buttonHeight();

// A column button: the shared button picture with a caption as large as the
// button allows, so that it reads at arm's length on the small panel too.
// A wrapping caption may break between words to stay larger.
class BarButton : public QPushButton {
public:
    explicit BarButton(QWidget* parent, bool wrap = false) : QPushButton(parent), m_wrap(wrap) {
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    bool m_wrap;
};
