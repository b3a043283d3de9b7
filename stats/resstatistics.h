#pragma once

#include "statstree.h"

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <memory>

class Clock;
class StatsWriter;

// The production statistics store: hourly OK and NG counts per camera and
// detection for the running statistics day (ResStatistics.db), the daily
// archive of finished days in ./ResStatistics, and the display tree the
// statistics screen reads (the running day or an archived one).
class ResStatistics {
public:
    struct Settings {
        QString dir;             // working directory
        Clock* clock = nullptr;  // local time
        int cameras = 1;         // used cameras 1..8
        int detections = 2;      // used detections per cycle 1..8
        // One operation-record line (a repair, a failed archive).
        std::function<void(const QString&)> record;
        // Writes the counted rows on a thread of their own (the monitor);
        // otherwise save() writes them before it returns.
        bool background = false;
    };

    explicit ResStatistics(Settings s);
    ~ResStatistics();
    ResStatistics(const ResStatistics&) = delete;
    ResStatistics& operator=(const ResStatistics&) = delete;

    // Opens ResStatistics.db, repairing a missing or damaged file from the
    // template (or building it when the template is gone too), loads the
    // counts, reads the day start and changes day when it is over. False when
    // no usable file could be had: counting then goes on in memory only.
    bool init();
    bool fileUsable() const { return m_db.isOpen(); }

    // Counts one settled result in memory (hour 0..23); the row is written by
    // the next save(). Changes day first when the running one is over.
    void count(int hour, bool ok, int camera, int detection);
    // Writes the rows changed since the last save in one transaction (in the
    // background: hands them to the writing thread).
    bool save();
    // Waits until every saved row is on disk; false when a write failed.
    bool flush();
    // count() and save().
    void record(int hour, bool ok, int camera, int detection);

    // The display tree: kind 0 day shift, 1 night shift, 2 whole day.
    int value(int kind, bool ok, int camera, int detection) const;
    QList<int> hourSeries(int kind, bool ok, int camera, int detection) const;
    // Shows the running day (the display then follows new results).
    void showToday();
    // Shows an archived day by its name in the archive folder (without ".db"),
    // opened read-only. False, with the display unchanged, when it cannot be read.
    bool showArchivedDay(const QString& day);
    bool showingToday() const { return m_showingToday; }

    QString currentDate() const { return m_date; }
    qint64 dayStart() const { return m_dayStart; }
    // The archived days, names without ".db", oldest first.
    QStringList archivedDays() const;
    QString archiveDir() const;
    const StatTree& counting() const { return m_counting; }
    int cameras() const { return m_s.cameras; }
    int detections() const { return m_s.detections; }

    // Writes the spreadsheet of all days to path (.xlsx).
    bool exportXls(const QString& path, QString* why = nullptr) const;

    // Called after a day change (the screen refills its day list) and after a
    // counted result while the running day is shown (the screen refreshes).
    std::function<void()> dayChanged;
    std::function<void()> displayChanged;

private:
    QString file(const QString& name) const;
    // newDay: a missing file is the expected start of a new day, not a fault.
    bool openRunning(bool newDay = false);
    bool repairRunning();
    void loadCounting();
    void checkDay();
    bool archiveDay();
    void note(const QString& line);

    Settings m_s;
    QSqlDatabase m_db;  // checks, repairs and loads the running file
    std::unique_ptr<StatsWriter> m_writer;
    QString m_connection;
    StatTree m_counting;
    StatTree m_display;
    bool m_showingToday = true;
    std::array<bool, 64> m_dirty{};
    QString m_date;
    qint64 m_dayStart = 0;
    qint64 m_nextArchiveTry = 0;  // after a failed archive, the next attempt
};
