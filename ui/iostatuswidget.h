#pragma once

#include "ioconfig.h"

#include <QPixmap>
#include <QStringList>
#include <QWidget>
#include <array>
#include <functional>

struct SystemParams;

// The status/IO bar along the bottom of the main window: parameter group and
// login state in red, date and cycle period in green, one lamp per IO channel
// with its name. The cycle's tick calls refresh(); the bar repaints only when
// what it shows changed. A press on it goes on to the main window.
class IOStatusWidget : public QWidget {
    Q_OBJECT
public:
    using Source = std::function<ioconfig::IoBarState()>;

    // names: the 18 channel names (ioconfig::channelNames), taken at start-up.
    IOStatusWidget(const SystemParams& params, QStringList names, Source source,
                   QWidget* parent = nullptr);

    // Reads the state and schedules a repaint when the content changed; true then.
    bool refresh();
    const ioconfig::IoBarContent& content() const { return m_content; }
    static int barHeight();

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;

private:
    const SystemParams& m_params;
    QStringList m_names;
    Source m_source;
    ioconfig::IoBarContent m_content;
    ioconfig::IoBarState m_shown;  // the state the content was decided from
    bool m_decided = false;
    // one pixel size for every lamp name, found again when the names or the width change
    int m_namePixel = 0;
    int m_namePixelWidth = -1;
    std::array<QPixmap, 2> m_lamps;  // lit and dark lamp at the drawn size
};
