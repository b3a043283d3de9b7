#include "timeguard.h"

#include "atomicfile.h"

#include <QFile>
#include <QIODevice>

namespace timeguard {

namespace {
QString path(const QString& dir) {
    return dir + QStringLiteral("/realytime.txt");
}
}  // namespace

qint64 readLastSetTime(const QString& dir) {
    QFile f(path(dir));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    // one number; anything longer or unreadable counts as never set
    const QByteArray text = f.read(64).trimmed();
    bool ok = false;
    const qint64 v = text.toLongLong(&ok);
    return ok && v > 0 ? v : 0;
}

bool writeLastSetTime(const QString& dir, qint64 msSinceEpoch) {
    // the old file stays whole until the new number is on disk
    return writeFileAtomically(path(dir), [msSinceEpoch](QIODevice& f) {
        const QByteArray text = QByteArray::number(msSinceEpoch);
        return f.write(text) == text.size();
    });
}

bool clockTrusted(qint64 lastSetMs, qint64 nowMs) {
    return lastSetMs > 0 && lastSetMs <= nowMs;
}

}  // namespace timeguard
