#pragma once

#include <QDate>
#include <QString>
#include <QStringList>
#include <array>
#include <vector>

class Clock;

// The operator-facing history in RECORD.db (table RECORD: recordtime,
// recordpassword, remarks) with its daily archive in ./RECORD.
class OperationRecord {
public:
    static constexpr const char* kConnection = "dbRecord";

    // dir is the working directory holding RECORD.db, RECORDNULL.db, time.txt.
    OperationRecord(QString dir, Clock& clock);
    ~OperationRecord();
    OperationRecord(const OperationRecord&) = delete;
    OperationRecord& operator=(const OperationRecord&) = delete;

    bool open();
    void close();
    bool isOpen() const;

    // Appends one row stamped with the current time; the text is stored as it
    // stands. Returns false when the record could not be written.
    bool insert(const QString& levelText, const QString& text);
    // Empties today's record.
    bool clear();

    // Reads "time.txt"; when missing, writes today's date into it.
    void readStoredDate();
    QDate storedDate() const { return m_storedDate; }

    // Daily rotation: when the date changed, today's file is archived under the
    // stored date and a fresh record takes its place. Returns true when it rotated.
    bool checkDate();

    // One row of a record file: time, user level, operation.
    using Row = std::array<QString, 3>;
    // Reads every row of table RECORD of a record file through its own read-only
    // connection, which it closes again, so that inserts into today's record are
    // kept waiting at most briefly. False when the file cannot be read.
    static bool readAll(const QString& file, std::vector<Row>& rows, QString* error = nullptr);
    // The dates of the archived record files in dir/RECORD ("yyyy-MM-dd"), newest first.
    static QStringList archivedDates(const QString& dir);

private:
    bool writeStoredDate(const QDate& d);

    QString m_dir;
    Clock& m_clock;
    QDate m_storedDate;
};
