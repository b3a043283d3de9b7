#include "updatepackage.h"

#include "filetree.h"
#include "platform.h"

#include <QFile>

namespace updatepackage {

namespace {
constexpr int kListTimeoutMs = 120000;
constexpr int kInstallTimeoutMs = 600000;
const QString kPackageName = QStringLiteral("mouldmonitor");

bool fail(QString* why, const QString& text) {
    if (why)
        *why = text;
    return false;
}

// The last lines a program wrote: enough to say what went wrong.
QString tail(const QByteArray& output, int lines = 2) {
    QStringList l = QString::fromLocal8Bit(output).split(u'\n', Qt::SkipEmptyParts);
    if (l.size() > lines)
        l = l.mid(l.size() - lines);
    return l.join(u'\n').trimmed();
}

QByteArray head(const QString& path, int n) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.read(n) : QByteArray();
}
}  // namespace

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

bool check(const QString& path, Kind kind, CommandRunner& commands, QString* why) {
    const QByteArray magic = head(path, 8);
    switch (kind) {
        case Kind::None:
            return fail(why, QStringLiteral("not an update package"));
        case Kind::Rar:
            if (!magic.startsWith(QByteArrayLiteral("Rar!\x1a\x07")))
                return fail(why, QStringLiteral("not a RAR archive"));
            return true;
        case Kind::TarGz:
        case Kind::TarXz: {
            const bool gz = kind == Kind::TarGz;
            const QByteArray want =
                gz ? QByteArrayLiteral("\x1f\x8b") : QByteArray::fromHex("fd377a585a00");
            if (!magic.startsWith(want))
                return fail(why, gz ? QStringLiteral("not a gzip archive")
                                    : QStringLiteral("not an xz archive"));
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
            const QString name = QString::fromLocal8Bit(r.output).trimmed();
            if (name != kPackageName)
                return fail(why, QStringLiteral("package %1 is not %2").arg(name, kPackageName));
            return true;
        }
    }
    return false;
}

bool stage(const QString& path, Kind kind, const QString& workDir, QString* why) {
    if (kind == Kind::None)
        return fail(why, QStringLiteral("not an update package"));
    return filetree::copyFileAtomically(path, workDir + u'/' + stagedName(kind), why);
}

bool installDeb(const QString& stagedPath, CommandRunner& commands, QString* why) {
    const CommandResult r = commands.execute(QStringLiteral("dpkg"),
                                             {QStringLiteral("-i"), stagedPath}, kInstallTimeoutMs);
    QFile::remove(stagedPath);
    if (!r.ok())
        return fail(why, tail(r.output));
    return true;
}

}  // namespace updatepackage
