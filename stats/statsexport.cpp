/*
 * Builds the statistics workbook from SheetDay values. The running day comes from its tree through
 * sheetDayFrom. Archived days are read through a read-only SQLite connection that withReader
 * creates and removes around the reads. writeStatsWorkbook writes one sheet per camera under a
 * ".part" name and renames it when complete. Every connection gets a serial-numbered name, so
 * concurrent exports never share one.
 */
#include "statsexport.h"

#include <xlsxwriter.h>
#include <QAtomicInteger>
#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>

SheetDay sheetDayFrom(const StatTree& tree, const QString& label) {
    SheetDay day;
    day.label = label;
    // All 8 cameras are copied whatever the number in use. Hours stay in clock order (index = hour
    // of the day), and the sheet reorders them.
    for (std::size_t c = 0; c < 8; ++c) {
        for (std::size_t h = 0; h < 24; ++h) {
            // Only detections 0 and 1 are added up; other detections and the aggregate nodes never
            // reach the sheet.
            day.ok[c][h] = tree.node(int(c), 0).value1[h] + tree.node(int(c), 1).value1[h];
            day.ng[c][h] = tree.node(int(c), 0).value2[h] + tree.node(int(c), 1).value2[h];
        }
    }
    return day;
}

namespace {

QString nextConnection() {
    // Qt looks up connections by name, and the atomic serial keeps names unique across threads.
    static QAtomicInteger<int> serial;
    return QStringLiteral("dbXls%1").arg(serial.fetchAndAddRelaxed(1));
}

// Reads a day file through an existing connection, opened read-only.
SheetDay readDay(QSqlDatabase& db, const QString& file, const QString& label) {
    StatTree tree;
    if (QFile::exists(file)) {
        db.setDatabaseName(file);
        if (db.open()) {
            // the rows (c, 0) and (c, 1) of every camera, in one statement
            QSqlQuery q(db);
            q.setForwardOnly(true);
            // The glob admits only leaf rows of detections 0 and 1. The digits at positions 1 and
            // 4 are therefore single digits within the tree's range.
            if (q.exec(QStringLiteral("select name, value1 ,value2 from resstatistics where name "
                                      "glob 'C[0-7]_D[01]'"))) {
                while (q.next()) {
                    const QString name = q.value(0).toString();
                    const int c = name.at(1).digitValue(), d = name.at(4).digitValue();
                    // The tree starts at zeros, so hours missing from a short stored text stay 0.
                    StatTree::parseHours(q.value(1).toString(), tree.node(c, d).value1);
                    StatTree::parseHours(q.value(2).toString(), tree.node(c, d).value2);
                }
            }
        }
        // The one connection is reused for every file, so it is closed before the next
        // setDatabaseName.
        db.close();
    }
    // A missing file, failed open or failed query each still yields a day of zeros under its
    // label.
    return sheetDayFrom(tree, label);
}

// Runs f with a read-only connection of its own.
template <typename F>
void withReader(F f) {
    const QString connection = nextConnection();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        f(db);
    }
    QSqlDatabase::removeDatabase(connection);
}

}  // namespace

SheetDay sheetDayFromFile(const QString& file, const QString& label) {
    SheetDay day;
    withReader([&](QSqlDatabase& db) { day = readDay(db, file, label); });
    return day;
}

bool writeStatsWorkbook(const QString& path, int cameras, const QList<SheetDay>& days,
                        QString* why) {
    const QString part = path + QStringLiteral(".part");
    // A ".part" left by an earlier failed run is removed first.
    QFile::remove(part);
    const QByteArray partName = QFile::encodeName(part);
    lxw_workbook* wb = workbook_new(partName.constData());
    if (!wb) {
        if (why)
            *why = QStringLiteral("cannot create ") + part;
        return false;
    }
    lxw_format* format = workbook_add_format(wb);
    const QByteArray dateHeader = QStringLiteral("日期").toUtf8();
    // The camera count is clamped to 1..8: 0 still gives one sheet, 12 gives eight.
    for (int c = 0; c < std::clamp(cameras, 1, 8); ++c) {
        const QByteArray sheetName = QStringLiteral("Camera%1").arg(c).toUtf8();
        lxw_worksheet* ws = workbook_add_worksheet(wb, sheetName.constData());
        // A sheet that cannot be added is skipped; the other sheets are still written.
        if (!ws)
            continue;
        worksheet_write_string(ws, 0, 0, dateHeader.constData(), format);
        for (int j = 0; j < 24; ++j) {
            // Column j+1 shows hour (j+8)%24: column 1 is 8:00, column 17 is 0:00, column 24 is
            // 7:00. The numbers below use the same index.
            const QByteArray hour = QStringLiteral("%1:00").arg((j + 8) % 24).toUtf8();
            worksheet_write_string(ws, 0, lxw_col_t(j + 1), hour.constData(), format);
        }
        lxw_row_t row = 1;
        for (const SheetDay& day : days) {
            for (const auto& [suffix, counts] :
                 {std::pair{"-ok", &day.ok}, std::pair{"-ng", &day.ng}}) {
                const QByteArray label = (day.label + QLatin1String(suffix)).toUtf8();
                worksheet_write_string(ws, row, 0, label.constData(), format);
                for (int j = 0; j < 24; ++j)
                    worksheet_write_number(ws, row, lxw_col_t(j + 1),
                                           (*counts)[std::size_t(c)][std::size_t((j + 8) % 24)],
                                           format);
                ++row;
            }
        }
    }
    // workbook_close is where the file is actually written, so only its result tells whether the
    // workbook is complete.
    const lxw_error err = workbook_close(wb);
    if (err != LXW_NO_ERROR) {
        if (why)
            *why = QStringLiteral("cannot write %1: %2")
                       .arg(part, QString::fromUtf8(lxw_strerror(err)));
        QFile::remove(part);
        return false;
    }
    // QFile::rename does not replace an existing file, so the old one is removed first.
    QFile::remove(path);
    if (!QFile::rename(part, path)) {
        if (why)
            *why = QStringLiteral("cannot rename %1 to %2").arg(part, path);
        QFile::remove(part);
        return false;
    }
    return true;
}

bool exportStatistics(const QString& path, int cameras, const SheetDay& running,
                      const QString& archiveDir, QString* why) {
    // The running day comes first, then the archive files sorted by name.
    QList<SheetDay> days{running};
    const QDir dir(archiveDir);
    const QStringList files =
        dir.entryList({QStringLiteral("*.db")}, QDir::Files | QDir::Readable, QDir::Name);
    withReader([&](QSqlDatabase& db) {
        for (const QString& f : files)
            days.append(readDay(db, dir.filePath(f), f.chopped(3)));
    });
    return writeStatsWorkbook(path, cameras, days, why);
}
