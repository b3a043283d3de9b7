/*
 * Builds throwaway working directories for app tests, with helpers that read and change them. The
 * constructor runs the mkworkdir tool to lay out the template in a fresh temporary directory. exec
 * and value open the named SQLite file on a connection of their own for each call, and write
 * replaces a file's content. recordingPlatform and recordRemarks give a main window recorded
 * commands and lamp requests and read back the operations it logged.
 */
#include "testworkdir.h"

#include "operationrecord.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>

TestWorkDir::TestWorkDir() {
    const QString tool = QStringLiteral(MM_BINARY_DIR "/tools/mkworkdir/mkworkdir");
    QProcess::execute(tool,
                      {QStringLiteral("layout"), QStringLiteral(MM_WORKDIR_TEMPLATE), path()});
}

namespace {
template <typename F>
auto withDb(const QString& path, F f) {
    // The connection name is unique per database file. The inner lambda destroys the QSqlDatabase
    // handle before removeDatabase, as Qt requires for a connection to be dropped without an
    // in-use warning.
    const QString name = QStringLiteral("test:") + path;
    auto result = [&] {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        db.open();
        auto r = f(db);
        db.close();
        return r;
    }();
    QSqlDatabase::removeDatabase(name);
    return result;
}
}  // namespace

bool TestWorkDir::exec(const QString& dbFile, const QString& sql) const {
    return withDb(file(dbFile), [&](QSqlDatabase& db) { return QSqlQuery(db).exec(sql); });
}

QString TestWorkDir::value(const QString& dbFile, const QString& sql) const {
    return withDb(file(dbFile), [&](QSqlDatabase& db) {
        QSqlQuery q(db);
        return (q.exec(sql) && q.next()) ? q.value(0).toString() : QString();
    });
}

bool TestWorkDir::write(const QString& name, const QByteArray& content) const {
    QFile f(file(name));
    // True only when the file opened and every byte was written.
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(content) == content.size();
}

Platform recordingPlatform() {
    Platform platform;
    platform.commands = std::make_unique<RecordingCommandRunner>();
    platform.led = std::make_unique<RecordingLedDevice>();
    platform.clock = std::make_unique<FakeClock>(QDateTime::currentDateTime().addSecs(3600));
    return platform;
}

QStringList recordRemarks(const QString& dir) {
    std::vector<OperationRecord::Row> rows;
    OperationRecord::readAll(dir + QStringLiteral("/RECORD.db"), rows);
    QStringList out;
    for (const OperationRecord::Row& r : rows)
        out << r[2];
    return out;
}
