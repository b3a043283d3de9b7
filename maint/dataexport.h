#pragma once

#include <QDateTime>
#include <QString>

// "Export DT": the working directory (records, images, statistics, settings)
// copied onto the stick, then the raw images that reached it removed.
namespace dataexport {

struct Result {
    bool ok = false;
    QString folder;  // the export folder on the stick
    QString why;     // what failed
};

// Copies workDir into "<mountPoint>/<yyyy-MM-dd_hh.mm.ss>/<name of workDir>". Only
// after the whole copy succeeded are the raw images of cameras 1..cameras and
// detection slots 1..detections ("originalimage/cammer%1%2") that reached the stick
// removed from the panel; a full or pulled stick leaves them all in place.
Result run(const QString& workDir, const QString& mountPoint, const QDateTime& now, int cameras,
           int detections);

}  // namespace dataexport
