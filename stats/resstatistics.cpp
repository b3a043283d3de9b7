/*
 * Keeps per-hour ok and not-ok counts for each camera and detection in m_counting. It stores them
 * as rows of the running day's SQLite file through a StatsWriter. init() must run first: it opens
 * or repairs that file, loads the counts and fixes when the day began. When the day ends,
 * checkDay() moves the file into the archive named after its date and starts a new one, retrying
 * every minute while it fails. value() and hourSeries() read m_display, a recomputed copy of
 * either today or an archived day.
 */
#include "resstatistics.h"

#include "databases.h"
#include "platform.h"
#include "statsday.h"
#include "statsexport.h"
#include "statswriter.h"

#include <glog/logging.h>
#include <QDir>
#include <QFile>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>

namespace {

constexpr auto kRunning = "ResStatistics.db";
constexpr auto kTemplate = "ResStatisticsNULL.db";
constexpr auto kDayStartFile = "restime.txt";
constexpr auto kArchive = "ResStatistics";
constexpr auto kTable = "resstatistics";

// Appends _2, _3 and so on until Qt knows no connection by that name, so several instances and the
// temporary checks can coexist.
QString uniqueConnection(const QString& base) {
    QString name = base;
    for (int n = 2; QSqlDatabase::contains(name); ++n)
        name = base + QStringLiteral("_%1").arg(n);
    return name;
}

// Reads the leaves of the used cameras and detections from an open file.
void loadLeaves(QSqlDatabase& db, StatTree& tree, int cameras, int detections) {
    // One prepared query is rebound per leaf. A missing row leaves that leaf as it was, and
    // finish() resets the query for the next bind.
    QSqlQuery q(db);
    q.prepare(QStringLiteral("select value1 ,value2 from resstatistics where name=?"));
    for (int c = 0; c < cameras; ++c) {
        for (int d = 0; d < detections; ++d) {
            q.addBindValue(StatTree::rowName(c, d));
            if (q.exec() && q.next()) {
                StatTree::parseHours(q.value(0).toString(), tree.node(c, d).value1);
                StatTree::parseHours(q.value(1).toString(), tree.node(c, d).value2);
            }
            q.finish();
        }
    }
}

// Inserts the rows of the 81 nodes a file lacks, with zero counts.
bool addMissingRows(QSqlDatabase& db) {
    QSet<QString> present;
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("select name from resstatistics")))
        return false;
    while (q.next())
        present.insert(q.value(0).toString());
    q.finish();
    // At least 81 distinct names means nothing is added.
    if (present.size() >= 81)
        return true;
    const QString zeros = StatTree::hoursText({});
    // All inserts share one transaction, so a failure rolls back to the file as it was.
    if (!db.transaction())
        return false;
    QSqlQuery ins(db);
    ins.prepare(
        QStringLiteral("insert into resstatistics (name, value1, value2) values (?, ?, ?)"));
    for (int c = 0; c <= StatTree::kAll; ++c) {
        for (int d = 0; d <= StatTree::kAll; ++d) {
            const QString name = StatTree::rowName(c, d);
            if (present.contains(name))
                continue;
            ins.addBindValue(name);
            ins.addBindValue(zeros);
            ins.addBindValue(zeros);
            if (!ins.exec()) {
                db.rollback();
                return false;
            }
        }
    }
    return db.commit();
}

// Creates an empty statistics day file: the table and its 81 zero rows.
bool buildEmpty(const QString& path) {
    QFile::remove(path);
    const QString connection = uniqueConnection(QStringLiteral("dbResStatisticsNew"));
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(path);
        ok = db.open() &&
             QSqlQuery(db).exec(QStringLiteral(
                 "CREATE TABLE resstatistics (name TEXT, value1 TEXT, value2 TEXT)")) &&
             addMissingRows(db);
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
    // A half-built file is deleted.
    if (!ok)
        QFile::remove(path);
    return ok;
}

bool healthyFile(const QString& path) {
    if (!QFile::exists(path))
        return false;
    const QString connection = uniqueConnection(QStringLiteral("dbResStatisticsCheck"));
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        // Opened read-only so that checking cannot change the file.
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        db.setDatabaseName(path);
        ok = db.open() && db::isHealthy(db, QLatin1String(kTable));
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
    return ok;
}

}  // namespace

ResStatistics::ResStatistics(Settings s) : m_s(std::move(s)) {
    m_s.cameras = std::clamp(m_s.cameras, 1, 8);
    m_s.detections = std::clamp(m_s.detections, 1, 8);
    m_connection = uniqueConnection(QStringLiteral("dbResStatistics"));
    m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    m_writer = std::make_unique<StatsWriter>(file(QLatin1String(kRunning)), m_s.background);
}

// Dirty leaves are submitted and the writer is destroyed before the database handle is released
// and its connection removed.
ResStatistics::~ResStatistics() {
    save();
    m_writer.reset();  // writes what is left
    m_db.close();
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_connection);
}

QString ResStatistics::file(const QString& name) const {
    return m_s.dir + u'/' + name;
}

QString ResStatistics::archiveDir() const {
    return file(QLatin1String(kArchive));
}

void ResStatistics::note(const QString& line) {
    LOG(WARNING) << "statistics: " << line.toStdString();
    if (m_s.record)
        m_s.record(line);
}

bool ResStatistics::repairRunning() {
    const QString running = file(QLatin1String(kRunning));
    const QString tmpl = file(QLatin1String(kTemplate));
    if (QFile::exists(running)) {
        // the damaged file is kept aside for inspection
        const QString aside = running + QStringLiteral(".bad");
        QFile::remove(aside);
        // If the damaged file can neither be renamed aside nor deleted, the repair gives up.
        if (!QFile::rename(running, aside) && !QFile::remove(running))
            return false;
    }
    if (healthyFile(tmpl) && QFile::copy(tmpl, running)) {
        // The copy is made writable for the owner.
        QFile::setPermissions(running, QFile::permissions(running) | QFileDevice::WriteOwner);
        return true;
    }
    // no usable template: the empty day is built here, and the template anew
    if (!buildEmpty(running))
        return false;
    // The template is replaced by a copy of the freshly built empty day.
    QFile::remove(tmpl);
    QFile::copy(running, tmpl);
    return true;
}

bool ResStatistics::openRunning(bool newDay) {
    m_writer->closeFile();
    m_db.close();
    const QString running = file(QLatin1String(kRunning));
    for (int attempt = 0; attempt < 2; ++attempt) {
        // Attempt 0 opens the existing file if there is one; attempt 1 always repairs first. A
        // missing file on a new day is expected, so no note is recorded for it.
        if (attempt > 0 || !QFile::exists(running)) {
            if (attempt > 0 || !newDay)
                note(QStringLiteral("%1 repaired from %2")
                         .arg(QLatin1String(kRunning), QLatin1String(kTemplate)));
            // A failed repair skips the open; after the second attempt the method returns false.
            if (!repairRunning())
                continue;
        }
        m_db.setDatabaseName(running);
        QString why;
        if (m_db.open() && db::isHealthy(m_db, QLatin1String(kTable), &why) && addMissingRows(m_db))
            return true;
        LOG(WARNING) << "statistics: " << running.toStdString()
                     << " unusable: " << why.toStdString() << m_db.lastError().text().toStdString();
        m_db.close();
    }
    return false;
}

bool ResStatistics::init() {
    // If the file is unusable, the counts start at zero.
    const bool usable = openRunning();
    m_counting.clear();
    if (usable)
        loadLeaves(m_db, m_counting, m_s.cameras, m_s.detections);
    m_dirty = {};

    const QString timeFile = file(QLatin1String(kDayStartFile));
    // A day start saved earlier survives a restart, so the same day continues.
    if (const auto start = statsday::readDayStart(timeFile)) {
        m_dayStart = *start;
    } else {
        m_dayStart = statsday::dayStartAt(m_s.clock->now()).toSecsSinceEpoch();
        if (!statsday::writeDayStart(timeFile, m_dayStart))
            note(QStringLiteral("cannot write ") + QLatin1String(kDayStartFile));
    }
    // the running day is named after the date on which it began
    m_date = statsday::dateAt(QDateTime::fromSecsSinceEpoch(m_dayStart));
    // Archives at once if the program was off across the day boundary.
    checkDay();
    m_showingToday = true;
    m_display = m_counting;
    m_display.recompute();
    return m_db.isOpen();
}

bool ResStatistics::archiveDay() {
    const QString running = file(QLatin1String(kRunning));
    if (QFile::exists(running)) {
        // Counts are saved and flushed before the file is closed and moved.
        save();
        if (!m_writer->flush())
            note(QStringLiteral("the last statistics of %1 could not be written").arg(m_date));
        m_writer->closeFile();
        m_db.close();
        const QString dir = archiveDir();
        const QString target = statsday::freeArchiveName(dir, m_date);
        if (!QDir().mkpath(dir) || !QFile::rename(running, target)) {
            // the finished day stays the running one until it can be moved
            openRunning();
            const QString line =
                QStringLiteral("cannot archive the statistics of %1 to %2").arg(m_date, target);
            // m_nextArchiveTry is 0 only on the first failure since the last success, so the note
            // is recorded once.
            if (m_nextArchiveTry == 0)
                note(line);  // once; the attempts go on every minute
            else
                LOG(WARNING) << "statistics: " << line.toStdString();
            return false;
        }
    }
    m_counting.clear();
    m_dirty = {};
    // On success the counts restart at zero in a new running file, created without a note.
    openRunning(true);
    return true;
}

void ResStatistics::checkDay() {
    const QDateTime now = m_s.clock->now();
    // Does nothing until the day is over and any retry time has passed. A failure at 00:00:10
    // means no attempt before 00:01:10.
    if (!statsday::dayOver(m_dayStart, now) || now.toSecsSinceEpoch() < m_nextArchiveTry)
        return;
    if (!archiveDay()) {
        m_nextArchiveTry = now.toSecsSinceEpoch() + 60;
        return;
    }
    m_nextArchiveTry = 0;
    // The new day starts from now, not from the old start.
    m_dayStart = statsday::dayStartAt(now).toSecsSinceEpoch();
    m_date = statsday::dateAt(now);
    if (!statsday::writeDayStart(file(QLatin1String(kDayStartFile)), m_dayStart))
        note(QStringLiteral("cannot write ") + QLatin1String(kDayStartFile));
    if (m_showingToday) {
        m_display = m_counting;
        m_display.recompute();
    }
    if (dayChanged)
        dayChanged();
}

void ResStatistics::count(int hour, bool ok, int camera, int detection) {
    if (hour < 0 || hour > 23 || camera < 0 || camera > 7 || detection < 0 || detection > 7)
        return;
    // Checked first, so a count after the boundary goes into the new day.
    checkDay();
    StatNode& leaf = m_counting.node(camera, detection);
    ++(ok ? leaf.value1 : leaf.value2)[std::size_t(hour)];
    // One dirty flag per leaf; camera 2, detection 5 gives index 21.
    m_dirty[std::size_t(camera * 8 + detection)] = true;
    if (m_showingToday) {
        m_display = m_counting;
        m_display.recompute();
        if (displayChanged)
            displayChanged();
    }
}

bool ResStatistics::save() {
    std::vector<StatsWriter::Row> rows;
    for (int i = 0; i < 64; ++i) {
        if (!m_dirty[std::size_t(i)])
            continue;
        const StatNode& leaf = m_counting.node(i / 8, i % 8);
        rows.push_back({StatTree::rowName(i / 8, i % 8), StatTree::hoursText(leaf.value1),
                        StatTree::hoursText(leaf.value2)});
    }
    // Nothing dirty means the writer is not called.
    if (rows.empty())
        return true;
    m_dirty = {};
    return m_writer->submit(rows);
}

bool ResStatistics::flush() {
    return m_writer->flush();
}

void ResStatistics::record(int hour, bool ok, int camera, int detection) {
    count(hour, ok, camera, detection);
    save();
}

int ResStatistics::value(int kind, bool ok, int camera, int detection) const {
    // kind selects one of the three totals. Index 8 is accepted here but not in count().
    if (kind < 0 || kind > 2 || camera < 0 || camera > 8 || detection < 0 || detection > 8)
        return 0;
    const StatNode& n = m_display.node(camera, detection);
    return (ok ? n.total1 : n.total2)[std::size_t(kind)];
}

QList<int> ResStatistics::hourSeries(int kind, bool ok, int camera, int detection) const {
    QList<int> out;
    if (kind < 0 || kind > 2 || camera < 0 || camera > 8 || detection < 0 || detection > 8)
        return out;
    const StatNode& n = m_display.node(camera, detection);
    // The hours come from statHours(kind), in its order.
    for (int h : statHours(kind))
        out.append((ok ? n.value1 : n.value2)[std::size_t(h)]);
    return out;
}

void ResStatistics::showToday() {
    m_showingToday = true;
    m_display = m_counting;
    m_display.recompute();
}

bool ResStatistics::showArchivedDay(const QString& day) {
    // Names with a slash or a leading dot are refused, so the path stays inside the archive
    // folder.
    if (day.isEmpty() || day.contains(u'/') || day.startsWith(u'.'))
        return false;
    const QString path = archiveDir() + u'/' + day + QStringLiteral(".db");
    if (!QFile::exists(path))
        return false;
    const QString connection = uniqueConnection(QStringLiteral("dbListRes"));
    bool ok = false;
    StatTree tree;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        db.setDatabaseName(path);
        ok = db.open() && db::isHealthy(db, QLatin1String(kTable));
        if (ok)
            loadLeaves(db, tree, m_s.cameras, m_s.detections);
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
    if (!ok)
        return false;
    // m_display changes only when the archived file opened and passed the health check.
    m_display = tree;
    m_display.recompute();
    m_showingToday = false;
    return true;
}

QStringList ResStatistics::archivedDays() const {
    QStringList days;
    const QStringList files =
        QDir(archiveDir()).entryList({QStringLiteral("*.db")}, QDir::Files, QDir::Name);
    // Entries come sorted by name, and chopping three characters removes ".db".
    for (const QString& f : files)
        days.append(f.chopped(3));
    return days;
}

// Exports today's counts, whatever day is on display.
bool ResStatistics::exportXls(const QString& path, QString* why) const {
    return exportStatistics(path, m_s.cameras, sheetDayFrom(m_counting, m_date), archiveDir(), why);
}
