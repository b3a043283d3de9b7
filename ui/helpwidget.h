#pragma once

#include <QImage>
#include <QSize>
#include <QStringList>
#include <QWidget>
#include <array>
#include <deque>
#include <utility>

class ColorButton;

// The help pages: the folder's PNG files in name order (at most 50), the page
// on show, and the pictures decoded on demand, at most two held. Paging wraps;
// without pages it stays on page 0 and there is no picture to show. The alarm
// page is the seventh, or the last one of a shorter manual.
class HelpPages {
public:
    static constexpr int kMaxPages = 50;
    static constexpr int kAlarmPage = 6;
    static constexpr std::size_t kHeld = 2;

    HelpPages() = default;
    explicit HelpPages(const QStringList& files);

    // "./help" for Simplified Chinese, "./help-en" for the other languages, under dir.
    static QString folderFor(const QString& dir, int language);
    // Plain readable "*.png" files of folder, by file name, at most kMaxPages.
    static QStringList list(const QString& folder);

    int count() const { return int(m_files.size()); }
    int current() const { return m_current; }
    void next();
    void previous();
    void alarm();

    // Pictures are scaled to fit this size (keeping their shape) as they are decoded.
    void setViewSize(QSize size);
    // The current page's picture; null without pages or when the file cannot be read.
    QImage picture();
    int held() const { return int(m_held.size()); }

private:
    QStringList m_files;
    int m_current = 0;
    QSize m_view;
    std::deque<std::pair<int, QImage>> m_held;
};

// The full-screen help: the current page with a bar of four buttons (previous,
// next, alarm page, return) over its top-left corner.
class HelpWidget : public QWidget {
    Q_OBJECT
public:
    HelpWidget(const QString& dir, int language, QWidget* parent = nullptr);

    HelpPages& pages() { return m_pages; }
    ColorButton* button(int i) const { return m_buttons[std::size_t(i)]; }
    // Opens the screen on the current page, or on the alarm page.
    void open(bool alarmPage = false);

public slots:
    void SlotReturn();
    void SlotNext();
    void SlotLast();
    void SlotAlarm();

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    QRect barRect() const;

    HelpPages m_pages;
    std::array<ColorButton*, 4> m_buttons{};
};
