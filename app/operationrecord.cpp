/*
 * Keeps the operation record in a SQLite file reached through one named connection, which open
 * creates on demand and reopens, so insert and clear work again after close. A date file beside it
 * holds the day the current record belongs to. checkDate compares that day with the clock; on a
 * new day it closes the connection, moves the file into the archive folder under the stored date,
 * copies a blank template in its place and stores the new date. readAll and archivedDates are
 * static and use their own short-lived connection or a directory listing.
 */
#include "operationrecord.h"

#include "platform.h"

#include <glog/logging.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

namespace {
const QString kDateFormat = QStringLiteral("yyyy-MM-dd");

// Looks the shared connection up without opening it (false), so callers test isValid and isOpen
// themselves.
QSqlDatabase connection() {
    return QSqlDatabase::database(QLatin1String(OperationRecord::kConnection), false);
}
}  // namespace

OperationRecord::OperationRecord(QString dir, Clock& clock)
    : m_dir(std::move(dir)), m_clock(clock) {}

OperationRecord::~OperationRecord() {
    close();
    QSqlDatabase::removeDatabase(QLatin1String(kConnection));
}

// Can be called before every statement: the SQLite driver is registered under kConnection only on
// first use, and an open connection returns at once.
bool OperationRecord::open() {
    QSqlDatabase db = connection();
    if (!db.isValid())
        db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QLatin1String(kConnection));
    if (db.isOpen())
        return true;
    db.setDatabaseName(m_dir + QStringLiteral("/RECORD.db"));
    if (!db.open())
        return false;
    QSqlQuery q(db);
    // FULL synchronous mode has SQLite sync each commit to disk, so a row reported as written
    // survives a power cut.
    q.exec(QStringLiteral("PRAGMA synchronous=FULL"));
    // a record file lost at run time is replaced by an empty one
    q.exec(QStringLiteral(
        "CREATE TABLE IF NOT EXISTS RECORD(recordtime TEXT, recordpassword TEXT, remarks TEXT)"));
    return true;
}

void OperationRecord::close() {
    QSqlDatabase db = connection();
    if (db.isValid() && db.isOpen())
        db.close();
}

bool OperationRecord::isOpen() const {
    const QSqlDatabase db = connection();
    return db.isValid() && db.isOpen();
}

bool OperationRecord::insert(const QString& levelText, const QString& text) {
    if (!open())
        return false;
    QSqlDatabase db = connection();
    QSqlQuery q(db);
    q.prepare(
        QStringLiteral("INSERT INTO RECORD(recordtime, recordpassword, remarks) VALUES(?, ?, ?)"));
    // Only the time of day is stored, as hh.mm.ss (14:05:09 becomes "14.05.09"); the day follows
    // from the file holding the row, today's file or an archive named for its date.
    q.addBindValue(m_clock.now().time().toString(QStringLiteral("hh.mm.ss")));
    q.addBindValue(levelText);
    q.addBindValue(text);
    if (!q.exec()) {
        LOG(WARNING) << "record lost: " << q.lastError().text().toStdString();
        return false;
    }
    return true;
}

bool OperationRecord::clear() {
    if (!open())
        return false;
    QSqlDatabase db = connection();
    return QSqlQuery(db).exec(QStringLiteral("DELETE FROM RECORD"));
}

void OperationRecord::readStoredDate() {
    QFile f(m_dir + QStringLiteral("/time.txt"));
    if (f.open(QIODevice::ReadOnly)) {
        // Takes the first whitespace-separated token, so a trailing newline or extra text is
        // ignored; a token that does not parse leaves an invalid date.
        const QString token = QString::fromLatin1(f.readAll()).simplified().section(u' ', 0, 0);
        m_storedDate = QDate::fromString(token, kDateFormat);
    }
    // A missing or unparsable date file starts the record at today, so a checkDate later that day
    // does not rotate.
    if (!m_storedDate.isValid()) {
        m_storedDate = m_clock.now().date();
        writeStoredDate(m_storedDate);
    }
}

bool OperationRecord::writeStoredDate(const QDate& d) {
    QFile f(m_dir + QStringLiteral("/time.txt"));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    f.write(d.toString(kDateFormat).toLatin1());
    return true;
}

bool OperationRecord::checkDate() {
    const QDate today = m_clock.now().date();
    if (!m_storedDate.isValid())
        readStoredDate();
    // Only equality is tested, so any other stored day, an earlier or a later one, triggers a
    // rotation.
    if (today == m_storedDate)
        return false;

    // The connection is closed before its file is renamed; a later insert reopens it on the new
    // file through open.
    close();
    QDir().mkpath(m_dir + QStringLiteral("/RECORD"));
    const QString current = m_dir + QStringLiteral("/RECORD.db");
    const QString archive = m_dir + QStringLiteral("/RECORD/") +
                            m_storedDate.toString(kDateFormat) + QStringLiteral(".db");
    if (QFile::exists(current)) {
        // An archive already present for the stored date is replaced by the current file.
        if (QFile::exists(archive))
            QFile::remove(archive);
        if (!QFile::rename(current, archive)) {
            // Keep writing into today's file rather than overwrite records that
            // could not be archived; the next check tries again.
            LOG(WARNING) << "record archive failed: " << archive.toStdString();
            return false;
        }
    }
    const QString blank = m_dir + QStringLiteral("/RECORDNULL.db");
    // If the template is missing, open later creates RECORD.db with an empty RECORD table instead.
    if (!QFile::copy(blank, current))
        LOG(WARNING) << "record template missing: " << blank.toStdString();
    // Makes sure the owner may write the new file, whatever mode the copy left it with.
    QFile::setPermissions(current, QFile::permissions(current) | QFileDevice::WriteOwner);
    m_clock.sleepMs(300);
    // The stored date and the date file change only here, after the current file has been archived
    // or was absent.
    m_storedDate = today;
    writeStoredDate(today);
    return true;
}

bool OperationRecord::readAll(const QString& file, std::vector<Row>& rows, QString* error) {
    rows.clear();
    if (!QFileInfo::exists(file)) {
        if (error)
            *error = QStringLiteral("missing: ") + file;
        return false;
    }
    // A new connection name for each call (recordReader1, recordReader2, …) keeps this reader
    // apart from kConnection and from earlier readers.
    static int serial = 0;
    const QString name = QStringLiteral("recordReader%1").arg(++serial);
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(file);
        // The file is opened read-only, and a lock held by a writer is waited on for at most 200
        // ms.
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=200"));
        if (db.open()) {
            QSqlQuery q(db);
            q.setForwardOnly(true);
            ok = q.exec(QStringLiteral("SELECT recordtime, recordpassword, remarks FROM RECORD"));
            while (ok && q.next())
                rows.push_back(
                    {q.value(0).toString(), q.value(1).toString(), q.value(2).toString()});
            if (!ok && error)
                *error = q.lastError().text();
        } else if (error) {
            *error = db.lastError().text();
        }
        // Closing and leaving the inner scope releases every handle before removeDatabase drops
        // the name.
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

QStringList OperationRecord::archivedDates(const QString& dir) {
    QStringList dates;
    const QStringList files = QDir(dir + QStringLiteral("/RECORD"))
                                  .entryList({QStringLiteral("*.db")}, QDir::Files, QDir::Name);
    for (const QString& f : files)
        dates.prepend(f.chopped(3));
    return dates;
}
