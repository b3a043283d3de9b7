/*
 * Manages named parameter groups. Each group is a folder under "<workDir>/paraGroup" holding a
 * copy of PARAM.db and of the cammerCD folders. The current group is stored as an index into the
 * sorted result of list(), through params::readParamGroup and params::writeParamGroup, so calls
 * that add or remove a group rewrite that index by name afterwards. backup builds a hidden copy
 * and swaps it in with renames. restore copies a group back over the working directory. remove
 * deletes a group that is neither the factory group nor the current one.
 */
#include "paramgroups.h"

#include "filetree.h"
#include "systemparams.h"

#include <QDir>
#include <QFileInfo>

namespace {
// Names are counted in QChar units, so a 65-unit name is BadName.
constexpr int kMaxNameLength = 64;
const QString kParam = QStringLiteral("PARAM.db");

// Every region and template folder a camera can have.
QStringList cameraFolders() {
    // The result is 64 names, cammer11 through cammer88.
    QStringList out;
    for (int c = 1; c <= 8; ++c)
        for (int d = 1; d <= 8; ++d)
            out << QStringLiteral("cammer%1%2").arg(c).arg(d);
    return out;
}

void tell(QString* why, const QString& text) {
    if (why)
        *why = text;
}
}  // namespace

ParamGroups::ParamGroups(QString workDir) : m_dir(std::move(workDir)) {}

QString ParamGroups::groupDir(const QString& name) const {
    return m_dir + QStringLiteral("/paraGroup/") + name;
}

QStringList ParamGroups::list() const {
    QStringList names = QDir(m_dir + QStringLiteral("/paraGroup"))
                            .entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    names.sort();
    return names;
}

bool ParamGroups::validName(const QString& name) {
    // A leading dot is refused, so a name can never collide with the hidden ".name.new" and
    // ".name.old" work folders. list() leaves those out because it does not ask for hidden
    // entries.
    if (name.trimmed().isEmpty() || name.size() > kMaxNameLength || name.startsWith(u'.'))
        return false;
    for (const QChar ch : name) {
        if (ch == u'/' || ch == u'\\' || ch.category() == QChar::Other_Control)
            return false;
    }
    return true;
}

int ParamGroups::currentIndex() const {
    return params::readParamGroup(m_dir);
}

QString ParamGroups::currentName() const {
    const QStringList names = list();
    const int i = currentIndex();
    // An index outside the list, for example after groups were deleted by hand, gives an empty
    // name.
    return i >= 0 && i < names.size() ? names[i] : QString();
}

bool ParamGroups::setCurrent(const QString& name) {
    // An unknown name returns false without writing the index.
    const int i = int(list().indexOf(name));
    return i >= 0 && params::writeParamGroup(m_dir, i);
}

ParamGroups::Result ParamGroups::backup(const QString& name, QString* why) {
    if (!validName(name))
        return Result::BadName;
    const QString target = groupDir(name);
    // For group "A", the copy is built in "paraGroup/.A.new" and the previous folder is parked as
    // ".A.old".
    const QString fresh = m_dir + QStringLiteral("/paraGroup/.") + name + QStringLiteral(".new");
    QDir(fresh).removeRecursively();
    // Camera folders missing from the working directory are simply not copied. Any failure stops
    // the later copies.
    bool ok =
        QDir().mkpath(fresh) && filetree::copy(m_dir + u'/' + kParam, fresh + u'/' + kParam, why);
    for (const QString& f : cameraFolders()) {
        if (ok && QFileInfo(m_dir + u'/' + f).isDir())
            ok = filetree::copy(m_dir + u'/' + f, fresh + u'/' + f, why);
    }
    if (!ok) {
        QDir(fresh).removeRecursively();
        return Result::CopyFailed;
    }
    // the old group goes only now that the new copy is whole
    const QString old = m_dir + QStringLiteral("/paraGroup/.") + name + QStringLiteral(".old");
    QDir(old).removeRecursively();
    if (QFileInfo::exists(target) && !QDir().rename(target, old)) {
        QDir(fresh).removeRecursively();
        tell(why, QStringLiteral("cannot replace %1").arg(target));
        return Result::CopyFailed;
    }
    if (!QDir().rename(fresh, target)) {
        // Puts the parked old group back, so a failed swap leaves the group as it was.
        QDir().rename(old, target);
        QDir(fresh).removeRecursively();
        tell(why, QStringLiteral("cannot create %1").arg(target));
        return Result::CopyFailed;
    }
    QDir(old).removeRecursively();
    // A new name can shift the sorted indices, so the current index is written again by name.
    setCurrent(name);
    return Result::Done;
}

ParamGroups::Result ParamGroups::restore(const QString& name, QString* why) {
    if (!validName(name))
        return Result::BadName;
    const QString source = groupDir(name);
    if (!QFileInfo(source).isDir())
        return Result::Missing;
    if (!QFileInfo(source + u'/' + kParam).isFile())
        return Result::Damaged;
    // PARAM.db is copied first. If this copy fails, nothing in the working directory has changed
    // yet.
    if (!filetree::copyFileAtomically(source + u'/' + kParam, m_dir + u'/' + kParam, why))
        return Result::CopyFailed;
    bool ok = true;
    for (const QString& f : cameraFolders()) {
        // Every camera folder is removed, even when the group has no copy of it, so templates the
        // group lacks do not survive. A failed copy does not stop the later folders.
        QDir(m_dir + u'/' + f).removeRecursively();
        if (QFileInfo(source + u'/' + f).isDir())
            ok = filetree::copy(source + u'/' + f, m_dir + u'/' + f, why) && ok;
    }
    setCurrent(name);
    return ok ? Result::Done : Result::CopyFailed;
}

ParamGroups::Result ParamGroups::remove(const QString& name) {
    if (!validName(name))
        return Result::BadName;
    if (name == QLatin1String(kFactoryGroup))
        return Result::Factory;
    const QString current = currentName();
    if (name == current)
        return Result::Current;
    if (!QFileInfo(groupDir(name)).isDir())
        return Result::Missing;
    if (!QDir(groupDir(name)).removeRecursively())
        return Result::CopyFailed;
    // Removing a group can shift indices. For example, with groups [A, B, C] and C current at
    // index 2, removing A makes C index 1, so the index is rewritten.
    if (!current.isEmpty())
        setCurrent(current);
    return Result::Done;
}
