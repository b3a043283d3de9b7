/*
 * Finds, mounts and releases the USB stick, and lets the statistics export reach it. mount runs
 * blkid and picks the stick's partition with deviceFromBlkid. It then reads /proc/mounts under the
 * root to see whether that partition already sits at the mount point. Otherwise it unmounts the
 * point and mounts the device with nosuid, nodev and noexec, reading /proc/mounts again to judge
 * success. UsbExportTarget runs mount and release off the GUI thread, and FolderStick only creates
 * its folder.
 */
#include "usbstick.h"

#include "background.h"
#include "platform.h"

#include <glog/logging.h>
#include <QDir>
#include <QFile>
#include <QStringList>

namespace {
constexpr int kBlkidTimeoutMs = 1000;
constexpr int kMountTimeoutMs = 15000;

// The disk a partition belongs to: "/dev/sda2" -> "/dev/sda",
// "/dev/mmcblk0p1" -> "/dev/mmcblk0", "/dev/nvme0n1p3" -> "/dev/nvme0n1".
QString diskOf(QString device) {
    // Trailing digits go first, then a "p" that follows a digit: "/dev/loop0" becomes "/dev/loop",
    // keeping the final "p" because no digit precedes it.
    while (!device.isEmpty() && device.back().isDigit())
        device.chop(1);
    if (device.size() > 1 && device.back() == u'p' && device.at(device.size() - 2).isDigit())
        device.chop(1);
    return device;
}

QString deviceOfLine(const QString& line) {
    const qsizetype colon = line.indexOf(u':');
    return colon > 0 ? line.left(colon).trimmed() : QString();
}

// TYPE matches only as a whole attribute, at the line start or after a space, so PTTYPE="..." or
// SEC_TYPE="..." does not count.
bool hasType(const QString& line, const char* type) {
    return line.contains(QStringLiteral(" TYPE=\"%1\"").arg(QLatin1String(type))) ||
           line.startsWith(QStringLiteral("TYPE=\"%1\"").arg(QLatin1String(type)));
}
}  // namespace

UsbStick::UsbStick(CommandRunner& commands, RootPath root)
    : m_commands(commands), m_root(std::move(root)) {}

QString UsbStick::deviceFromBlkid(const QByteArray& blkidOutput) {
    const QStringList lines = QString::fromLocal8Bit(blkidOutput).split(u'\n', Qt::SkipEmptyParts);
    // the system disks first, wherever their lines stand
    QStringList systemDisks;
    for (const QString& line : lines) {
        if (hasType(line, "ext4") && !deviceOfLine(line).isEmpty())
            systemDisks << diskOf(deviceOfLine(line));
    }
    for (const QString& line : lines) {
        if (!hasType(line, "vfat") && !hasType(line, "ntfs") && !hasType(line, "exfat"))
            continue;
        const QString device = deviceOfLine(line);
        if (device.startsWith(QStringLiteral("/dev/")) && !systemDisks.contains(diskOf(device)))
            return device;
    }
    return {};
}

bool UsbStick::isMounted(const QByteArray& procMounts, const QString& device,
                         const QString& mountPoint) {
    for (const QByteArray& line : procMounts.split('\n')) {
        // simplified() collapses runs of spaces, so fields 0 and 1 are the device and the mount
        // point.
        const QList<QByteArray> f = line.simplified().split(' ');
        if (f.size() >= 2 && QString::fromLocal8Bit(f[0]) == device &&
            QString::fromLocal8Bit(f[1]) == mountPoint)
            return true;
    }
    return false;
}

QByteArray UsbStick::mounts() const {
    // An unreadable file gives empty bytes, which isMounted reads as not mounted.
    QFile f(m_root(QStringLiteral("/proc/mounts")));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString UsbStick::mount() {
    const CommandResult scan = m_commands.execute(QStringLiteral("blkid"), {}, kBlkidTimeoutMs);
    const QString device = deviceFromBlkid(scan.output);
    if (device.isEmpty())
        return {};
    const QString point = mountPoint();
    if (isMounted(mounts(), device, point))
        return device;
    // Frees the mount point of whatever sits there; the result is ignored because nothing may be
    // mounted.
    m_commands.execute(QStringLiteral("umount"), {point}, kMountTimeoutMs);
    const CommandResult r = m_commands.execute(
        QStringLiteral("mount"),
        {device, point, QStringLiteral("-o"), QStringLiteral("nosuid,nodev,noexec")},
        kMountTimeoutMs);
    // Success is judged from /proc/mounts, not from mount's exit status.
    if (!isMounted(mounts(), device, point)) {
        LOG(WARNING) << "USB stick " << device.toStdString()
                     << " not mounted: " << r.output.trimmed().toStdString();
        return {};
    }
    return device;
}

void UsbStick::release() {
    // sync runs first so written files reach the stick before it is unmounted.
    m_commands.execute(QStringLiteral("sync"), {}, kMountTimeoutMs);
    m_commands.execute(QStringLiteral("umount"), {mountPoint()}, kMountTimeoutMs);
}

QString UsbExportTarget::folder() {
    QString device;
    // device is read right after this call, so the result depends on runOffThread returning only
    // once the lambda has run.
    runOffThread([&] { device = m_stick.mount(); });
    return device.isEmpty() ? QString() : m_stick.mountPoint();
}

void UsbExportTarget::release() {
    runOffThread([this] { m_stick.release(); });
}

QString FolderStick::mount() {
    return QDir().mkpath(m_dir) ? m_dir : QString();
}
