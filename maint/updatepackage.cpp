/*
 * Checks, stages and installs update packages chosen on the stick. kindOf picks the kind from the
 * file name, check compares the file's opening bytes with the kind's signature and lists it with
 * tar or dpkg-deb, and stage copies it under its staged name into the working directory. A Debian
 * package goes straight to installDeb. Archives wait until installWaiting runs at start: it lists
 * the archive, refuses members that would land outside the folder, unpacks into a folder of its
 * own, checks links and entry types there, and only then moves everything over the working
 * directory. Every external program runs through the CommandRunner with a fixed timeout.
 */
#include "updatepackage.h"

#include "filetree.h"
#include "platform.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <cstdio>

namespace updatepackage {

namespace {
// Listing an archive or reading a package field may take up to two minutes; unpacking and dpkg
// installs may take up to ten.
constexpr int kListTimeoutMs = 120000;
constexpr int kInstallTimeoutMs = 600000;
// The unpack folder lies inside workDir, so the final renames in moveOver stay on one file system.
const QString kUnpackFolder = QStringLiteral(".newupdate.unpack");
// check accepts only a Debian package whose Package field equals this name.
const QString kPackageName = QStringLiteral("mouldmonitor");

// Stores text in why when a pointer is given and returns false, so each check can fail in a single
// return statement.
bool fail(QString* why, const QString& text) {
    if (why)
        *why = text;
    return false;
}

// The last lines a program wrote: enough to say what went wrong.
QString tail(const QByteArray& output, int lines = 2) {
    // Empty lines are dropped before counting, so output that ends in blank lines still gives its
    // last text lines: "a\nb\nc\n\n" gives "b\nc".
    QStringList l = QString::fromLocal8Bit(output).split(u'\n', Qt::SkipEmptyParts);
    if (l.size() > lines)
        l = l.mid(l.size() - lines);
    return l.join(u'\n').trimmed();
}

// Up to n bytes from the start of the file; empty when it cannot be opened, so every signature
// test then fails.
QByteArray head(const QString& path, int n) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.read(n) : QByteArray();
}
}  // namespace

// Only the last path part counts. The archive suffixes may stand anywhere in it ("x.tar.gz.1" is
// TarGz) and are tested in this order, while ".deb" must end the name.
Kind kindOf(const QString& fileName) {
    const QString name = fileName.section(u'/', -1);
    if (name.contains(QStringLiteral(".tar.gz")))
        return Kind::TarGz;
    if (name.contains(QStringLiteral(".tar.xz")))
        return Kind::TarXz;
    if (name.contains(QStringLiteral(".rar")))
        return Kind::Rar;
    if (name.endsWith(QStringLiteral(".deb")))
        return Kind::Deb;
    return Kind::None;
}

// None maps to an empty name; stage and installWaiting never build a path from None.
QString stagedName(Kind kind) {
    switch (kind) {
        case Kind::TarGz:
            return QStringLiteral("newupdate.tar.gz");
        case Kind::TarXz:
            return QStringLiteral("newupdate.tar.xz");
        case Kind::Rar:
            return QStringLiteral("newupdate.rar");
        case Kind::Deb:
            return QStringLiteral("newupdate.deb");
        case Kind::None:
            break;
    }
    return {};
}

// The first eight bytes are read once, and each kind tests its own prefix of them before any
// external program runs, so a wrongly named file is refused without starting tar or dpkg-deb.
bool check(const QString& path, Kind kind, CommandRunner& commands, QString* why) {
    const QByteArray magic = head(path, 8);
    switch (kind) {
        case Kind::None:
            return fail(why, QStringLiteral("not an update package"));
        case Kind::Rar:
            if (!magic.startsWith(QByteArrayLiteral("Rar!\x1a\x07")))
                return fail(why, QStringLiteral("not a RAR archive"));
            // RAR files get only the signature test; no listing is run for them.
            return true;
        case Kind::TarGz:
        case Kind::TarXz: {
            const bool gz = kind == Kind::TarGz;
            const QByteArray want =
                gz ? QByteArrayLiteral("\x1f\x8b") : QByteArray::fromHex("fd377a585a00");
            if (!magic.startsWith(want))
                return fail(why, gz ? QStringLiteral("not a gzip archive")
                                    : QStringLiteral("not an xz archive"));
            // Lists the whole archive with the decompression flag that matches its kind; on a
            // non-zero result the last lines tar wrote become the reason.
            const CommandResult r = commands.execute(
                QStringLiteral("tar"), {gz ? QStringLiteral("-tzf") : QStringLiteral("-tJf"), path},
                kListTimeoutMs);
            if (!r.ok())
                return fail(why, QStringLiteral("damaged archive: ") + tail(r.output));
            return true;
        }
        case Kind::Deb: {
            if (!magic.startsWith(QByteArrayLiteral("!<arch>\n")))
                return fail(why, QStringLiteral("not a Debian package"));
            const CommandResult r = commands.execute(
                QStringLiteral("dpkg-deb"),
                {QStringLiteral("--field"), path, QStringLiteral("Package")}, kListTimeoutMs);
            if (!r.ok())
                return fail(why, QStringLiteral("damaged package"));
            // The field value is trimmed of the newline dpkg-deb prints after it; any other
            // package name is refused and named in why.
            const QString name = QString::fromLocal8Bit(r.output).trimmed();
            if (name != kPackageName)
                return fail(why, QStringLiteral("package %1 is not %2").arg(name, kPackageName));
            return true;
        }
    }
    // Reached only when kind holds a value outside the enumeration.
    return false;
}

// The target is workDir/<stagedName>, which installWaiting or installDeb later picks up under that
// exact name.
bool stage(const QString& path, Kind kind, const QString& workDir, QString* why) {
    if (kind == Kind::None)
        return fail(why, QStringLiteral("not an update package"));
    return filetree::copyFileAtomically(path, workDir + u'/' + stagedName(kind), why);
}

bool installDeb(const QString& stagedPath, CommandRunner& commands, QString* why) {
    // Only dpkg's exit status decides success; its output tail becomes the reason on failure.
    const CommandResult r = commands.execute(QStringLiteral("dpkg"),
                                             {QStringLiteral("-i"), stagedPath}, kInstallTimeoutMs);
    // The staged file is removed whether dpkg succeeded or not, so no .deb stays behind in workDir
    // either way.
    QFile::remove(stagedPath);
    if (!r.ok())
        return fail(why, tail(r.output));
    return true;
}

namespace {
// A member name that would land outside the folder it is unpacked into.
bool leaves(const QString& name) {
    // Absolute names and any ".." component are refused: "a/../b" counts even though it would stay
    // inside, while "a..b" or "./x" pass.
    if (name.startsWith(u'/'))
        return true;
    const QStringList parts = name.split(u'/');
    return parts.contains(QStringLiteral(".."));
}

// Checks what was unpacked into dir: folders, files and links that stay inside.
bool unpackedSafely(const QString& dir, QString* why) {
    // The canonical path plus "/" keeps a sibling such as "<dir>2" from passing the prefix test.
    const QString root = QDir(dir).canonicalPath() + u'/';
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo fi = it.fileInfo();
        // A link must point below root: a link whose target resolves above the unpack folder, such
        // as "../../etc", is refused and named relative to it.
        if (fi.isSymLink()) {
            const QString target = QFileInfo(fi.symLinkTarget()).absoluteFilePath();
            if (!target.startsWith(root))
                return fail(
                    why, QStringLiteral("link leads outside: ") + fi.filePath().mid(root.size()));
        } else if (!fi.isDir() && !fi.isFile()) {
            // Anything that is no link, folder or regular file (a device node, fifo or socket)
            // stops the install.
            return fail(why, QStringLiteral("not a file: ") + fi.filePath().mid(root.size()));
        }
    }
    return true;
}

// Moves every entry of from over the same path under to (renames within one
// file system); folders are merged.
bool moveOver(const QString& from, const QString& to, QString* why) {
    // Files leave from as they are renamed, while its folders stay behind empty for the caller to
    // remove.
    const QDir src(from);
    const QStringList names = src.entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& name : names) {
        const QFileInfo fi(src.filePath(name));
        const QString target = to + u'/' + name;
        const QFileInfo ti(target);
        // A real folder is merged: a file or link standing at the target is removed first, then
        // the folder's contents are moved recursively.
        if (fi.isDir() && !fi.isSymLink()) {
            if (ti.isSymLink() || (ti.exists() && !ti.isDir()))
                QFile::remove(target);
            if (!QDir().mkpath(target))
                return fail(why, QStringLiteral("cannot write ") + target);
            if (!moveOver(fi.filePath(), target, why))
                return false;
            continue;
        }
        // A file or link replaces whatever is at the target; a real folder there is deleted with
        // its contents. The isSymLink test also catches a dangling link, which exists() reports as
        // absent because it follows links.
        if (ti.isDir() && !ti.isSymLink())
            QDir(target).removeRecursively();
        else if (ti.exists() || ti.isSymLink())
            QFile::remove(target);
        // POSIX rename moves the entry itself, so a link stays a link; it works only within one
        // file system, which the unpack folder inside workDir provides.
        if (::rename(QFile::encodeName(fi.filePath()).constData(),
                     QFile::encodeName(target).constData()) != 0)
            return fail(why, QStringLiteral("cannot write ") + target);
    }
    return true;
}
}  // namespace

// Staged names are probed in the order tar.gz, tar.xz, rar; one call handles only the first found,
// and any other waits for a later call.
StartResult installWaiting(const QString& workDir, CommandRunner& commands, QString* why) {
    Kind kind = Kind::None;
    for (Kind k : {Kind::TarGz, Kind::TarXz, Kind::Rar})
        if (QFileInfo::exists(workDir + u'/' + stagedName(k))) {
            kind = k;
            break;
        }
    if (kind == Kind::None)
        return StartResult::NothingWaiting;
    const QString package = workDir + u'/' + stagedName(kind);
    const QString unpack = workDir + u'/' + kUnpackFolder;
    // Clears whatever an interrupted earlier run left in the unpack folder.
    QDir(unpack).removeRecursively();

    // Every refusal empties the unpack folder and keeps the package as "<name>.failed", replacing
    // an older one; if that rename fails the package is deleted, so the staged name no longer
    // holds it.
    auto refuse = [&](const QString& text) {
        QDir(unpack).removeRecursively();
        const QString kept = package + QStringLiteral(".failed");
        QFile::remove(kept);
        if (!QFile::rename(package, kept))
            QFile::remove(package);
        fail(why, text);
        return StartResult::Refused;
    };

    // RAR archives are staged but never unpacked by this routine.
    if (kind == Kind::Rar)
        return refuse(QStringLiteral("RAR packages are not unpacked here"));
    QString checkWhy;
    if (!check(package, kind, commands, &checkWhy))
        return refuse(checkWhy);
    // The same compression flag serves the listing and the extraction.
    const QString z = kind == Kind::TarGz ? QStringLiteral("-z") : QStringLiteral("-J");
    // Escape quoting prints each member on a single line, so a name holding a newline cannot split
    // into two entries that slip past leaves.
    const CommandResult list =
        commands.execute(QStringLiteral("tar"),
                         {QStringLiteral("--list"), QStringLiteral("--quoting-style=escape"), z,
                          QStringLiteral("--file"), package},
                         kListTimeoutMs);
    if (!list.ok())
        return refuse(QStringLiteral("damaged archive: ") + tail(list.output));
    const QStringList names = QString::fromUtf8(list.output).split(u'\n', Qt::SkipEmptyParts);
    // An archive that lists no members is refused rather than reported as Installed.
    if (names.isEmpty())
        return refuse(QStringLiteral("empty archive"));
    for (const QString& name : names)
        if (leaves(name))
            return refuse(QStringLiteral("member outside the program folder: ") + name);

    if (!QDir().mkpath(unpack))
        return refuse(QStringLiteral("cannot create ") + unpack);
    // --no-same-owner gives the unpacked files to the running user instead of the owners recorded
    // in the archive.
    const CommandResult x =
        commands.execute(QStringLiteral("tar"),
                         {QStringLiteral("--extract"), z, QStringLiteral("--no-same-owner"),
                          QStringLiteral("--file"), package, QStringLiteral("--directory"), unpack},
                         kInstallTimeoutMs);
    if (!x.ok())
        return refuse(QStringLiteral("unpacking failed: ") + tail(x.output));
    QString unsafe;
    // Links pass the name check in the listing, so the unpacked tree is checked again before
    // anything reaches workDir.
    if (!unpackedSafely(unpack, &unsafe))
        return refuse(unsafe);
    // renames within the working directory's file system: checked before,
    // only a failing disk stops this half-way
    const bool moved = moveOver(unpack, workDir, why);
    // The unpack folder and the staged package are removed after the move either way; a failed
    // move reports Refused with the reason moveOver gave.
    QDir(unpack).removeRecursively();
    QFile::remove(package);
    return moved ? StartResult::Installed : StartResult::Refused;
}

}  // namespace updatepackage
