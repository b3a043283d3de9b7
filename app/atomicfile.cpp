/*
 * Runs the caller's writer on a QSaveFile, commits only when writing, flushing and the device
 * error all succeed, and otherwise discards the temporary file.
 */
#include "atomicfile.h"

#include <QSaveFile>

bool writeFileAtomically(const QString& path, const std::function<bool(QIODevice&)>& write) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (!write(file) || !file.flush() || file.error() != QFileDevice::NoError) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}
