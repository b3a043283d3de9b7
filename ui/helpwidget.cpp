/*
 * HelpPages keeps the ordered page files, the index on show and a small cache of decoded pictures;
 * HelpWidget owns one built from the language's folder and maps its four buttons onto paging calls
 * followed by a repaint. Each paint asks picture() for the current page, which is decoded on first
 * use at a size fitting the widget; resizing clears the cache through setViewSize. Without a
 * picture a centred message is drawn, and the grey bar is painted last under the child buttons.
 */
#include "helpwidget.h"

#include "colorbutton.h"
#include "display.h"
#include "globals.h"

#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <algorithm>

namespace {
enum : int { kMsgPrevious = 1504, kMsgNext = 1505, kMsgAlarm = 1506, kMsgReturn = 1507 };
enum : int { kMsgNoPages = 2003 };
}  // namespace

HelpPages::HelpPages(const QStringList& files) : m_files(files.mid(0, kMaxPages)) {}

QString HelpPages::folderFor(const QString& dir, int language) {
    return dir + (language == 0 ? QStringLiteral("/help") : QStringLiteral("/help-en"));
}

QStringList HelpPages::list(const QString& folder) {
    QDir d(folder);
    QStringList names = d.entryList({QStringLiteral("*.png")}, QDir::Files | QDir::Readable);
    // QString ordering compares characters, so "10.png" comes before "2.png".
    std::sort(names.begin(), names.end());  // plain character order
    QStringList files;
    for (const QString& n : names.mid(0, kMaxPages))
        files << d.filePath(n);
    return files;
}

void HelpPages::next() {
    if (count() > 0)
        m_current = (m_current + 1) % count();
}

void HelpPages::previous() {
    if (count() > 0)
        m_current = m_current > 0 ? m_current - 1 : count() - 1;
}

void HelpPages::alarm() {
    if (count() > 0)
        m_current = std::min(int(kAlarmPage), count() - 1);
}

void HelpPages::setViewSize(QSize size) {
    // Held pictures were scaled for the old size, so a new size empties the cache while an
    // unchanged one keeps it.
    if (size == m_view)
        return;
    m_view = size;
    m_held.clear();
}

QImage HelpPages::picture() {
    if (m_current < 0 || m_current >= count())
        return {};
    for (const auto& [page, image] : m_held)
        if (page == m_current)
            return image;
    QImageReader reader(m_files[m_current]);
    QImage image;
    // Only pictures larger than the view, with a readable size, are scaled down; a 2000 by 1000
    // page in a 1024 by 768 view decodes at 1024 by 512, and smaller pages keep their own size.
    if (m_view.isValid() && reader.size().isValid() &&
        (reader.size().width() > m_view.width() || reader.size().height() > m_view.height()))
        reader.setScaledSize(reader.size().scaled(m_view, Qt::KeepAspectRatio));
    // A failed read leaves a null image, which is cached too, so the file is not read again until
    // it drops out of the cache.
    if (!reader.read(&image))
        image = QImage();
    m_held.emplace_back(m_current, image);
    // The oldest entry is dropped once more than kHeld pictures are held.
    while (m_held.size() > kHeld)
        m_held.pop_front();
    return image;
}

HelpWidget::HelpWidget(const QString& dir, int language, QWidget* parent)
    : QWidget(parent), m_pages(HelpPages::list(HelpPages::folderFor(dir, language))) {
    setObjectName(QStringLiteral("help"));
    const int captions[4] = {kMsgPrevious, kMsgNext, kMsgAlarm, kMsgReturn};
    const char* names[4] = {"previous", "next", "alarm", "return"};
    for (int i = 0; i < 4; ++i) {
        auto* b = new ColorButton(tx(captions[i]), this);
        b->setObjectName(QLatin1String(names[i]));
        m_buttons[std::size_t(i)] = b;
    }
    HelpWidget* self = this;
    connect(m_buttons[0], &QPushButton::clicked, self, [self] { self->SlotLast(); });
    connect(m_buttons[1], &QPushButton::clicked, self, [self] { self->SlotNext(); });
    connect(m_buttons[2], &QPushButton::clicked, self, [self] { self->SlotAlarm(); });
    connect(m_buttons[3], &QPushButton::clicked, self, [self] { self->SlotReturn(); });
    hide();
}

QRect HelpWidget::barRect() const {
    return largeLayout() ? QRect(0, 0, 630, 70) : QRect(0, 0, 355, 40);
}

void HelpWidget::resizeEvent(QResizeEvent*) {
    const bool large = largeLayout();
    const QSize size = large ? QSize(150, 60) : QSize(80, 30);
    for (int i = 0; i < 4; ++i) {
        ColorButton* b = m_buttons[std::size_t(i)];
        b->setFixedSize(size);
        // In the small layout the buttons start at x = 10, 95, 180 and 265, the last ending at 345
        // inside the 355-wide bar.
        b->move(10 + i * (size.width() + 5), 5);
    }
    // Pages are fitted to the whole widget, so this also sets the decode size.
    m_pages.setViewSize(this->size());
}

void HelpWidget::open(bool alarmPage) {
    if (alarmPage)
        m_pages.alarm();
    if (QWidget* p = parentWidget())
        setGeometry(p->rect());
    show();
    raise();
    update();
}

void HelpWidget::SlotReturn() {
    hide();
}

void HelpWidget::SlotNext() {
    m_pages.next();
    update();
}

void HelpWidget::SlotLast() {
    m_pages.previous();
    update();
}

void HelpWidget::SlotAlarm() {
    m_pages.alarm();
    update();
}

void HelpWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor(0x12, 0x1c, 0x27));
    const QImage page = m_pages.picture();
    if (!page.isNull()) {
        // The page is drawn from the top-left corner, not centred.
        p.drawImage(0, 0, page);
    } else {
        p.setPen(Qt::white);
        p.setFont(pixelFont(kTextFont, largeLayout() ? 32 : 20));
        p.drawText(rect(), Qt::AlignCenter, tx(kMsgNoPages));
    }
    p.fillRect(barRect(), Qt::gray);
}
