// bench_maint [dir]: maintenance against the running cycle, in dir (default:
// a temporary folder).
//  - a 3-ms timer on the GUI thread (the cycle tick) while "Export DT" copies
//    a working directory of 8 cameras x 2 detections with templates and raw
//    images (about 115 MB) and while a parameter group is backed up, both off
//    the GUI thread as the monitor runs them; the longest gap between ticks and
//    the 99th percentile, against the same timer while an idle worker waits
//    as long (budget: no gap above 50 ms);
//  - finding and mounting a FAT stick image on a loop device in a mount
//    namespace of its own (budget 1.5 s); needs root, a loop device and a
//    kernel with vfat, and says so when it cannot run.

#include "background.h"
#include "dataexport.h"
#include "paramgroups.h"
#include "platform.h"
#include "usbstick.h"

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
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

struct Gaps {
    double p99 = 0, max = 0;
    int ticks = 0;
};

// Runs job off the GUI thread while a 3-ms timer ticks on it.
Gaps ticksDuring(const std::function<void()>& job, qint64* jobMs = nullptr) {
    std::vector<double> gaps;
    QElapsedTimer clock;
    clock.start();
    qint64 last = clock.nsecsElapsed();
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        gaps.push_back(double(now - last) / 1e6);
        last = now;
    });
    tick.start(3);
    QElapsedTimer t;
    t.start();
    runOffThread(job);
    if (jobMs)
        *jobMs = t.elapsed();
    tick.stop();
    Gaps g;
    g.ticks = int(gaps.size());
    if (gaps.empty())
        return g;
    std::sort(gaps.begin(), gaps.end());
    g.p99 = gaps[std::min(gaps.size() - 1, gaps.size() * 99 / 100)];
    g.max = gaps.back();
    return g;
}

bool writeFile(const QString& path, const QByteArray& data) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

// 8 cameras x 2 detections: 3 templates of 1.3 MB each, 40 raw images each
// in the first detection of every camera.
bool layOut(const QString& work) {
    const QByteArray bitmap(1280 * 1024 + 1078, 'b');
    bool ok = writeFile(work + QStringLiteral("/PARAM.db"), QByteArray(600 * 1024, 'p'));
    for (int c = 1; c <= 8; ++c)
        for (int d = 1; d <= 2; ++d)
            for (int k = 0; k < 3; ++k)
                ok = ok &&
                     writeFile(
                         work + QStringLiteral("/cammer%1%2/template%3.bmp").arg(c).arg(d).arg(k),
                         bitmap);
    for (int c = 1; c <= 8; ++c)
        for (int k = 0; k < 5; ++k)
            ok = ok &&
                 writeFile(
                     work + QStringLiteral("/originalimage/cammer%11/template%2.bmp").arg(c).arg(k),
                     bitmap);
    return ok;
}

void report(const char* what, const Gaps& g, const Gaps& base, qint64 ms) {
    std::printf(
        "%-34s %6lld ms  ticks %5d  gap p99 %6.2f ms  max %6.2f ms  (idle: p99 %5.2f, max "
        "%5.2f; max ratio %.2f)  %s\n",
        what, ms, g.ticks, g.p99, g.max, base.p99, base.max, base.max > 0 ? g.max / base.max : 0.0,
        g.max <= 50.0 ? "within 50 ms" : "OVER 50 ms");
}

QString tool(const char* name) {
    return QStandardPaths::findExecutable(QLatin1String(name),
                                          {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin"),
                                           QStringLiteral("/usr/bin"), QStringLiteral("/bin")});
}

QString stickUnavailable() {
    if (::geteuid() != 0)
        return QStringLiteral("needs root");
    for (const char* t : {"losetup", "mkfs.vfat", "blkid", "mount", "unshare"})
        if (tool(t).isEmpty())
            return QStringLiteral("%1 missing").arg(QLatin1String(t));
    QFile fs(QStringLiteral("/proc/filesystems"));
    utsname u{};
    const bool vfat =
        (fs.open(QIODevice::ReadOnly) && fs.readAll().contains("\tvfat\n")) ||
        (::uname(&u) == 0 &&
         QFileInfo::exists(
             QStringLiteral("/lib/modules/%1/kernel/fs/fat").arg(QLatin1String(u.release))));
    return vfat ? QString() : QStringLiteral("this kernel has no vfat driver");
}

// Only the image's device is listed by blkid.
class OneDeviceRunner final : public CommandRunner {
public:
    explicit OneDeviceRunner(QString device) : m_device(std::move(device)) {}
    void run(const QString&) override {}
    CommandResult execute(const QString& program, const QStringList& args, int ms) override {
        return m_shell.execute(
            program,
            program == QLatin1String("blkid") ? QStringList{QStringLiteral("-p"), m_device} : args,
            ms);
    }

private:
    QString m_device;
    ShellCommandRunner m_shell;
};

// In the mount namespace: five finds-and-mounts, printed.
int mountInside(const QString& device, const QString& root) {
    OneDeviceRunner commands(device);
    UsbStick stick(commands, RootPath(root));
    for (int i = 0; i < 5; ++i) {
        QElapsedTimer t;
        t.start();
        const QString found = stick.mount();
        const qint64 ms = t.elapsed();
        stick.release();
        if (found != device) {
            std::printf("stick not mounted\n");
            return 1;
        }
        std::printf("find and mount: %lld ms\n", ms);
    }
    return 0;
}

void benchStick(const QString& dir) {
    const QString why = stickUnavailable();
    if (!why.isEmpty()) {
        std::printf("%-34s not measured here: %s\n", "stick find and mount", qPrintable(why));
        return;
    }
    ShellCommandRunner sh;
    const QString image = dir + QStringLiteral("/stick.img");
    QFile::remove(image);
    if (!sh.execute(tool("mkfs.vfat"), {"-C", image, "8192"}, 30000).ok())
        return;
    const QString device =
        QString::fromLocal8Bit(
            sh.execute(tool("losetup"), {"--find", "--show", image}, 30000).output)
            .trimmed();
    if (device.isEmpty())
        return;
    const QString root = dir + QStringLiteral("/root");
    QDir().mkpath(root + QStringLiteral("/mnt"));
    QDir().mkpath(root + QStringLiteral("/proc"));
    QFile::link(QStringLiteral("/proc/self/mounts"), root + QStringLiteral("/proc/mounts"));
    const CommandResult r =
        sh.execute(tool("unshare"),
                   {"--mount", "--propagation", "private", "--",
                    QCoreApplication::applicationFilePath(), "--mount-inside", device, root},
                   60000);
    sh.execute(tool("losetup"), {"--detach", device}, 30000);
    std::printf("%s", r.output.constData());
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc == 4 && std::strcmp(argv[1], "--mount-inside") == 0)
        return mountInside(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    QTemporaryDir tmp;
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : tmp.path();
    const QString work = dir + QStringLiteral("/bench_maint_work");
    const QString stick = dir + QStringLiteral("/bench_maint_stick");
    QDir(work).removeRecursively();
    QDir(stick).removeRecursively();
    if (!layOut(work) || !QDir().mkpath(stick)) {
        std::fprintf(stderr, "cannot lay out %s\n", qPrintable(work));
        return 1;
    }

    qint64 ms = 0;
    dataexport::Result exported;
    const Gaps exportGaps = ticksDuring(
        [&] {
            exported = dataexport::run(work, stick, QDateTime::currentDateTime(), 8, 2);
            ::sync();
        },
        &ms);
    const int waitMs = int(std::max<qint64>(ms, 100));
    const Gaps idle = ticksDuring([waitMs] { QThread::msleep(waitMs); });
    report(exported.ok ? "export (115 MB)" : "export FAILED", exportGaps, idle, ms);

    ParamGroups groups(work);
    ParamGroups::Result backedUp = ParamGroups::Result::CopyFailed;
    qint64 backupMs = 0;
    const Gaps backupGaps = ticksDuring(
        [&] {
            backedUp = groups.backup(QStringLiteral("bench"));
            ::sync();
        },
        &backupMs);
    const Gaps idle2 = ticksDuring([&] { QThread::msleep(std::max<qint64>(backupMs, 100)); });
    report(
        backedUp == ParamGroups::Result::Done ? "parameter group backup (63 MB)" : "backup FAILED",
        backupGaps, idle2, backupMs);

    benchStick(dir);
    QDir(work).removeRecursively();
    QDir(stick).removeRecursively();
    return 0;
}
