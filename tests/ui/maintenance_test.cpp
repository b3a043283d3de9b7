/*
 * Tests MaintenanceActions through its Hooks, using a scripted prompt, a recording command runner,
 * a fixed clock and a stick folder that can stay missing for a number of mounts. Each test scripts
 * the prompt's answers in order and runs one action. It then checks the questions and warnings,
 * the files left on disk, the counters of saves, flushes and stick releases, and whether a reboot
 * command ran.
 */
#include "app/testworkdir.h"
#include "globals.h"
#include "maintenanceactions.h"
#include "operatorprompt.h"
#include "paramgroups.h"
#include "platform.h"
#include "scriptedprompt.h"
#include "usbstick.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <deque>

namespace {

// A stick folder that is found only after the given number of looks.
class LateStick final : public Stick {
public:
    LateStick(QString dir, int missing) : m_dir(std::move(dir)), m_missing(missing) {}
    // Each look uses up one missing count: with 1, the first mount returns an empty path and the
    // second returns the folder.
    QString mount() override { return m_missing-- > 0 ? QString() : m_dir; }
    void release() override { ++released; }
    QString mountPoint() const override { return m_dir; }
    int released = 0;

private:
    QString m_dir;
    int m_missing;
};

struct MaintRig {
    TestWorkDir wd;
    ScriptedPrompt prompt;
    RecordingCommandRunner commands;
    // The fixed time names the export folder, so the test knows its path in advance.
    FakeClock clock{QDateTime(QDate(2026, 12, 13), QTime(4, 5, 6))};
    LateStick stick;
    QStringList records;
    int flushes = 0, saves = 0;
    QString package;  // what the operator picks on the stick
    std::unique_ptr<MaintenanceActions> actions;

    explicit MaintRig(int missingSticks = 0)
        : stick(wd.file(QStringLiteral("stick")), missingSticks) {
        QDir().mkpath(wd.file(QStringLiteral("stick")));
        MaintenanceActions::Hooks h;
        h.workDir = wd.path();
        h.prompt = &prompt;
        h.commands = &commands;
        h.clock = &clock;
        h.stick = &stick;
        h.cameraCount = [] { return 2; };
        h.record = [this](const QString& t) { records << t; };
        h.flushAll = [this] { ++flushes; };
        // Counts each save and reports success every time.
        h.saveParameters = [this] { return ++saves > 0; };
        // Returns the package path the test set, whatever folder is offered.
        h.choosePackage = [this](const QString&) { return package; };
        actions = std::make_unique<MaintenanceActions>(std::move(h));
    }
    // A reboot shows only as a recorded command.
    bool rebooted() const { return commands.ran(QStringLiteral("reboot")); }
};

TEST(MaintenanceActions, ExportWaitsForTheStickAndReportsSuccess) {
    MaintRig rig(1);
    // The answers are used in order; the stick appears on the second look, after the retry.
    rig.prompt.answers = {true, true};  // export? / no stick, retry?
    rig.actions->exportData();
    EXPECT_EQ(rig.prompt.asked, (QStringList{tx(1554), tx(1555)}));
    EXPECT_EQ(rig.prompt.warned, QStringList{tx(1556)});
    EXPECT_TRUE(QFileInfo(rig.wd.file(QStringLiteral("stick/2026-12-13_04.05.06"))).isDir());
    EXPECT_EQ(rig.stick.released, 1);
    EXPECT_EQ(rig.records.size(), 1);
}

TEST(MaintenanceActions, DecliningTheRetryEndsTheExportSilently) {
    // The stick is still missing after the first look, and the declined retry ends the export with
    // no warning and nothing written.
    MaintRig rig(5);
    rig.prompt.answers = {true, false};
    rig.actions->exportData();
    EXPECT_TRUE(rig.prompt.warned.isEmpty());
    EXPECT_TRUE(QDir(rig.wd.file(QStringLiteral("stick"))).isEmpty());
}

TEST(MaintenanceActions, AGarbagePackageIsRefusedWithoutRebooting) {
    MaintRig rig;
    rig.package = rig.wd.file(QStringLiteral("stick/update.tar.gz"));
    QFile f(rig.package);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("garbage");
    f.close();
    rig.prompt.answers = {true};
    rig.actions->updateApp();
    ASSERT_EQ(rig.prompt.warned.size(), 1);
    // The warning text carries an argument, so only its fixed part before the first '%' is
    // compared.
    EXPECT_TRUE(rig.prompt.warned[0].startsWith(tx(2141).section(u'%', 0, 0)));
    EXPECT_FALSE(QFile::exists(rig.wd.file(QStringLiteral("newupdate.tar.gz"))));
    EXPECT_FALSE(rig.rebooted());
    EXPECT_EQ(rig.flushes, 0);
    EXPECT_EQ(rig.stick.released, 1);  // the stick is given back
}

TEST(MaintenanceActions, GroupBackupSavesFirstAndDeleteKeepsTheCurrentGroup) {
    MaintRig rig;
    rig.prompt.answers = {true};
    // A name that leads out through a parent path is refused before any save.
    EXPECT_FALSE(rig.actions->backupGroup(QStringLiteral("../outside"), false));
    EXPECT_EQ(rig.prompt.warned, QStringList{tx(2144)});
    EXPECT_EQ(rig.saves, 0);

    // Each scripted answer is used up, so each action needs its own.
    rig.prompt.answers = {true};
    ASSERT_TRUE(rig.actions->backupGroup(QStringLiteral("mould A"), false));
    EXPECT_EQ(rig.saves, 1);
    EXPECT_EQ(rig.actions->groups(),
              (QStringList{QStringLiteral("default"), QStringLiteral("mould A")}));
    // The new group becomes the current one: index 1, after default.
    EXPECT_EQ(rig.actions->currentGroup(), 1);

    rig.prompt.answers = {true};
    EXPECT_FALSE(rig.actions->deleteGroup(QStringLiteral("mould A")));
    EXPECT_EQ(rig.prompt.warned.last(), tx(2145));
    EXPECT_EQ(rig.actions->groups().size(), 2);
}

TEST(MaintenanceActions, RestoreRecordsClosesTheDatabasesAndReboots) {
    MaintRig rig;
    rig.prompt.answers = {true};
    ASSERT_TRUE(rig.actions->backupGroup(QStringLiteral("A"), false));
    QFile p(rig.wd.file(QStringLiteral("PARAM.db")));
    // Keeps the database bytes as they were at backup time, to compare after the restore.
    const QByteArray saved = [&] {
        p.open(QIODevice::ReadOnly);
        const QByteArray b = p.readAll();
        p.close();
        return b;
    }();
    // Overwrites the live database, so only a real restore brings the saved bytes back.
    p.open(QIODevice::WriteOnly);
    p.write("changed");
    p.close();
    rig.prompt.answers = {true};
    rig.actions->restoreGroup(QStringLiteral("A"));
    EXPECT_EQ(rig.records, QStringList{tx(1604).arg(QStringLiteral("A"))});
    // The databases are flushed once and a reboot runs.
    EXPECT_EQ(rig.flushes, 1);
    EXPECT_TRUE(rig.rebooted());
    p.open(QIODevice::ReadOnly);
    EXPECT_EQ(p.readAll(), saved);
}

}  // namespace
