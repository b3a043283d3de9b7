#pragma once

#include <QString>
#include <array>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

// Writes changed rows of the running statistics file, each batch in one
// transaction. In the background it does so on its own thread with its own
// connection, so that a slow disk never holds up the caller; otherwise it
// writes at once on the calling thread.
class StatsWriter {
public:
    // name, value1, value2 of one row of table resstatistics
    using Row = std::array<QString, 3>;

    StatsWriter(QString path, bool background);
    ~StatsWriter();
    StatsWriter(const StatsWriter&) = delete;
    StatsWriter& operator=(const StatsWriter&) = delete;

    // Hands rows over; a later row of the same name replaces an unwritten one.
    // Without the background, false when the write failed (the rows stay
    // pending and go with the next batch).
    bool submit(const std::vector<Row>& rows);
    // Waits until everything handed over is written or has failed; true when
    // nothing is left pending.
    bool flush();
    // Flushes and closes the connection (before the file is moved away).
    void closeFile();

private:
    void run();
    // Writes the pending rows; called on the writing thread without the lock.
    bool writeBatch(std::map<QString, Row> batch);

    QString m_path;
    QString m_connection;
    bool m_background;
    std::mutex m_mutex;
    std::condition_variable m_wake, m_idle;
    std::map<QString, Row> m_pending;
    bool m_busy = false, m_stop = false, m_closeRequested = false, m_failed = false;
    std::thread m_thread;
};
