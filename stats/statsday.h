#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

// The statistics day runs from 08:00 to 08:00 of the next calendar day and is
// named after the date on which it began.
namespace statsday {

constexpr int kFirstHour = 8;

// The most recent 08:00:00 at or before t.
QDateTime dayStartAt(const QDateTime& t);
// The date of the statistics day that holds t, "yyyy-MM-dd".
QString dateAt(const QDateTime& t);
// Whether a day that began at start is over at now: more than 86399 s have
// passed, or the clock now stands before its start (it was set back).
bool dayOver(qint64 startSecs, const QDateTime& now);

// restime.txt: the start of the running day in seconds since the epoch. An
// empty, non-numeric or non-positive content reads as nothing.
std::optional<qint64> readDayStart(const QString& file);
bool writeDayStart(const QString& file, qint64 secs);

// A name in dir that holds no file yet: "<date>.db", else "<date>_2.db", ...
QString freeArchiveName(const QString& dir, const QString& date);

}  // namespace statsday
