// A real FAT stick: an image made by mkfs.vfat on a loop device, found and
// mounted by UsbStick in a mount namespace of its own (a child process of this
// test run under "unshare --mount"), the export written onto it, and its
// content read back independently with mtools. On a kernel without a FAT
// driver the same image is mounted through FUSE (fusefat) instead: everything
// but the kernel's driver stays real.
#include "dataexport.h"
#include "platform.h"
#include "usbstick.h"

#include <gtest/gtest.h>
#include <sys/utsname.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cstdio>

namespace {

const QStringList kSbin{QStringLiteral("/usr/sbin"), QStringLiteral("/sbin"),
                        QStringLiteral("/usr/bin"), QStringLiteral("/bin")};

QString tool(const char* name) {
    return QStandardPaths::findExecutable(QLatin1String(name), kSbin);
}

CommandResult run(const QString& program, const QStringList& args, int ms = 30000) {
    ShellCommandRunner shell;
    return shell.execute(program, args, ms);
}

bool writeFile(const QString& path, const QByteArray& data) {
    QDir().mkpath(path.section(u'/', 0, -2));
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

// The machine's commands, except that "blkid" lists only the image's device
// (the host's own disks stay out of the test's way), and, with viaFuse, "mount
// <device> <point> -o <options>" mounts through fusefat under the device's name.
class OneDeviceRunner final : public CommandRunner {
public:
    OneDeviceRunner(QString device, bool viaFuse)
        : m_device(std::move(device)), m_viaFuse(viaFuse) {}
    void run(const QString&) override {}
    CommandResult execute(const QString& program, const QStringList& arguments,
                          int timeoutMs) override {
        if (program == QLatin1String("blkid"))
            return m_shell.execute(program, {QStringLiteral("-p"), m_device}, timeoutMs);
        if (m_viaFuse && program == QLatin1String("mount") && arguments.size() == 4 &&
            arguments[2] == QLatin1String("-o"))
            return m_shell.execute(
                tool("fusefat"),
                {QStringLiteral("-o"),
                 QStringLiteral("rw+,fsname=%1,%2").arg(arguments[0], arguments[3]), arguments[0],
                 arguments[1]},
                timeoutMs);
        return m_shell.execute(program, arguments, timeoutMs);
    }

private:
    QString m_device;
    bool m_viaFuse;
    ShellCommandRunner m_shell;
};

// The loop device of an image, detached again at the end.
struct LoopDevice {
    QString device;
    explicit LoopDevice(const QString& image) {
        const CommandResult r = run(tool("losetup"), {"--find", "--show", image});
        if (r.ok())
            device = QString::fromLocal8Bit(r.output).trimmed();
    }
    ~LoopDevice() {
        if (!device.isEmpty())
            run(tool("losetup"), {"--detach", device});
    }
};

// vfat built in or loaded, or a module the kernel may load on mount.
bool fatDriver() {
    QFile fs(QStringLiteral("/proc/filesystems"));
    if (fs.open(QIODevice::ReadOnly) && fs.readAll().contains("\tvfat\n"))
        return true;
    utsname u{};
    return ::uname(&u) == 0 &&
           QFileInfo::exists(
               QStringLiteral("/lib/modules/%1/kernel/fs/fat").arg(QLatin1String(u.release)));
}

// A FAT image mounted in user space, where the kernel has no FAT driver.
bool fuseFat() {
    return !tool("fusefat").isEmpty() && QFile::exists(QStringLiteral("/dev/fuse"));
}

QString unavailable() {
    if (::geteuid() != 0)
        return QStringLiteral("needs root (loop devices, mount namespace)");
    for (const char* t : {"losetup", "mkfs.vfat", "blkid", "mount", "unshare", "mtype", "mdir"})
        if (tool(t).isEmpty())
            return QStringLiteral("%1 is not installed (dosfstools, mtools, util-linux)").arg(t);
    if (!QFile::exists(QStringLiteral("/dev/loop-control")))
        return QStringLiteral("no loop devices here");
    if (!fatDriver() && !fuseFat())
        return QStringLiteral("this kernel has no FAT driver (vfat) and fusefat is not installed");
    if (!run(tool("unshare"), {"--mount", "--propagation", "private", "true"}).ok())
        return QStringLiteral("no mount namespace can be made here");
    return {};
}

const QDateTime kNow{QDate(2026, 12, 13), QTime(4, 5, 6)};
constexpr int kNoFuse = 77;  // the child's answer when FUSE cannot mount in its namespace

struct StickCase {
    const char* what;
    int imageKiB;
    int rawKiB;
    bool exported;
};

class StickImage : public ::testing::TestWithParam<StickCase> {};

TEST_P(StickImage, ExportOntoARealFatStick) {
    const QString why = unavailable();
    if (!why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    const StickCase& c = GetParam();
    QTemporaryDir dir;
    const QString image = dir.filePath(QStringLiteral("stick.img"));
    ASSERT_TRUE(run(tool("mkfs.vfat"), {"-C", image, QString::number(c.imageKiB)}).ok());
    const QString work = dir.filePath(QStringLiteral("work"));
    const QString raw = work + QStringLiteral("/originalimage/cammer11/template0.bmp");
    ASSERT_TRUE(writeFile(work + QStringLiteral("/RECORD.db"), "record"));
    ASSERT_TRUE(writeFile(raw, QByteArray(c.rawKiB * 1024, 'r')));
    const QString root = dir.filePath(QStringLiteral("root"));
    QDir().mkpath(root + QStringLiteral("/mnt"));
    QDir().mkpath(root + QStringLiteral("/proc"));
    ASSERT_TRUE(
        QFile::link(QStringLiteral("/proc/self/mounts"), root + QStringLiteral("/proc/mounts")));

    LoopDevice loop(image);
    ASSERT_FALSE(loop.device.isEmpty()) << "no free loop device";
    QProcess inside;
    inside.setProcessChannelMode(QProcess::MergedChannels);
    inside.start(tool("unshare"), {"--mount", "--propagation", "private", "--",
                                   QCoreApplication::applicationFilePath(), "--stick-inside",
                                   loop.device, root, work});
    ASSERT_TRUE(inside.waitForFinished(60000));
    const QString out = QString::fromLocal8Bit(inside.readAll());
    if (inside.exitCode() == kNoFuse)
        GTEST_SKIP() << out.toStdString();
    EXPECT_EQ(inside.exitCode(), 0) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("mounted ") + loop.device)) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("options nosuid,nodev,noexec"))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("released"))) << out.toStdString();
    EXPECT_TRUE(
        out.contains(c.exported ? QStringLiteral("export ok") : QStringLiteral("export failed")))
        << out.toStdString();
    // the host never saw the mount
    QFile mounts(QStringLiteral("/proc/self/mounts"));
    ASSERT_TRUE(mounts.open(QIODevice::ReadOnly));
    EXPECT_FALSE(mounts.readAll().contains(QFile::encodeName(root)));

    // the stick's content, read without the kernel's FAT driver
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("MTOOLS_SKIP_CHECK"), QStringLiteral("1"));
    auto mtools = [&](const char* program, const QStringList& args) {
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(tool(program), QStringList{"-i", image} + args);
        p.waitForFinished(30000);
        return p.exitCode() == 0 ? p.readAllStandardOutput() : QByteArray();
    };
    const QString folder = QStringLiteral("::/2026-12-13_04.05.06/work");
    if (c.exported) {
        EXPECT_EQ(mtools("mtype", {folder + "/RECORD.db"}), QByteArray("record"));
        EXPECT_EQ(mtools("mtype", {folder + "/originalimage/cammer11/template0.bmp"}).size(),
                  c.rawKiB * 1024);
        EXPECT_FALSE(QFile::exists(raw));  // removed from the panel once on the stick
    } else {
        EXPECT_EQ(QFileInfo(raw).size(), c.rawKiB * 1024);  // kept on the panel
        EXPECT_FALSE(mtools("mdir", {"::/"}).isEmpty());    // the stick itself is still sound
    }
}

INSTANTIATE_TEST_SUITE_P(Loop, StickImage,
                         ::testing::Values(StickCase{"roomy", 4096, 300, true},
                                           StickCase{"full", 256, 600, false}),
                         [](const auto& i) { return std::string(i.param.what); });

}  // namespace

// The part that runs in the child's own mount namespace: find and mount the
// stick, export onto it, release it. Prints what happened; 0 when every step
// behaved.
int stickInside(const QString& device, const QString& root, const QString& work) {
    const bool viaFuse = !fatDriver();
    if (viaFuse) {
        // FUSE present but unusable (a container without the right) is the machine's
        // limit, not a fault: told apart before the stick is touched
        QTemporaryDir probe;
        const bool mounted =
            run(tool("fusefat"), {QStringLiteral("-o"), QStringLiteral("ro"), device, probe.path()})
                .ok();
        QFile mounts(QStringLiteral("/proc/self/mounts"));
        const bool listed = mounted && mounts.open(QIODevice::ReadOnly) &&
                            mounts.readAll().contains(QFile::encodeName(probe.path()));
        if (mounted)
            run(tool("umount"), {probe.path()});
        if (!listed) {
            std::printf("fusefat cannot mount here\n");
            std::fflush(stdout);
            return kNoFuse;
        }
    }
    OneDeviceRunner commands(device, viaFuse);
    UsbStick stick(commands, RootPath(root));
    QElapsedTimer t;
    t.start();
    const QString found = stick.mount();
    std::printf("mounted %s in %lld ms\n", qPrintable(found), t.elapsed());
    if (found != device)
        return 1;
    QFile mounts(QStringLiteral("/proc/self/mounts"));
    if (!mounts.open(QIODevice::ReadOnly))
        return 2;
    for (const QByteArray& line : mounts.readAll().split('\n'))
        if (line.startsWith(device.toLocal8Bit() + ' ') && line.contains("nosuid") &&
            line.contains("nodev") && line.contains("noexec"))
            std::printf("options nosuid,nodev,noexec\n");
    const dataexport::Result r = dataexport::run(work, stick.mountPoint(), kNow, 1, 1);
    std::printf("export %s %s\n", r.ok ? "ok" : "failed", qPrintable(r.why));
    stick.release();
    QFile again(QStringLiteral("/proc/self/mounts"));
    if (again.open(QIODevice::ReadOnly) && !again.readAll().contains(device.toLocal8Bit()))
        std::printf("released\n");
    std::fflush(stdout);
    return 0;
}
