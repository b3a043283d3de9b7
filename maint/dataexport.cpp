#include "dataexport.h"

#include "filetree.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace dataexport {

Result run(const QString& workDir, const QString& mountPoint, const QDateTime& now, int cameras,
           int detections) {
    Result r;
    const QString stamp = now.toString(QStringLiteral("yyyy-MM-dd_hh.mm.ss"));
    const QString name = QFileInfo(workDir).absoluteFilePath().section(u'/', -1);
    r.folder = mountPoint + u'/' + stamp;
    // the mount point must be there: a stick pulled before the export never
    // turns into a copy onto the panel's own disk
    const QDir stick(mountPoint);
    if (!stick.exists() || (!stick.exists(stamp) && !stick.mkdir(stamp))) {
        r.why = QStringLiteral("cannot create %1").arg(r.folder);
        return r;
    }
    const QString copyDir = r.folder + u'/' + name;
    // a stick folder inside the working directory (the simulation's) is not copied into itself
    if (!filetree::copy(workDir, copyDir, &r.why, QFileInfo(mountPoint).absoluteFilePath()))
        return r;
    // the raw images that are on the stick now leave the panel; pictures the
    // cycle saved during the copy stay
    for (int c = 1; c <= cameras; ++c) {
        for (int d = 1; d <= detections; ++d) {
            const QString raw = QStringLiteral("originalimage/cammer%1%2").arg(c).arg(d);
            const QDir here(workDir + u'/' + raw);
            for (const QFileInfo& f : here.entryInfoList(QDir::Files | QDir::Hidden)) {
                const QFileInfo copied(copyDir + u'/' + raw + u'/' + f.fileName());
                if (copied.exists() && copied.size() == f.size())
                    QFile::remove(f.filePath());
            }
        }
    }
    r.ok = true;
    return r;
}

}  // namespace dataexport
