/*
 * Batches row updates for the running statistics file. submit() merges rows into m_pending, keyed
 * by row name, under m_mutex. In the background, run() takes the whole map and writes it with the
 * lock released, while flush() and closeFile() wait on m_idle. m_failed stops retries until the
 * next submit() clears it. m_busy marks a batch that has left m_pending but is not yet written.
 */
#include "statswriter.h"

#include <glog/logging.h>
#include <QAtomicInteger>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

namespace {
QString nextConnection() {
    static QAtomicInteger<int> serial;
    return QStringLiteral("dbResStatisticsWriter%1").arg(serial.fetchAndAddRelaxed(1));
}
}  // namespace

StatsWriter::StatsWriter(QString path, bool background)
    : m_path(std::move(path)), m_connection(nextConnection()), m_background(background) {
    if (m_background)
        m_thread = std::thread([this] { run(); });
}

StatsWriter::~StatsWriter() {
    if (m_background) {
        {
            std::lock_guard lock(m_mutex);
            // The stop flag is set under the lock so run's wait predicate cannot miss it.
            m_stop = true;
        }
        m_wake.notify_all();
        m_thread.join();
    } else {
        // In the foreground, the destructor makes one last write attempt and then closes the
        // connection.
        flush();
        closeFile();
    }
}

bool StatsWriter::submit(const std::vector<Row>& rows) {
    {
        std::lock_guard lock(m_mutex);
        for (const Row& r : rows)
            m_pending[r[0]] = r;
        // New rows clear a failure, so the thread retries them together with the rows kept from
        // the failed batch.
        m_failed = false;
    }
    if (m_background) {
        m_wake.notify_all();
        return true;
    }
    return flush();
}

bool StatsWriter::flush() {
    if (!m_background) {
        std::map<QString, Row> batch;
        {
            std::lock_guard lock(m_mutex);
            // Swapping takes the rows out so the write runs without holding the lock.
            batch.swap(m_pending);
        }
        if (batch.empty() || writeBatch(batch))
            return true;
        // After a failure the batch goes back into m_pending for the next submit or flush.
        std::lock_guard lock(m_mutex);
        batch.merge(m_pending);
        m_pending.swap(batch);
        return false;
    }
    std::unique_lock lock(m_mutex);
    // Waits until the thread is idle and has either written everything or reported a failure; true
    // only when nothing is left.
    m_idle.wait(lock, [this] { return !m_busy && (m_pending.empty() || m_failed); });
    return m_pending.empty();
}

void StatsWriter::closeFile() {
    if (!m_background) {
        if (QSqlDatabase::contains(m_connection)) {
            QSqlDatabase::database(m_connection, false).close();
            QSqlDatabase::removeDatabase(m_connection);
        }
    } else {
        flush();
        std::unique_lock lock(m_mutex);
        m_closeRequested = true;
        m_wake.notify_all();
        // run() clears m_closeRequested once the connection is closed, which ends this wait.
        m_idle.wait(lock, [this] { return !m_closeRequested; });
    }
    // rows that could not be written belong to this file only
    std::lock_guard lock(m_mutex);
    m_pending.clear();
    m_failed = false;
}

bool StatsWriter::writeBatch(std::map<QString, Row> batch) {
    if (!QSqlDatabase::contains(m_connection)) {
        // The connection is created lazily on the first write, on the thread that writes.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
        db.setDatabaseName(m_path);
    }
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    // never creates the file: a missing one is repaired by its owner
    if (!db.isOpen() && (!QFile::exists(m_path) || !db.open())) {
        LOG(WARNING) << "statistics: cannot open " << m_path.toStdString();
        return false;
    }
    // The whole batch is one transaction: any failed update rolls back all of it, so a batch is
    // written completely or not at all.
    if (!db.transaction())
        return false;
    bool ok = true;
    {
        QSqlQuery q(db);
        q.prepare(QStringLiteral("update resstatistics set value1 = ?, value2 = ? where name = ?"));
        for (const auto& [name, row] : batch) {
            q.addBindValue(row[1]);
            q.addBindValue(row[2]);
            q.addBindValue(name);
            if (!q.exec()) {
                LOG(WARNING) << "statistics: " << q.lastError().text().toStdString();
                ok = false;
                break;
            }
        }
    }
    if (ok && db.commit())
        return true;
    db.rollback();
    return false;
}

void StatsWriter::run() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] {
            // Wakes for stop, close, or pending rows without a failure. After a failure it sleeps
            // until submit() clears m_failed.
            return m_stop || m_closeRequested || (!m_pending.empty() && !m_failed);
        });
        // Pending rows are written before a close or stop is handled, so stopping still writes
        // rows that have not failed.
        if (!m_pending.empty() && !m_failed) {
            std::map<QString, Row> batch;
            batch.swap(m_pending);
            // m_busy is set before unlocking so flush() cannot see an empty m_pending and return
            // while the batch is still being written.
            m_busy = true;
            lock.unlock();
            const bool ok = writeBatch(batch);
            lock.lock();
            m_busy = false;
            if (!ok) {
                // kept for the next attempt; newer rows of the same name win
                batch.merge(m_pending);
                m_pending.swap(batch);
                m_failed = true;
            }
            m_idle.notify_all();
            continue;
        }
        if (m_closeRequested || m_stop) {
            // The connection is closed without the lock, since only this thread uses it.
            lock.unlock();
            if (QSqlDatabase::contains(m_connection)) {
                QSqlDatabase::database(m_connection, false).close();
                QSqlDatabase::removeDatabase(m_connection);
            }
            lock.lock();
            m_closeRequested = false;
            m_idle.notify_all();
            if (m_stop)
                return;
        }
    }
}
