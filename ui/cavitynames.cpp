/*
 * Keeps the operator's cavity names of each camera slot in an SQLite file through a named Qt SQL
 * connection, as one row per slot in each of two tables: one the views read, one the editor
 * writes. open picks or adds the connection, moves an unreadable or failing file aside, and then
 * calls createMissing, which adds absent tables and default rows in one transaction. Reads go
 * through row and split, and writes go through join and normalized. commit and resetWorking copy
 * whole tables between the two inside a transaction, and every query needs a successful open
 * first.
 */
#include "cavitynames.h"

#include "globals.h"

#include <glog/logging.h>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

namespace {

// Table names are put into the SQL text with arg rather than bound, because SQLite binds only
// values; in the code shown, row and copyTable receive only these two constants.
const QString kCommitted = QStringLiteral("CavityName_table");
const QString kWorking = QStringLiteral("TempSave_table");

// Row key of a slot: slot 3 gives "Camera3".
QString key(int slot) {
    return QStringLiteral("Camera%1").arg(slot);
}

bool validSlot(int slot) {
    return slot >= 0 && slot < CavityNameStore::kSlots;
}

// Runs one statement with bound values; logs a failure.
bool run(QSqlDatabase& db, const QString& sql, const QVariantList& values = {}) {
    QSqlQuery q(db);
    // A failed prepare and a failed exec are both logged with the driver's text, and either one
    // ends the statement with false.
    if (!q.prepare(sql)) {
        LOG(ERROR) << "cavity names: " << qPrintable(q.lastError().text());
        return false;
    }
    // The values bind positionally to the ? marks, in list order.
    for (const QVariant& v : values)
        q.addBindValue(v);
    if (!q.exec()) {
        LOG(ERROR) << "cavity names: " << qPrintable(q.lastError().text());
        return false;
    }
    return true;
}

bool healthy(QSqlDatabase& db) {
    QSqlQuery q(db);
    // quick_check yields the single row "ok" when it finds nothing wrong; no row or a failed exec
    // also counts as unhealthy.
    if (!q.exec(QStringLiteral("PRAGMA quick_check")) || !q.next())
        return false;
    return q.value(0).toString() == QLatin1String("ok");
}

}  // namespace

CavityNameStore::CavityNameStore(QString connection) : m_connection(std::move(connection)) {}

CavityNameStore::~CavityNameStore() {
    // database(..., false) returns the handle without opening it, and that handle is a temporary
    // gone before removeDatabase, so no handle of this connection is left alive.
    if (QSqlDatabase::contains(m_connection)) {
        QSqlDatabase::database(m_connection, false).close();
        QSqlDatabase::removeDatabase(m_connection);
    }
}

QStringList CavityNameStore::defaultNames() {
    QStringList names;
    for (int k = 0; k < kCavities; ++k)
        names << gText[k < 8 ? 460 + k : 596 + k - 8][0];
    return names;
}

QStringList CavityNameStore::split(const QString& joined) {
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    // Example: "a  b" gives ["a", "b"], which is padded with 14 empty strings; a row with 20 words
    // keeps its first 16.
    QStringList words = joined.split(blanks, Qt::SkipEmptyParts);
    while (words.size() < kCavities)
        words << QString();
    return words.mid(0, kCavities);
}

QString CavityNameStore::normalized(const QString& name, int cavity) {
    QString n = name.trimmed();
    // Example: "  mould 1 " becomes "mould_1". A blank name becomes the default only for cavity
    // 0..15; for any other index it stays empty.
    for (QChar& ch : n)
        if (ch.isSpace())
            ch = u'_';
    if (n.isEmpty() && cavity >= 0 && cavity < kCavities)
        n = defaultNames().value(cavity);
    return n;
}

QString CavityNameStore::join(const QStringList& names) {
    QStringList n;
    // The result is always 16 words: names past the 16th are dropped, and missing or blank ones
    // become defaults.
    for (int k = 0; k < kCavities; ++k)
        n << normalized(names.value(k), k);
    return n.join(u' ');
}

bool CavityNameStore::isOpen() const {
    return QSqlDatabase::contains(m_connection) &&
           QSqlDatabase::database(m_connection, false).isOpen();
}

bool CavityNameStore::open(const QString& file, QString* why) {
    // Cleared first, so movedAside reports only this call.
    m_movedAside.clear();
    QSqlDatabase db = QSqlDatabase::contains(m_connection)
                          ? QSqlDatabase::database(m_connection, false)
                          : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    // The connection is closed before the file name is set, because Qt uses a new database name
    // only when the connection is next opened.
    db.close();
    db.setDatabaseName(file);
    if (QFileInfo::exists(file) && (!db.open() || !healthy(db))) {
        db.close();
        int n = 0;
        QString aside = file + QStringLiteral(".damaged");
        // The first free name wins: file.damaged, then file.damaged1, file.damaged2, and so on.
        while (QFileInfo::exists(aside))
            aside = file + QStringLiteral(".damaged%1").arg(++n);
        if (!QFile::rename(file, aside)) {
            if (why)
                *why = QStringLiteral("%1 is damaged and cannot be moved aside").arg(file);
            return false;
        }
        LOG(WARNING) << "cavity names: damaged " << qPrintable(file) << " moved to "
                     << qPrintable(aside);
        m_movedAside = aside;
    }
    // When the damaged file was renamed, or no file existed, SQLite creates an empty file here.
    if (!db.isOpen() && !db.open()) {
        if (why)
            *why = db.lastError().text();
        return false;
    }
    if (!createMissing()) {
        if (why)
            *why = QStringLiteral("%1: the tables cannot be made").arg(file);
        return false;
    }
    return true;
}

bool CavityNameStore::createMissing() {
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    const QStringList tables = db.tables();
    const QString defaults = defaultNames().join(u' ');
    bool ok = db.transaction();
    for (const QString& t : {kCommitted, kWorking}) {
        // The && short-circuits, so after the first failure no more statements run and the
        // transaction is rolled back.
        if (!tables.contains(t))
            ok = ok && run(db, QStringLiteral("create table %1(Camera varchar(32) primary "
                                              "key,CavityName varchar(32))")
                                   .arg(t));
        // rows of absent slots get the defaults; present rows stay as they are
        for (int i = 0; i < kSlots; ++i)
            ok = ok && run(db, QStringLiteral("insert or ignore into %1 values(?,?)").arg(t),
                           {key(i), defaults});
    }
    if (ok)
        return db.commit();
    db.rollback();
    return false;
}

// Gives nullopt for a bad slot, a closed connection, a failed query or an absent row.
std::optional<QStringList> CavityNameStore::row(const QString& table, int slot) const {
    if (!validSlot(slot) || !isOpen())
        return std::nullopt;
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    q.prepare(QStringLiteral("select CavityName from %1 where Camera=?").arg(table));
    q.addBindValue(key(slot));
    if (!q.exec() || !q.next())
        return std::nullopt;
    return split(q.value(0).toString());
}

std::optional<QStringList> CavityNameStore::committed(int slot) const {
    return row(kCommitted, slot);
}

std::optional<QStringList> CavityNameStore::working(int slot) const {
    return row(kWorking, slot);
}

// It opens no transaction of its own, so inside commit it becomes part of commit's transaction.
bool CavityNameStore::setWorking(int slot, const QStringList& names) {
    if (!validSlot(slot) || !isOpen())
        return false;
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    return run(db, QStringLiteral("update TempSave_table set CavityName=? where Camera=?"),
               {join(names), key(slot)});
}

bool CavityNameStore::copyTable(const QString& from, const QString& to) {
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    // The Camera primary key makes each source row replace its namesake; rows found only in the
    // target table stay.
    return run(db, QStringLiteral("insert or replace into %1(Camera,CavityName) select "
                                  "Camera,CavityName from %2")
                       .arg(to, from));
}

// This copies the committed table over the working copy, so edits not yet committed are discarded,
// for every slot.
bool CavityNameStore::resetWorking() {
    if (!isOpen())
        return false;
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    if (!db.transaction())
        return false;
    if (copyTable(kCommitted, kWorking))
        return db.commit();
    db.rollback();
    return false;
}

// The table copy moves every slot's working row, not only this slot's, so pending edits of other
// slots are committed too.
bool CavityNameStore::commit(int slot, const QStringList& names) {
    if (!validSlot(slot) || !isOpen())
        return false;
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    if (!db.transaction())
        return false;
    if (setWorking(slot, names) && copyTable(kWorking, kCommitted) && db.commit())
        return true;
    db.rollback();
    return false;
}
