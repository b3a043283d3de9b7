/*
 * Checks the statistics workbook export by reading the written .xlsx back with an external Python
 * script. readWorkbook turns the script's tab-separated output into a map keyed "sheet/row" and
 * sets a skip reason when no interpreter runs it; sheetRow builds the expected text of one data
 * row. A second test checks that failed writes return false with a reason.
 */
#include "exporttarget.h"
#include "stats_support.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QProcess>
#include <QStandardPaths>

namespace {

// Reads a workbook back with an independent reader (openpyxl): one entry
// "sheet/row" -> "cell|cell|..." per row.
struct Readback {
    QString skipReason;
    QMap<QString, QString> rows;
    QStringList sheets;
};

Readback readWorkbook(const QString& path) {
    Readback r;
    // the Debian interpreter first: python3-openpyxl is installed for it
    QStringList pythons;
    // Deduplicated so that the /usr/bin interpreter is tried once even when it is also the first
    // python3 on PATH.
    for (const QString& found :
         {QStandardPaths::findExecutable(QStringLiteral("python3"), {QStringLiteral("/usr/bin")}),
          QStandardPaths::findExecutable(QStringLiteral("python3"))})
        if (!found.isEmpty() && !pythons.contains(found))
            pythons.append(found);
    r.skipReason = pythons.isEmpty() ? QStringLiteral("python3 is not installed")
                                     : QStringLiteral("python3-openpyxl is not installed");
    QProcess p;
    for (const QString& python : pythons) {
        p.start(python, {QStringLiteral(MM_XLSX_READER), path});
        p.waitForFinished(60000);
        // Exit code 3 is read as the module being missing, so the next candidate is tried; any
        // other normal exit, even a failing one, ends the search and clears the skip reason.
        if (p.exitStatus() == QProcess::NormalExit && p.exitCode() != 3) {
            r.skipReason.clear();
            break;
        }
    }
    if (!r.skipReason.isEmpty())
        return r;
    // Only the output of the last run is read, that of the interpreter that ended the loop.
    const QStringList lines =
        QString::fromUtf8(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    for (const QString& line : lines) {
        const QStringList f = line.split(u'\t');
        // Lines without exactly three tab fields are ignored; sheets keeps first-seen order, and a
        // repeated sheet/row key keeps the last cells.
        if (f.size() != 3)
            continue;
        if (!r.sheets.contains(f[0]))
            r.sheets.append(f[0]);
        r.rows[f[0] + u'/' + f[1]] = f[2];
    }
    return r;
}

// "label|n|n|..." in the column order 8:00 .. 7:00.
QString sheetRow(const QString& label, std::initializer_list<std::pair<int, int>> counts) {
    QStringList cells{label};
    // Column j holds hour (j + 8) % 24, so j = 0 is 8:00, j = 16 is 0:00 and j = 23 is 7:00; {{9,
    // 2}} puts 2 in the second count cell. Unlisted hours stay 0.
    for (int j = 0; j < 24; ++j) {
        int v = 0;
        for (auto [hour, n] : counts)
            if (hour == (j + 8) % 24)
                v = n;
        cells.append(QString::number(v));
    }
    return cells.join(u'|');
}

TEST(StatsExport, WorkbookReadsBackWithSheetsHeaderAndHourColumns) {
    StatsRig rig;
    // The running day began at 8:00 on the 13th; the result at 9:00 on the 14th archives it, and
    // 00:30 on the 15th still falls in the day of the 14th.
    rig.clock.set(StatsRig::at(3, 13, 9));
    rig.startedAt(StatsRig::at(3, 13, 8));
    ASSERT_TRUE(rig.open(2, 3));
    rig.recordAt(StatsRig::at(3, 13, 8), false, 1, 1);     // archived day, 8:00 column
    rig.recordAt(StatsRig::at(3, 14, 7, 59), true, 1, 0);  // archived day, 7:00 column
    rig.recordAt(StatsRig::at(3, 14, 9), true, 0, 0);      // running day
    rig.recordAt(StatsRig::at(3, 14, 9), true, 0, 1);
    rig.recordAt(StatsRig::at(3, 14, 9), true, 0, 2);  // detection 2: not exported
    rig.recordAt(StatsRig::at(3, 14, 23), false, 0, 0);
    rig.recordAt(StatsRig::at(3, 15, 0, 30), false, 1, 1);

    FolderExportTarget target(rig.wd.file(QStringLiteral("stick/export")));
    const QString folder = target.folder();
    ASSERT_FALSE(folder.isEmpty());
    const QString path = folder + QStringLiteral("/2026-03-15_00.30.00.xlsx");
    QString why;
    ASSERT_TRUE(rig.stats->exportXls(path, &why)) << why.toStdString();
    EXPECT_FALSE(QFile::exists(path + QStringLiteral(".part")));

    const Readback r = readWorkbook(path);
    if (!r.skipReason.isEmpty())
        GTEST_SKIP() << r.skipReason.toStdString();
    EXPECT_EQ(r.sheets, QStringList({QStringLiteral("Camera0"), QStringLiteral("Camera1")}));
    QStringList header{QStringLiteral("日期")};
    for (int j = 0; j < 24; ++j)
        header.append(QStringLiteral("%1:00").arg((j + 8) % 24));
    EXPECT_EQ(r.rows.value(QStringLiteral("Camera0/0")), header.join(u'|'));
    EXPECT_EQ(r.rows.value(QStringLiteral("Camera1/0")), header.join(u'|'));
    // the running day first, named by its statistics date, then the archive
    EXPECT_EQ(r.rows.value(QStringLiteral("Camera0/1")),
              sheetRow(QStringLiteral("2026-03-14-ok"), {{9, 2}}));
    EXPECT_EQ(r.rows.value(QStringLiteral("Camera0/2")),
              sheetRow(QStringLiteral("2026-03-14-ng"), {{23, 1}}));
    EXPECT_EQ(r.rows.value(QStringLiteral("Camera1/2")),
              sheetRow(QStringLiteral("2026-03-14-ng"), {{0, 1}}));
    EXPECT_EQ(r.rows.value(QStringLiteral("Camera1/3")),
              sheetRow(QStringLiteral("2026-03-13-ok"), {{7, 1}}));
    EXPECT_EQ(r.rows.value(QStringLiteral("Camera1/4")),
              sheetRow(QStringLiteral("2026-03-13-ng"), {{8, 1}}));
    // A day gets both rows even without counts: camera 0 had no result on the 13th.
    EXPECT_EQ(r.rows.value(QStringLiteral("Camera0/4")),
              sheetRow(QStringLiteral("2026-03-13-ng"), {}));
    EXPECT_FALSE(r.rows.contains(QStringLiteral("Camera0/5")));
}

TEST(StatsExport, FailedWriteIsReported) {
    StatsRig rig;
    ASSERT_TRUE(rig.open());
    QString why;
    EXPECT_FALSE(rig.stats->exportXls(rig.wd.file(QStringLiteral("no/such/folder/x.xlsx")), &why));
    EXPECT_FALSE(why.isEmpty());
    // a folder where the file should go: the rename fails
    QDir(rig.wd.path()).mkpath(QStringLiteral("taken.xlsx/inside"));
    // A directory at the target path makes the final rename fail, and no .part file may remain.
    EXPECT_FALSE(rig.stats->exportXls(rig.wd.file(QStringLiteral("taken.xlsx")), &why));
    EXPECT_FALSE(QFile::exists(rig.wd.file(QStringLiteral("taken.xlsx.part"))));
}

}  // namespace
