/*
 * Shows two read-only pages of name and value rows taken from conf.txt and confnext.txt in the
 * given directory. parseHardwareLines turns the file bytes into rows, and fill() rebuilds the
 * whole row grid from the page's file each time, then lays the two buttons along the bottom edge.
 * Showing takes the parent's full area and returns to page 0, next page toggles between the pages,
 * and confirm hides the viewer.
 */
#include "hardwareconfigurationwidget.h"

#include "colorbutton.h"
#include "display.h"
#include "globals.h"

#include <QFile>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>

namespace {
enum : int { kMsgConfirm = 121, kMsgNextPage = 1340 };
}

// Splits at newlines, drops a trailing carriage return so CRLF files read alike and skips blank
// lines; "Frame_rate\t30_fps\r" becomes name "Frame rate" and value "30 fps", and a line without a
// tab gets an empty value.
std::vector<HardwareLine> parseHardwareLines(const QByteArray& text) {
    std::vector<HardwareLine> lines;
    for (QString line : QString::fromUtf8(text).split(u'\n')) {
        if (line.endsWith(u'\r'))
            line.chop(1);
        if (line.trimmed().isEmpty())
            continue;
        const qsizetype tab = line.indexOf(u'\t');
        HardwareLine l;
        l.name = (tab < 0 ? line : line.left(tab)).replace(u'_', u' ').trimmed();
        l.value = tab < 0 ? QString() : line.mid(tab + 1).replace(u'_', u' ').trimmed();
        lines.push_back(std::move(l));
    }
    return lines;
}

HardwareConfigurationWidget::HardwareConfigurationWidget(QString dir,
                                                         std::function<int()> camerasFound,
                                                         QWidget* parent)
    : QWidget(parent), m_dir(std::move(dir)), m_camerasFound(std::move(camerasFound)) {
    const bool large = largeLayout();
    // The buttons are only sized here; fill() positions them once the widget has its final size.
    auto* next = new ColorButton(tx(kMsgNextPage), this);
    next->setObjectName(QStringLiteral("nextPage"));
    auto* ok = new ColorButton(tx(kMsgConfirm), this);
    ok->setObjectName(QStringLiteral("confirm"));
    const QSize button(large ? 170 : 118, large ? 56 : 38);
    next->setFixedSize(button);
    ok->setFixedSize(button);
    HardwareConfigurationWidget* self = this;
    connect(next, &QPushButton::clicked, self, [self] { self->slotNextpage(); });
    connect(ok, &QPushButton::clicked, self, [self] { self->slotConfirm(); });
    hide();
}

void HardwareConfigurationWidget::fill() {
    // Deleting the previous grid removes its labels with it; on the first call the pointer is null
    // and nothing is deleted.
    delete m_grid;
    m_grid = new QWidget(this);
    auto* grid = new QGridLayout(m_grid);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setVerticalSpacing(2);
    QFile f(m_dir + (m_page == 0 ? QStringLiteral("/conf.txt") : QStringLiteral("/confnext.txt")));
    // A missing or unreadable file leaves the page without rows, while the buttons stay usable.
    m_shown =
        f.open(QIODevice::ReadOnly) ? parseHardwareLines(f.readAll()) : std::vector<HardwareLine>{};
    const int fontPx = largeLayout() ? 18 : 12;
    int row = 0;
    for (HardwareLine& l : m_shown) {
        if (l.name == QLatin1String("Count"))
            l.value = QString::number(m_camerasFound ? m_camerasFound() : 0);
        // Rows without a value are drawn cyan as headings, rows with a value yellow.
        const QString colour =
            l.value.isEmpty() ? QStringLiteral("color:cyan;") : QStringLiteral("color:yellow;");
        for (int col = 0; col < 2; ++col) {
            auto* label = new QLabel(col == 0 ? l.name : l.value, m_grid);
            label->setStyleSheet(colour);
            label->setFont(pixelFont(kTextFont, fontPx));
            grid->addWidget(label, row, col);
        }
        ++row;
    }
    // The stretch below the last row keeps the rows packed at the top.
    grid->setRowStretch(row, 1);
    const int margin = largeLayout() ? 30 : 15;
    const int buttons = largeLayout() ? 76 : 52;
    // In the small layout on an 800 by 600 area the grid gets 15, 15, 770, 518, leaving the bottom
    // strip for the buttons.
    m_grid->setGeometry(margin, margin, width() - 2 * margin, height() - 2 * margin - buttons);
    m_grid->show();
    // The grid widget is a direct child too but no ColorButton, so only the two buttons are found.
    const auto bs = findChildren<ColorButton*>(Qt::FindDirectChildrenOnly);
    for (ColorButton* b : bs) {
        const bool isNext = b->objectName() == QLatin1String("nextPage");
        b->move(isNext ? margin : width() - margin - b->width(), height() - margin - b->height());
    }
}

void HardwareConfigurationWidget::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    // The geometry is set before fill() so that fill() lays everything out over the parent's size.
    if (parentWidget())
        setGeometry(parentWidget()->rect());
    m_page = 0;
    fill();
}

void HardwareConfigurationWidget::slotNextpage() {
    m_page = 1 - m_page;
    fill();
}

void HardwareConfigurationWidget::slotConfirm() {
    hide();
}

void HardwareConfigurationWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor(0x1E, 0x2B, 0x3A));
}
