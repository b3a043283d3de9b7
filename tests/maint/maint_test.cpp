/*
 * Tests the maintenance code against temporary folders. It covers picking and mounting a USB stick
 * from blkid output, exporting the working directory to the stick, parameter group backup, restore
 * and delete, and factory reset. It also checks, stages and installs update packages. External
 * commands go either through RecordingCommandRunner, which logs each command line and returns
 * answers a test registers per program, or through ShellCommandRunner, which runs the real tar.
 * Each rig struct builds its folders in its constructor, so a test only declares one. The last
 * suites unpack a waiting package at start and require hostile archives to be refused, with the
 * working folder unchanged except for the package's name.
 */
#include "dataexport.h"
#include "factoryreset.h"
#include "paramgroups.h"
#include "platform.h"
#include "testworkdir.h"
#include "updatepackage.h"
#include "usbstick.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <csignal>
#include <functional>

namespace {

// Gives an empty array both for a file that cannot be opened and for an empty file, so a missing
// file reads as empty in comparisons.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// section(u'/', 0, -2) drops the last path element, so a/b/c.txt creates a/b first. Returns true
// only when the open succeeded and every byte was written.
bool writeFile(const QString& path, const QByteArray& data) {
    QDir().mkpath(path.section(u'/', 0, -2));
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

// Builds the answer the recording runner returns for a finished command with exit code `code` and
// printed `output`. The fixed flags are the same for every such answer.
CommandResult exited(int code, QByteArray output = {}) {
    return CommandResult{true, false, code, false, std::move(output)};
}

// ---- stick detection ----------------------------------------------------------

struct BlkidCase {
    // `what` names the case.
    const char* what;
    // `output` is recorded blkid text.
    const char* output;
    // `device` is the device deviceFromBlkid must pick, empty when no stick should be found.
    const char* device;
};

class BlkidTest : public ::testing::TestWithParam<BlkidCase> {};

TEST_P(BlkidTest, FindsTheStick) {
    EXPECT_EQ(UsbStick::deviceFromBlkid(GetParam().output), QLatin1String(GetParam().device));
}

// Together the cases give the rule that deviceFromBlkid must keep, whether the stick is a
// partition or a whole disk. Every entry on a disk that also lists an ext4 partition is left out,
// vfat boot partitions included. The first remaining device wins. Error text or empty output
// yields no device.
const BlkidCase kBlkid[] = {
    {"nothing", "", ""},
    {"error text", "blkid: error: /dev/sdz: No such file\n", ""},
    {"system disk only",
     "/dev/sda1: UUID=\"a\" TYPE=\"ext4\" PARTUUID=\"1\"\n/dev/sda2: UUID=\"b\" TYPE=\"swap\"\n",
     ""},
    {"stick beside the system",
     "/dev/sda1: UUID=\"a\" TYPE=\"ext4\"\n/dev/sdb1: LABEL=\"STICK\" UUID=\"C1\" TYPE=\"vfat\"\n",
     "/dev/sdb1"},
    {"boot partition of the system disk listed first",
     "/dev/sda1: SEC_TYPE=\"msdos\" UUID=\"E\" TYPE=\"vfat\"\n/dev/sda2: UUID=\"a\" TYPE=\"ext4\"\n"
     "/dev/sdb1: UUID=\"C1\" TYPE=\"exfat\"\n",
     "/dev/sdb1"},
    {"boot partition alone", "/dev/sda1: TYPE=\"vfat\"\n/dev/sda2: TYPE=\"ext4\"\n", ""},
    {"two sticks: the first wins",
     "/dev/sda2: TYPE=\"ext4\"\n/dev/sdb1: TYPE=\"ntfs\"\n/dev/sdc1: TYPE=\"vfat\"\n", "/dev/sdb1"},
    {"nvme system disk",
     "/dev/nvme0n1p1: TYPE=\"vfat\"\n/dev/nvme0n1p2: TYPE=\"ext4\"\n/dev/sda1: TYPE=\"vfat\"\n",
     "/dev/sda1"},
    {"eMMC system disk", "/dev/mmcblk0p1: TYPE=\"vfat\"\n/dev/mmcblk0p2: TYPE=\"ext4\"\n", ""},
    {"whole-disk stick", "/dev/sda2: TYPE=\"ext4\"\n/dev/sdb: UUID=\"x\" TYPE=\"vfat\"\n",
     "/dev/sdb"},
};
INSTANTIATE_TEST_SUITE_P(Recorded, BlkidTest, ::testing::ValuesIn(kBlkid));

// Sets up a fake root. Its proc/mounts lists only the system partition, the mount point exists,
// and blkid answers sda2 as ext4 and sdb1 as vfat, so sdb1 is the stick.
struct StickRig {
    QTemporaryDir root;
    RecordingCommandRunner commands;
    // Declared after root and commands because members are built in declaration order and the
    // stick needs both.
    UsbStick stick{commands, RootPath(root.path())};
    QString mounts() const { return root.filePath(QStringLiteral("proc/mounts")); }

    StickRig() {
        writeFile(mounts(), "/dev/sda2 / ext4 rw 0 0\n");
        QDir().mkpath(stick.mountPoint());
        commands.answer(QStringLiteral("blkid"), [](const QStringList&) {
            return exited(0, "/dev/sda2: TYPE=\"ext4\"\n/dev/sdb1: TYPE=\"vfat\"\n");
        });
    }
    void mountsTheStick() {
        // The fake mount appends the line a real mount would leave in proc/mounts: device and
        // mount point first, as the joined arguments begin. A later mount() can then see the stick
        // as mounted.
        commands.answer(QStringLiteral("mount"), [this](const QStringList& a) {
            QFile f(mounts());
            // Append keeps the system line written by the constructor.
            f.open(QIODevice::Append);
            f.write((a.join(u' ') + QStringLiteral(" vfat rw 0 0\n")).toLocal8Bit());
            return exited(0);
        });
    }
};

TEST(UsbStick, MountsTheStickAtTheMountPointUnderTheRoot) {
    StickRig rig;
    rig.mountsTheStick();
    EXPECT_EQ(rig.stick.mount(), QStringLiteral("/dev/sdb1"));
    // The expected options stop set-user-id bits, device files and programs on the stick from
    // taking effect.
    EXPECT_TRUE(rig.commands.ran(QStringLiteral("mount /dev/sdb1 ") + rig.stick.mountPoint() +
                                 QStringLiteral(" -o nosuid,nodev,noexec")));
    // mounted already: no second mount
    EXPECT_EQ(rig.stick.mount(), QStringLiteral("/dev/sdb1"));
    // Only one "mount /dev" line proves the second mount() read proc/mounts instead of mounting
    // again.
    EXPECT_EQ(rig.commands.commands().filter(QStringLiteral("mount /dev")).size(), 1);
}

TEST(UsbStick, AFailedMountGivesNoStick) {
    StickRig rig;
    // Exit code 32 with an error message. mount() must then return empty, and an export target
    // built on the stick offers no folder.
    rig.commands.answer(QStringLiteral("mount"),
                        [](const QStringList&) { return exited(32, "mount: wrong fs type"); });
    EXPECT_TRUE(rig.stick.mount().isEmpty());
    UsbExportTarget target(rig.stick);
    EXPECT_TRUE(target.folder().isEmpty());
}

// ---- export -------------------------------------------------------------------

struct ExportRig {
    QTemporaryDir base;
    QString work = base.filePath(QStringLiteral("work"));
    QString stick = base.filePath(QStringLiteral("mnt"));
    QString raw = work + QStringLiteral("/originalimage/cammer12/0001.bmp");
    // A fixed moment, so the export folder name is known in advance: the date with dashes and the
    // time with dots, joined by an underscore.
    QDateTime now{QDate(2026, 12, 13), QTime(4, 5, 6)};
    ExportRig() {
        writeFile(work + QStringLiteral("/RECORD.db"), "record");
        writeFile(work + QStringLiteral("/alarmimage/camera1/detect1/NG/a.jpg"), "ng");
        // The raw image is 200 KiB. That is above the 64 KiB file size limit the full-stick test
        // sets, so copying it there must fail.
        writeFile(raw, QByteArray(200 * 1024, 'r'));
        QDir().mkpath(stick);
    }
};

TEST(DataExport, CopiesTheWorkingDirectoryThenRemovesTheExportedRawImages) {
    ExportRig rig;
    const auto r = dataexport::run(rig.work, rig.stick, rig.now, 2, 2);
    ASSERT_TRUE(r.ok) << r.why.toStdString();
    // The copy lands in the timestamp folder, inside a folder named like the working directory's
    // last element.
    const QString copy = rig.stick + QStringLiteral("/2026-12-13_04.05.06/work");
    EXPECT_EQ(readAll(copy + QStringLiteral("/RECORD.db")), "record");
    EXPECT_EQ(readAll(copy + QStringLiteral("/alarmimage/camera1/detect1/NG/a.jpg")), "ng");
    EXPECT_EQ(readAll(copy + QStringLiteral("/originalimage/cammer12/0001.bmp")).size(),
              200 * 1024);
    // Once copied, the raw image is gone from the working directory.
    EXPECT_FALSE(QFile::exists(rig.raw));
    // a second export in the same second writes into the same folder
    EXPECT_TRUE(dataexport::run(rig.work, rig.stick, rig.now, 2, 2).ok);
}

TEST(DataExport, AStickFolderInsideTheWorkingDirectoryIsNotCopiedIntoItself) {
    ExportRig rig;
    const QString inside = rig.work + QStringLiteral("/export");
    QDir().mkpath(inside);
    // The stick folder lies inside the working directory, so the copy must skip it, or the export
    // would contain itself.
    const auto r = dataexport::run(rig.work, inside, rig.now, 2, 2);
    ASSERT_TRUE(r.ok) << r.why.toStdString();
    EXPECT_TRUE(QFile::exists(inside + QStringLiteral("/2026-12-13_04.05.06/work/RECORD.db")));
    EXPECT_FALSE(QFile::exists(inside + QStringLiteral("/2026-12-13_04.05.06/work/export")));
}

TEST(DataExport, APulledStickKeepsTheRawImagesAndWritesNothing) {
    ExportRig rig;
    // Removing the stick folder stands for a pulled stick. run must fail, keep the raw image and
    // create no folder.
    QDir(rig.stick).removeRecursively();
    const auto r = dataexport::run(rig.work, rig.stick, rig.now, 2, 2);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(QFile::exists(rig.raw));
    EXPECT_FALSE(QFile::exists(rig.stick));
}

TEST(DataExport, AFullStickKeepsTheRawImages) {
    ExportRig rig;
    // files larger than 64 KiB cannot be written: the stick is full
    rlimit old{};
    // RLIMIT_FSIZE at 64 KiB makes writes beyond that size fail. The kernel then sends SIGXFSZ,
    // whose default action ends the process, so it is ignored and the write returns an error
    // instead.
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    small.rlim_cur = 64 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const auto r = dataexport::run(rig.work, rig.stick, rig.now, 2, 2);
    // Limit and signal handler are restored right after run, before any assertion could end the
    // test early.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previous);
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.why.isEmpty());
    // The raw image must remain at full size.
    EXPECT_EQ(readAll(rig.raw).size(), 200 * 1024);
}

// ---- parameter groups and factory reset ------------------------------------

struct GroupRig {
    // The factory copy paraGroup/default/PARAM.db is expected to exist in this working directory,
    // since removing it is what makes reset fail below.
    TestWorkDir wd;
    // Built from wd's path, so wd must be declared first.
    ParamGroups groups{wd.path()};
    QString template1 = wd.file(QStringLiteral("cammer11/template1.bmp"));
    QString param() const { return wd.file(QStringLiteral("PARAM.db")); }
};

TEST(ParamGroups, BackupAndRestoreRoundTrip) {
    GroupRig rig;
    writeFile(rig.template1, "taught");
    writeFile(rig.wd.file(QStringLiteral("cammer12/ignorepoint.bmp")), "ignore");
    const QByteArray taught = readAll(rig.param());
    const QByteArray sn = readAll(rig.wd.file(QStringLiteral("SN.db")));
    // Backup stores the camera folders and PARAM.db under the name and makes that group current.
    // list() also shows the factory group "default".
    ASSERT_EQ(rig.groups.backup(QStringLiteral("mould A")), ParamGroups::Result::Done);
    EXPECT_EQ(rig.groups.list(),
              (QStringList{QStringLiteral("default"), QStringLiteral("mould A")}));
    EXPECT_EQ(rig.groups.currentName(), QStringLiteral("mould A"));

    // another mould is taught meanwhile
    writeFile(rig.template1, "other");
    writeFile(rig.wd.file(QStringLiteral("cammer21/template1.bmp")), "other");
    writeFile(rig.param(), "other parameters");
    ASSERT_EQ(rig.groups.setCurrent(QStringLiteral("default")), true);

    // Restore must bring back PARAM.db and the camera folders, delete cammer21, which the group
    // lacks, and leave SN.db alone. It must also make the group current and write 1 into
    // sysadd.txt.
    ASSERT_EQ(rig.groups.restore(QStringLiteral("mould A")), ParamGroups::Result::Done);
    EXPECT_EQ(readAll(rig.param()), taught);
    EXPECT_EQ(readAll(rig.template1), "taught");
    EXPECT_EQ(readAll(rig.wd.file(QStringLiteral("cammer12/ignorepoint.bmp"))), "ignore");
    EXPECT_FALSE(QFile::exists(rig.wd.file(QStringLiteral("cammer21"))));
    EXPECT_EQ(readAll(rig.wd.file(QStringLiteral("SN.db"))), sn);
    EXPECT_EQ(rig.groups.currentName(), QStringLiteral("mould A"));
    EXPECT_EQ(readAll(rig.wd.file(QStringLiteral("sysadd.txt"))).trimmed(), "1");
}

TEST(ParamGroups, BackupUnderAnExistingNameReplacesTheGroup) {
    GroupRig rig;
    writeFile(rig.wd.file(QStringLiteral("cammer12/template1.bmp")), "old");
    ASSERT_EQ(rig.groups.backup(QStringLiteral("A")), ParamGroups::Result::Done);
    QDir(rig.wd.file(QStringLiteral("cammer12"))).removeRecursively();
    writeFile(rig.template1, "new");
    // The second backup under "A" replaces the whole group. cammer12, gone from the working
    // directory, must vanish from the group too, and list() must show no temporary leftovers.
    ASSERT_EQ(rig.groups.backup(QStringLiteral("A")), ParamGroups::Result::Done);
    const QString group = rig.groups.groupDir(QStringLiteral("A"));
    EXPECT_EQ(readAll(group + QStringLiteral("/cammer11/template1.bmp")), "new");
    EXPECT_FALSE(QFile::exists(group + QStringLiteral("/cammer12")));
    EXPECT_EQ(rig.groups.list().size(), 2);  // no leftovers listed
}

TEST(ParamGroups, DeleteRefusesTheCurrentAndTheFactoryGroupAndKeepsTheCurrentOne) {
    GroupRig rig;
    for (const char* name : {"b", "c"})
        ASSERT_EQ(rig.groups.backup(QLatin1String(name)), ParamGroups::Result::Done);
    // list: b c default; current c
    EXPECT_EQ(rig.groups.remove(QStringLiteral("c")), ParamGroups::Result::Current);
    EXPECT_EQ(rig.groups.remove(QStringLiteral("default")), ParamGroups::Result::Factory);
    EXPECT_EQ(rig.groups.remove(QStringLiteral("x")), ParamGroups::Result::Missing);
    EXPECT_EQ(rig.groups.remove(QStringLiteral("b")), ParamGroups::Result::Done);
    EXPECT_EQ(rig.groups.list(), (QStringList{QStringLiteral("c"), QStringLiteral("default")}));
    EXPECT_EQ(rig.groups.currentName(), QStringLiteral("c"));
}

TEST(ParamGroups, NamesThatLeaveTheGroupFolderAreRefused) {
    GroupRig rig;
    // Empty, blank, hidden, parent and path-separating names are BadName for both backup and
    // remove.
    for (const char* name : {"", "  ", "../escape", "a/b", ".hidden", "..", "a\\b"}) {
        EXPECT_EQ(rig.groups.backup(QString::fromUtf8(name)), ParamGroups::Result::BadName) << name;
        EXPECT_EQ(rig.groups.remove(QString::fromUtf8(name)), ParamGroups::Result::BadName) << name;
    }
    // Non-ASCII letters, spaces and dashes are allowed.
    EXPECT_TRUE(ParamGroups::validName(QStringLiteral("模具 A-1")));
    // The ../escape attempt left no escape entry in the working directory.
    EXPECT_FALSE(QFile::exists(rig.wd.file(QStringLiteral("escape"))));
}

TEST(ParamGroups, AGroupWithoutItsDatabaseIsNotRestored) {
    GroupRig rig;
    writeFile(rig.template1, "taught");
    // The group folder holds cammer11 but no PARAM.db, so restore reports Damaged and changes
    // nothing.
    QDir().mkpath(rig.groups.groupDir(QStringLiteral("broken")) + QStringLiteral("/cammer11"));
    const QByteArray before = readAll(rig.param());
    EXPECT_EQ(rig.groups.restore(QStringLiteral("broken")), ParamGroups::Result::Damaged);
    EXPECT_EQ(readAll(rig.param()), before);
    EXPECT_EQ(readAll(rig.template1), "taught");
}

TEST(FactoryReset, PutsBackTheFactoryParametersAndKeepsTheRest) {
    GroupRig rig;
    writeFile(rig.template1, "taught");
    ASSERT_EQ(rig.groups.backup(QStringLiteral("mine")), ParamGroups::Result::Done);
    writeFile(rig.param(), "changed parameters");
    const QString raw = rig.wd.file(QStringLiteral("originalimage/cammer11/1.bmp"));
    writeFile(raw, "raw");
    // These are the files reset must keep. Their contents are captured first so each can be
    // compared byte for byte afterwards.
    const QStringList kept = {QStringLiteral("SN.db"), QStringLiteral("RECORD.db"),
                              QStringLiteral("CavityDatabase.db"),
                              QStringLiteral("alarmimage/camera1/detect1/NG/1.jpg"),
                              QStringLiteral("cnt_net/sysconf.db")};
    writeFile(rig.wd.file(kept[3]), "ng");
    writeFile(rig.wd.file(kept[4]), "net");
    std::vector<QByteArray> before;
    for (const QString& f : kept)
        before.push_back(readAll(rig.wd.file(f)));

    QString why;
    // Reset must copy the factory PARAM.db over the working one and delete the taught templates
    // and raw images. It keeps the listed files and saved groups, and makes default current.
    ASSERT_TRUE(factoryreset::apply(rig.wd.path(), &why)) << why.toStdString();
    EXPECT_EQ(readAll(rig.param()),
              readAll(rig.wd.file(QStringLiteral("paraGroup/default/PARAM.db"))));
    EXPECT_FALSE(QFile::exists(rig.template1));
    EXPECT_FALSE(QFile::exists(raw));
    for (qsizetype i = 0; i < kept.size(); ++i)
        EXPECT_EQ(readAll(rig.wd.file(kept[i])), before[std::size_t(i)]) << kept[i].toStdString();
    EXPECT_TRUE(QFile::exists(rig.groups.groupDir(QStringLiteral("mine")) +
                              QStringLiteral("/cammer11/template1.bmp")));
    EXPECT_EQ(rig.groups.currentName(), QStringLiteral("default"));
}

TEST(FactoryReset, WithoutTheFactoryDatabaseNothingChanges) {
    GroupRig rig;
    writeFile(rig.template1, "taught");
    // Without the factory PARAM.db, reset fails and leaves PARAM.db and the templates as they
    // were.
    QFile::remove(rig.wd.file(QStringLiteral("paraGroup/default/PARAM.db")));
    const QByteArray before = readAll(rig.param());
    QString why;
    EXPECT_FALSE(factoryreset::apply(rig.wd.path(), &why));
    EXPECT_EQ(readAll(rig.param()), before);
    EXPECT_TRUE(QFile::exists(rig.template1));
}

// ---- update -----------------------------------------------------------------

TEST(UpdatePackage, KindsByName) {
    using updatepackage::Kind;
    // The kind follows only the name's ending. .zip and any other ending give None.
    const std::pair<const char*, Kind> cases[] = {
        {"/mnt/app.tar.gz", Kind::TarGz}, {"/mnt/app-2.tar.xz", Kind::TarXz},
        {"/mnt/app.rar", Kind::Rar},      {"/mnt/mouldmonitor_2.5.0_amd64.deb", Kind::Deb},
        {"/mnt/app.zip", Kind::None},     {"/mnt/readme.txt", Kind::None},
    };
    for (const auto& [name, kind] : cases)
        EXPECT_EQ(updatepackage::kindOf(QLatin1String(name)), kind) << name;
}

struct UpdateRig {
    QTemporaryDir dir;
    RecordingCommandRunner commands;
    QString work = dir.filePath(QStringLiteral("work"));
    UpdateRig() { QDir().mkpath(work); }
    // Writes a package under mnt/ in the temporary folder and returns its path.
    QString package(const char* name, const QByteArray& content) {
        const QString p = dir.filePath(QStringLiteral("mnt/") + QLatin1String(name));
        writeFile(p, content);
        return p;
    }
};

TEST(UpdatePackage, GarbageIsRefusedAndNothingWaitsForTheNextStart) {
    UpdateRig rig;
    using updatepackage::Kind;
    const std::pair<const char*, Kind> garbage[] = {{"app.tar.gz", Kind::TarGz},
                                                    {"app.tar.xz", Kind::TarXz},
                                                    {"app.rar", Kind::Rar},
                                                    {"app.deb", Kind::Deb}};
    for (const auto& [name, kind] : garbage) {
        // Content without the leading bytes its kind expects is refused before any command runs;
        // the empty command log below proves that.
        const QString p = rig.package(name, "this is no package at all");
        QString why;
        EXPECT_FALSE(updatepackage::check(p, kind, rig.commands, &why)) << name;
        EXPECT_FALSE(why.isEmpty());
    }
    EXPECT_TRUE(rig.commands.commands().isEmpty());  // nothing even listed
    // right signature, damaged content
    rig.commands.answer(QStringLiteral("tar"), [](const QStringList&) {
        return exited(2, "gzip: stdin: unexpected end of file\ntar: Error is not recoverable");
    });
    // These leading bytes pass the first check, so tar is run to list the package. Its failure
    // text must reach `why`, and nothing is staged.
    const QString cut = rig.package("cut.tar.gz", QByteArray::fromHex("1f8b0800") + "xx");
    QString why;
    EXPECT_FALSE(updatepackage::check(cut, Kind::TarGz, rig.commands, &why));
    EXPECT_TRUE(why.contains(QStringLiteral("unexpected end"))) << why.toStdString();
    EXPECT_TRUE(QDir(rig.work).isEmpty());
}

TEST(UpdatePackage, AGoodArchiveWaitsWhole) {
    UpdateRig rig;
    // tar listing one member and exiting 0 stands for a readable archive.
    rig.commands.answer(QStringLiteral("tar"), [](const QStringList&) { return exited(0, "a\n"); });
    const QByteArray content = QByteArray::fromHex("1f8b0800") + QByteArray(4096, 'z');
    const QString p = rig.package("update 1.tar.gz", content);
    QString why;
    ASSERT_TRUE(updatepackage::check(p, updatepackage::Kind::TarGz, rig.commands, &why));
    EXPECT_TRUE(rig.commands.ran(QStringLiteral("tar -tzf ") + p));  // the name as one argument
    // Staging copies the package into the working directory as newupdate plus its kind's ending,
    // and no other file.
    ASSERT_TRUE(updatepackage::stage(p, updatepackage::Kind::TarGz, rig.work, &why));
    EXPECT_EQ(readAll(rig.work + QStringLiteral("/newupdate.tar.gz")), content);
    EXPECT_EQ(QDir(rig.work).entryList(QDir::Files),
              QStringList{QStringLiteral("newupdate.tar.gz")});
}

TEST(UpdatePackage, OnlyOurDebianPackageIsInstalled) {
    UpdateRig rig;
    QString name = QStringLiteral("othertool");
    // `name` is captured by reference, so changing it below changes what dpkg-deb reports as the
    // package name.
    rig.commands.answer(QStringLiteral("dpkg-deb"),
                        [&name](const QStringList&) { return exited(0, name.toUtf8() + '\n'); });
    const QString p = rig.package("mm.deb", QByteArrayLiteral("!<arch>\ndebian-binary"));
    QString why;
    // check accepts only the expected package name.
    EXPECT_FALSE(updatepackage::check(p, updatepackage::Kind::Deb, rig.commands, &why));
    name = QStringLiteral("mouldmonitor");
    ASSERT_TRUE(updatepackage::check(p, updatepackage::Kind::Deb, rig.commands, &why));

    ASSERT_TRUE(updatepackage::stage(p, updatepackage::Kind::Deb, rig.work, &why));
    const QString staged = rig.work + QStringLiteral("/newupdate.deb");
    rig.commands.answer(QStringLiteral("dpkg"), [](const QStringList&) {
        return exited(1, "dpkg: error processing archive: unexpected end of file");
    });
    // A failing dpkg -i must hand its message back and delete the staged file.
    EXPECT_FALSE(updatepackage::installDeb(staged, rig.commands, &why));
    EXPECT_TRUE(why.contains(QStringLiteral("unexpected end")));
    EXPECT_FALSE(QFile::exists(staged));
    EXPECT_TRUE(rig.commands.ran(QStringLiteral("dpkg -i ") + staged));
}

TEST(UpdatePackage, NamesFromTheStickAreOnlyNames) {
    ShellCommandRunner shell;
    QTemporaryDir dir;
    const QString stick = dir.filePath(QStringLiteral("mnt"));
    const QString work = dir.filePath(QStringLiteral("work"));
    QDir().mkpath(work);
    writeFile(dir.filePath(QStringLiteral("src/app")), "program");
    const QString made = dir.filePath(QStringLiteral("made.tar.gz"));
    // Builds a real archive whose only member is app.
    ASSERT_TRUE(shell
                    .execute(QStringLiteral("tar"),
                             {QStringLiteral("-czf"), made, QStringLiteral("-C"),
                              dir.filePath(QStringLiteral("src")), QStringLiteral("app")},
                             60000)
                    .ok());
    const QByteArray content = readAll(made);
    // Each name carries a space, quotes, separators, command substitution or a leading dash. check
    // and stage must treat every one as a plain file name.
    for (const char* name : {"new (2).tar.gz", "x;touch pwned;.tar.gz", "$(touch pwned).tar.gz",
                             "`touch pwned`.tar.gz", "a'b\" c.tar.gz", "-rf.tar.gz"}) {
        const QString path = stick + u'/' + QString::fromUtf8(name);
        ASSERT_TRUE(writeFile(path, content)) << name;
        QString why;
        ASSERT_TRUE(updatepackage::check(path, updatepackage::Kind::TarGz, shell, &why))
            << name << " " << why.toStdString();
        ASSERT_TRUE(updatepackage::stage(path, updatepackage::Kind::TarGz, work, &why)) << name;
        EXPECT_EQ(readAll(work + QStringLiteral("/newupdate.tar.gz")), content) << name;
    }
    // Looks for the file those names would create if run, in the current directory, the stick, the
    // working folder and the temporary root.
    for (const QString& where : {QDir::currentPath(), stick, work, dir.path()})
        EXPECT_FALSE(QFile::exists(where + QStringLiteral("/pwned"))) << where.toStdString();
}

// ---- a waiting package at start ------------------------------------------------

// A working directory with an old program and a package made by the real tar
// from a folder of files (extra arguments name members or set transforms).
struct StartRig {
    QTemporaryDir dir;
    ShellCommandRunner commands;
    QString work = dir.filePath(QStringLiteral("work"));
    QString src = dir.filePath(QStringLiteral("src"));
    // The old program and its settings sit in work; src is where a test puts the files of the new
    // version.
    StartRig() {
        writeFile(work + QStringLiteral("/mouldmonitor"), "old program");
        writeFile(work + QStringLiteral("/PARAM.db"), "settings");
        QDir().mkpath(src);
    }
    // false when tar is missing
    bool pack(const char* staged, const QStringList& extra) {
        // Picks -cJf or -czf from the staged name's ending and writes the package straight into
        // work. -C src makes member names relative to src.
        const bool xz = QByteArray(staged).endsWith(".xz");
        QStringList args{xz ? QStringLiteral("-cJf") : QStringLiteral("-czf"),
                         work + u'/' + QLatin1String(staged), QStringLiteral("-C"), src};
        return commands.execute(QStringLiteral("tar"), args + extra, 60000).ok();
    }
    // Lists every entry below work, hidden ones and links included, as sorted relative paths.
    // mid(work.size() + 1) strips "work/". Two snapshots are equal only if no name was added,
    // removed or renamed.
    QStringList workEntries() const {
        QStringList out;
        QDirIterator it(work, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            out << it.next().mid(work.size() + 1);
        out.sort();
        return out;
    }
};

TEST(UpdateAtStart, AnArchiveIsUnpackedOverTheProgramFolder) {
    StartRig rig;
    writeFile(rig.src + QStringLiteral("/mouldmonitor"), "new program");
    writeFile(rig.src + QStringLiteral("/update.sh"), "#!/bin/sh\n");
    writeFile(rig.src + QStringLiteral("/lib/libx.so.1"), "lib");
    // A relative symlink, which must still be a link after unpacking.
    ASSERT_TRUE(QFile::link(QStringLiteral("libx.so.1"), rig.src + QStringLiteral("/lib/libx.so")));
    for (const char* staged : {"newupdate.tar.gz", "newupdate.tar.xz"}) {
        ASSERT_TRUE(rig.pack(staged, {QStringLiteral(".")})) << "tar is needed";
        QString why;
        // Both packages must be unpacked over work: the program replaced, PARAM.db kept, the link
        // preserved, and the package file gone, as the entry list shows.
        EXPECT_EQ(updatepackage::installWaiting(rig.work, rig.commands, &why),
                  updatepackage::StartResult::Installed)
            << staged << why.toStdString();
        EXPECT_EQ(readAll(rig.work + QStringLiteral("/mouldmonitor")), "new program");
        EXPECT_EQ(readAll(rig.work + QStringLiteral("/PARAM.db")), "settings");
        EXPECT_EQ(readAll(rig.work + QStringLiteral("/lib/libx.so")), "lib");
        EXPECT_TRUE(QFileInfo(rig.work + QStringLiteral("/lib/libx.so")).isSymLink());
        EXPECT_EQ(rig.workEntries(), (QStringList{"PARAM.db", "lib", "lib/libx.so", "lib/libx.so.1",
                                                  "mouldmonitor", "update.sh"}));
        // Putting the old program back makes the second round prove its own unpack.
        writeFile(rig.work + QStringLiteral("/mouldmonitor"), "old program");
    }
    QString why;
    // The package was consumed, so nothing waits any more.
    EXPECT_EQ(updatepackage::installWaiting(rig.work, rig.commands, &why),
              updatepackage::StartResult::NothingWaiting);
}

struct HostileCase {
    const char* what;
    std::function<void(StartRig&)> prepare;  // fills src, or work directly
    QStringList members;                     // tar arguments after -C src
    const char* why;                         // part of the reason given
};

class HostilePackage : public ::testing::TestWithParam<HostileCase> {};

// Each case leaves a package in work that installWaiting must refuse with a reason containing
// c.why. Afterwards the only change is the package renamed with .failed added, and nothing named
// evil appeared beside work.
TEST_P(HostilePackage, IsRefusedAndTheOldProgramStays) {
    StartRig rig;
    const HostileCase& c = GetParam();
    c.prepare(rig);
    // Cases without members write the package themselves in prepare.
    if (!c.members.isEmpty()) {
        ASSERT_TRUE(rig.pack("newupdate.tar.gz", c.members)) << "tar is needed";
    }
    const QStringList before = rig.workEntries();
    QString why;
    EXPECT_EQ(updatepackage::installWaiting(rig.work, rig.commands, &why),
              updatepackage::StartResult::Refused);
    EXPECT_TRUE(why.contains(QLatin1String(c.why))) << why.toStdString();
    EXPECT_EQ(readAll(rig.work + QStringLiteral("/mouldmonitor")), "old program");
    QStringList after = rig.workEntries();
    // only the package itself changed its name
    QStringList expected = before;
    // Builds the expected list from the snapshot by appending .failed to each newupdate entry.
    for (QString& e : expected)
        if (e.startsWith(QStringLiteral("newupdate.")))
            e += QStringLiteral(".failed");
    expected.sort();
    EXPECT_EQ(after, expected) << why.toStdString();
    EXPECT_FALSE(QFileInfo::exists(rig.dir.filePath(QStringLiteral("evil"))));
}

INSTANTIATE_TEST_SUITE_P(
    UpdateAtStart, HostilePackage,
    ::testing::Values(
        HostileCase{"absolute",
                    [](StartRig& r) {
                        // -P keeps the leading slash of the member name
                        const QString abs = r.src + QStringLiteral("/abs");
                        // Packed without -C and by absolute path, so the stored member name is
                        // absolute.
                        writeFile(abs, "x");
                        r.commands.execute(QStringLiteral("tar"),
                                           {QStringLiteral("-czPf"),
                                            r.work + QStringLiteral("/newupdate.tar.gz"), abs},
                                           60000);
                    },
                    {},
                    "outside"},
        HostileCase{"dotdot",
                    [](StartRig& r) { writeFile(r.src + QStringLiteral("/evil"), "x"); },
                    {QStringLiteral("--transform=s,^evil,../evil,"), QStringLiteral("evil")},
                    "outside"},
        HostileCase{"link out",
                    [](StartRig& r) {
                        // A symlink whose target, dir/evil, lies outside work. tar stores the
                        // link, not a file.
                        QFile::link(r.dir.filePath(QStringLiteral("evil")),
                                    r.src + QStringLiteral("/lnk"));
                    },
                    {QStringLiteral("lnk")},
                    "link leads outside"},
        HostileCase{"garbage",
                    [](StartRig& r) {
                        // The right leading bytes but no real compressed stream, so listing fails.
                        writeFile(r.work + QStringLiteral("/newupdate.tar.gz"),
                                  QByteArray::fromHex("1f8b0800") + "not really");
                    },
                    {},
                    "damaged"},
        HostileCase{"empty",
                    [](StartRig&) {},
                    {QStringLiteral("-T"), QStringLiteral("/dev/null")},
                    "empty"},
        HostileCase{"rar",
                    [](StartRig& r) {
                        // A waiting .rar is refused with a reason mentioning RAR.
                        writeFile(r.work + QStringLiteral("/newupdate.rar"), "Rar!\x1a\x07 x");
                    },
                    {},
                    "RAR"}),
    [](const ::testing::TestParamInfo<HostileCase>& i) {
        // gtest test names may not contain spaces, so they become underscores.
        std::string n = i.param.what;
        std::replace(n.begin(), n.end(), ' ', '_');
        return n;
    });

}  // namespace
