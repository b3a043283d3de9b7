#pragma once

#include "exporttarget.h"
#include "rootpath.h"

#include <QByteArray>
#include <QString>

class CommandRunner;

// The USB stick: found among the block devices "blkid" lists and mounted at
// "/mnt". Export, update and the statistics export use it.
class UsbStick {
public:
    UsbStick(CommandRunner& commands, RootPath root);

    // The stick's device in the output of "blkid": the first FAT, NTFS or exFAT
    // partition that is not on a disk holding an ext4 (system) partition; empty
    // when there is none.
    static QString deviceFromBlkid(const QByteArray& blkidOutput);
    // Whether a "/proc/mounts" text shows device mounted at mountPoint.
    static bool isMounted(const QByteArray& procMounts, const QString& device,
                          const QString& mountPoint);

    // Finds the stick and mounts it (unless it already is); the device path, or
    // empty when no stick is found or it could not be mounted. Slow (up to a few
    // seconds): not for the GUI thread while the cycle runs.
    QString mount();
    // Flushes and unmounts the stick.
    void release();
    // The mount point as the files are reached (under the root).
    QString mountPoint() const { return m_root(QStringLiteral("/mnt")); }

private:
    QByteArray mounts() const;

    CommandRunner& m_commands;
    RootPath m_root;
};

// The statistics export writes onto the stick: looking for it runs off the GUI
// thread, and release flushes and unmounts it.
class UsbExportTarget final : public ExportTarget {
public:
    explicit UsbExportTarget(UsbStick& stick) : m_stick(stick) {}
    QString folder() override;
    void release() override;

private:
    UsbStick& m_stick;
};
