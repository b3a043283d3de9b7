#pragma once

#include "statstree.h"

#include <QList>
#include <QString>
#include <array>

// One statistics day as the spreadsheet shows it: per camera the hourly OK and
// NG counts of detections 0 and 1 together.
struct SheetDay {
    QString label;  // the day's date
    std::array<std::array<int, 24>, 8> ok{};
    std::array<std::array<int, 24>, 8> ng{};
};

// The sheet rows of a day held in a tree.
SheetDay sheetDayFrom(const StatTree& tree, const QString& label);
// The sheet rows of an archived day file, opened read-only; a missing file or
// row counts as zeros.
SheetDay sheetDayFromFile(const QString& file, const QString& label);

// Writes the workbook: one sheet "Camera<c>" per camera, row 0 "日期" and the
// hour labels 8:00 .. 7:00, then per day a "-ok" and a "-ng" row. The file is
// written beside its final name and renamed when complete; false with the
// reason in *why when anything failed (nothing is left at path then).
bool writeStatsWorkbook(const QString& path, int cameras, const QList<SheetDay>& days,
                        QString* why = nullptr);

// The whole export: the running day from its tree, then every "*.db" of the
// archive folder in name order. Safe to call from a worker thread.
bool exportStatistics(const QString& path, int cameras, const SheetDay& running,
                      const QString& archiveDir, QString* why = nullptr);
