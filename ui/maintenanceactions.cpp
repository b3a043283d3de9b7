/*
 * Carries out the advanced page's maintenance commands: exporting data to a USB stick, updating
 * the application from a package on the stick, restoring the factory set, and backing up,
 * restoring and deleting parameter groups. Each action first asks the operator through the prompt,
 * runs its slow steps through runOffThread, and reports failures as warnings. Actions that replace
 * the installation or the parameters record a line, close the databases through flushAll, and end
 * in reboot(). A fresh ParamGroups is built from workDir on each call, so the group list and
 * current index are read anew every time.
 */
#include "maintenanceactions.h"

#include "background.h"
#include "dataexport.h"
#include "factoryreset.h"
#include "globals.h"
#include "operatorprompt.h"
#include "paramgroups.h"
#include "platform.h"
#include "updatepackage.h"
#include "usbstick.h"

#include <glog/logging.h>
#include <QFileInfo>
#include <QScopeGuard>

namespace {
// Text ids for the prompts and warnings shown by these actions.
constexpr int kMsgAskExport = 1554, kMsgNoStick = 1555, kMsgExported = 1556;
constexpr int kMsgAskUpdate = 1598;
constexpr int kMsgRestoreFactory = 1421;
constexpr int kMsgNameEmpty = 1600, kMsgAskBackup = 1601, kMsgNameExists = 1602;
constexpr int kMsgAskRestore = 1603, kMsgRestored = 1604, kMsgAskDelete = 1605;
constexpr int kMsgExportFailed = 2140, kMsgBadPackage = 2141, kMsgPackageCopy = 2142;
constexpr int kMsgInstallFailed = 2143, kMsgBadName = 2144, kMsgGroupInUse = 2145;
constexpr int kMsgFactoryGroup = 2146, kMsgBackupFailed = 2147, kMsgGroupIncomplete = 2148;
constexpr int kMsgNoFactory = 2149, kMsgInstall = 2151, kMsgExportedTo = 2152;
}  // namespace

MaintenanceActions::MaintenanceActions(Hooks hooks) : m_hooks(std::move(hooks)) {}

QStringList MaintenanceActions::groups() const {
    return ParamGroups(m_hooks.workDir).list();
}

int MaintenanceActions::currentGroup() const {
    return ParamGroups(m_hooks.workDir).currentIndex();
}

// Repeats until a mount returns a device name; each empty result asks the operator to insert a
// stick, and declining returns false.
bool MaintenanceActions::mountStick() {
    for (;;) {
        QString device;
        runOffThread([&] { device = m_hooks.stick->mount(); });
        if (!device.isEmpty())
            return true;
        if (!m_hooks.prompt->ask(tx(kMsgNoStick)))
            return false;
    }
}

void MaintenanceActions::reboot() {
    // sync is run through execute before reboot is started through run, so written files reach
    // storage first.
    m_hooks.commands->execute(QStringLiteral("sync"), {}, 60000);
    m_hooks.commands->run(QStringLiteral("reboot"));
}

void MaintenanceActions::exportData() {
    if (!m_hooks.prompt->ask(tx(kMsgAskExport)) || !mountStick())
        return;
    dataexport::Result r;
    const QDateTime now = m_hooks.clock->now();
    // Without a cameraCount hook, the export assumes 8 cameras.
    const int cameras = m_hooks.cameraCount ? m_hooks.cameraCount() : 8;
    // The stick is released inside the same off-thread step, whether the export succeeded or not.
    runOffThread([&] {
        r = dataexport::run(m_hooks.workDir, m_hooks.stick->mountPoint(), now, cameras, 8);
        m_hooks.stick->release();
    });
    if (!r.ok) {
        LOG(WARNING) << "export: " << r.why.toStdString();
        m_hooks.prompt->warn(tx(kMsgExportFailed).arg(r.why));
        return;
    }
    if (m_hooks.record)
        m_hooks.record(tx(kMsgExportedTo).arg(r.folder.section(u'/', -1)));
    m_hooks.prompt->warn(tx(kMsgExported));
}

void MaintenanceActions::updateApp() {
    if (!mountStick())
        return;
    // a refused or cancelled update gives the stick back; an installed one
    // keeps it until the reboot
    bool keepStick = false;
    Stick* stick = m_hooks.stick;
    // The guard releases the stick on every early return below; keepStick becomes true only once
    // the update is in place.
    const auto release = qScopeGuard([&keepStick, stick] {
        if (!keepStick)
            runOffThread([stick] { stick->release(); });
    });
    const QString path =
        m_hooks.choosePackage ? m_hooks.choosePackage(m_hooks.stick->mountPoint()) : QString();
    // A path of two characters or fewer counts as no choice, which covers the empty path returned
    // when the operator cancels.
    if (path.size() <= 2 || !m_hooks.prompt->ask(tx(kMsgAskUpdate)))
        return;
    const updatepackage::Kind kind = updatepackage::kindOf(path);
    // A file that is neither kind of package is ignored without a warning.
    if (kind == updatepackage::Kind::None)
        return;  // not a package: ignored
    QString why;
    bool checked = false;
    // Check, stage and, for a Deb package, install: each failure warns with why and returns, and
    // the guard then gives the stick back.
    runOffThread([&] { checked = updatepackage::check(path, kind, *m_hooks.commands, &why); });
    if (!checked) {
        m_hooks.prompt->warn(tx(kMsgBadPackage).arg(why));
        return;
    }
    bool staged = false;
    runOffThread([&] { staged = updatepackage::stage(path, kind, m_hooks.workDir, &why); });
    if (!staged) {
        m_hooks.prompt->warn(tx(kMsgPackageCopy).arg(why));
        return;
    }
    const QString name = QFileInfo(path).fileName();
    // Only a Deb package is installed here; the other kinds go on to the reboot once staged.
    if (kind == updatepackage::Kind::Deb) {
        bool installed = false;
        const QString deb = m_hooks.workDir + u'/' + updatepackage::stagedName(kind);
        runOffThread([&] { installed = updatepackage::installDeb(deb, *m_hooks.commands, &why); });
        if (!installed) {
            m_hooks.prompt->warn(tx(kMsgInstallFailed).arg(why));
            return;
        }
    }
    // Set before the reboot so the guard leaves the stick mounted.
    keepStick = true;
    if (m_hooks.record)
        m_hooks.record(tx(kMsgInstall).arg(name));
    if (m_hooks.flushAll)
        m_hooks.flushAll();
    reboot();
}

void MaintenanceActions::restoreFactorySet() {
    if (!m_hooks.prompt->ask(tx(kMsgRestoreFactory) + u'?'))
        return;
    const QString factory =
        ParamGroups(m_hooks.workDir).groupDir(QLatin1String(ParamGroups::kFactoryGroup));
    // Without PARAM.db in the factory group, the operator is warned and nothing is changed.
    if (!QFileInfo(factory + QStringLiteral("/PARAM.db")).isFile()) {
        m_hooks.prompt->warn(tx(kMsgNoFactory));
        return;
    }
    // The action is recorded and the databases are flushed before apply. A failed apply is only
    // logged, and the machine reboots anyway.
    if (m_hooks.record)
        m_hooks.record(tx(kMsgRestoreFactory));
    if (m_hooks.flushAll)
        m_hooks.flushAll();
    QString why;
    bool ok = false;
    runOffThread([&] { ok = factoryreset::apply(m_hooks.workDir, &why); });
    if (!ok)
        LOG(ERROR) << "factory reset: " << why.toStdString();
    reboot();
}

// Checks run in this order: a blank name, an invalid name, the confirmation, saving the current
// parameters (a refusal stops here), and the overwrite question only when exists is true.
bool MaintenanceActions::backupGroup(const QString& name, bool exists) {
    if (name.trimmed().isEmpty()) {
        m_hooks.prompt->warn(tx(kMsgNameEmpty));
        return false;
    }
    if (!ParamGroups::validName(name)) {
        m_hooks.prompt->warn(tx(kMsgBadName));
        return false;
    }
    if (!m_hooks.prompt->ask(tx(kMsgAskBackup)))
        return false;
    if (m_hooks.saveParameters && !m_hooks.saveParameters())
        return false;
    if (exists && !m_hooks.prompt->ask(tx(kMsgNameExists)))
        return false;
    ParamGroups groups(m_hooks.workDir);
    ParamGroups::Result r{};
    QString why;
    runOffThread([&] { r = groups.backup(name, &why); });
    // Any result other than Done counts as a failure and returns false.
    if (r != ParamGroups::Result::Done) {
        m_hooks.prompt->warn(tx(kMsgBackupFailed).arg(why));
        return false;
    }
    if (m_hooks.groupChanged)
        m_hooks.groupChanged(groups.currentIndex());
    return true;
}

// Both the name and the group's PARAM.db are checked after the operator confirms. A failed restore
// is only logged; the group change is still reported and the machine reboots.
void MaintenanceActions::restoreGroup(const QString& name) {
    if (name.isEmpty() || !m_hooks.prompt->ask(tx(kMsgAskRestore)))
        return;
    ParamGroups groups(m_hooks.workDir);
    if (!ParamGroups::validName(name) ||
        !QFileInfo(groups.groupDir(name) + QStringLiteral("/PARAM.db")).isFile()) {
        m_hooks.prompt->warn(tx(kMsgGroupIncomplete));
        return;
    }
    if (m_hooks.record)
        m_hooks.record(tx(kMsgRestored).arg(name));
    if (m_hooks.flushAll)
        m_hooks.flushAll();
    ParamGroups::Result r{};
    QString why;
    runOffThread([&] { r = groups.restore(name, &why); });
    if (r != ParamGroups::Result::Done)
        LOG(ERROR) << "restoring parameter group " << name.toStdString() << ": "
                   << why.toStdString();
    if (m_hooks.groupChanged)
        m_hooks.groupChanged(groups.currentIndex());
    reboot();
}

bool MaintenanceActions::deleteGroup(const QString& name) {
    if (name.isEmpty() || !m_hooks.prompt->ask(tx(kMsgAskDelete)))
        return false;
    ParamGroups groups(m_hooks.workDir);
    // remove runs on the GUI thread. Done, Current and Factory are handled; any other result
    // returns true so the caller reloads the list.
    switch (groups.remove(name)) {
        case ParamGroups::Result::Done:
            if (m_hooks.groupChanged)
                m_hooks.groupChanged(groups.currentIndex());
            return true;
        case ParamGroups::Result::Current:
            m_hooks.prompt->warn(tx(kMsgGroupInUse));
            return false;
        case ParamGroups::Result::Factory:
            m_hooks.prompt->warn(tx(kMsgFactoryGroup));
            return false;
        default:
            return true;  // gone already: the list is refreshed
    }
}
