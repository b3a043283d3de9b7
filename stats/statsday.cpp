/*
 * Works out the 08:00-to-08:00 statistics day and handles its small files. The day start is stored
 * as plain decimal seconds and written atomically. Archive names are chosen so that no earlier
 * archive is overwritten.
 */
#include "statsday.h"

#include "atomicfile.h"

#include <QFile>
#include <QIODevice>
#include <QTimeZone>

namespace statsday {

QDateTime dayStartAt(const QDateTime& t) {
    QDate date = t.date();
    // A time before 08:00 belongs to the day that began the previous morning, so 03:15 maps to
    // 08:00 of the day before.
    if (t.time().hour() < kFirstHour)
        date = date.addDays(-1);
    return QDateTime(date, QTime(kFirstHour, 0), t.timeZone());
}

QString dateAt(const QDateTime& t) {
    return dayStartAt(t).date().toString(QStringLiteral("yyyy-MM-dd"));
}

bool dayOver(qint64 startSecs, const QDateTime& now) {
    const qint64 n = now.toSecsSinceEpoch();
    // 86399 s is one second short of 24 h, so the day is over from start + 86400 s on.
    return n - startSecs > 86399 || n < startSecs;
}

std::optional<qint64> readDayStart(const QString& file) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    bool ok = false;
    // Only the first 64 bytes are read; surrounding white space is ignored.
    const qint64 v = f.read(64).trimmed().toLongLong(&ok);
    if (!ok || v <= 0)
        return std::nullopt;
    return v;
}

bool writeDayStart(const QString& file, qint64 secs) {
    return writeFileAtomically(
        file, [secs](QIODevice& out) { return out.write(QByteArray::number(secs)) > 0; });
}

QString freeArchiveName(const QString& dir, const QString& date) {
    QString name = dir + u'/' + date + QStringLiteral(".db");
    // Counts up from 2 until a name is free: with "<date>.db" and "<date>_2.db" present, the
    // result is "<date>_3.db".
    for (int n = 2; QFile::exists(name); ++n)
        name = dir + u'/' + date + QStringLiteral("_%1.db").arg(n);
    return name;
}

}  // namespace statsday
