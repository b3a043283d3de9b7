/*
 * Copies and clears file trees with Qt file calls only. copy walks a tree depth first in name
 * order and hands each plain file to copyFile. copyFileAtomically also goes through copyFile, but
 * into a ".part" sibling that is then renamed over the target. clearFolder empties a folder and
 * carries on past failures. Every failing step writes its text into the optional why and returns
 * false.
 */
#include "filetree.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace filetree {

namespace {
// Lets each failure path set the message and return false in one statement.
bool fail(QString* why, const QString& text) {
    if (why)
        *why = text;
    return false;
}

bool copyFile(const QString& from, const QString& to, QString* why) {
    // QFile::copy refuses to overwrite an existing file, so the old target is removed first.
    if (QFileInfo::exists(to) && !QFile::remove(to))
        return fail(why, QStringLiteral("cannot replace %1").arg(to));
    QFile src(from);
    if (!src.copy(to)) {
        // Drops a half-written target, for example after a full stick, so no truncated file is
        // left behind.
        QFile::remove(to);
        return fail(why, QStringLiteral("%1: %2").arg(QFileInfo(to).fileName(), src.errorString()));
    }
    return true;
}
}  // namespace

bool copy(const QString& from, const QString& to, QString* why, const QString& skip) {
    const QFileInfo fi(from);
    // A link is skipped, not copied, whether it points to a file or a folder.
    if (fi.isSymLink())
        return true;  // links are not followed out of the tree
    // skip is compared with the absolute path, so a caller passes an absolute path here.
    if (!skip.isEmpty() && fi.absoluteFilePath() == skip)
        return true;
    if (!fi.isDir()) {
        if (!fi.exists())
            return fail(why, QStringLiteral("%1 is missing").arg(from));
        return copyFile(from, to, why);
    }
    // mkpath also creates any missing parents of to, and it succeeds when the folder already
    // exists.
    if (!QDir().mkpath(to))
        return fail(why, QStringLiteral("cannot create %1").arg(to));
    const QDir dir(from);
    const auto entries =
        dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& e : entries) {
        if (!copy(e.filePath(), to + u'/' + e.fileName(), why, skip))
            return false;
    }
    return true;
}

bool copyFileAtomically(const QString& from, const QString& to, QString* why) {
    // For example, "PARAM.db" is written as "PARAM.db.part" in the same folder, so the rename
    // stays on one file system.
    const QString part = to + QStringLiteral(".part");
    QFile::remove(part);
    if (!copyFile(from, part, why))
        return false;
    if (QFileInfo::exists(to) && !QFile::remove(to)) {
        QFile::remove(part);
        return fail(why, QStringLiteral("cannot replace %1").arg(to));
    }
    if (!QFile::rename(part, to)) {
        QFile::remove(part);
        return fail(why, QStringLiteral("cannot rename %1").arg(part));
    }
    return true;
}

// A missing folder counts as cleared. A link to a folder is removed as a link, so its target is
// not emptied. ok stays false after any entry that could not be removed.
bool clearFolder(const QString& path) {
    QDir dir(path);
    if (!dir.exists())
        return true;
    bool ok = true;
    const auto entries =
        dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System);
    for (const QFileInfo& e : entries) {
        if (e.isDir() && !e.isSymLink())
            ok = QDir(e.filePath()).removeRecursively() && ok;
        else
            ok = QFile::remove(e.filePath()) && ok;
    }
    return ok;
}

}  // namespace filetree
