#pragma once

#include "exporttarget.h"
#include "rootpath.h"

#include <QByteArray>
#include <QString>

class CommandRunner;

// Where export, update and the statistics export find the stick's files.
class Stick {
public:
    virtual ~Stick() = default;
    // Makes the stick's files reachable; its device (or name), empty when there
    // is none. May be slow: not for the GUI thread while the cycle runs.
    virtual QString mount() = 0;
    // Flushes and releases it.
    virtual void release() = 0;
    // The folder its files are in.
    virtual QString mountPoint() const = 0;
};

// The USB stick: found among the block devices "blkid" lists and mounted at
// "/mnt".
class UsbStick final : public Stick {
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
    QString mount() override;
    // Flushes and unmounts the stick.
    void release() override;
    // The mount point as the files are reached (under the root).
    QString mountPoint() const override { return m_root(QStringLiteral("/mnt")); }

private:
    QByteArray mounts() const;

    CommandRunner& m_commands;
    RootPath m_root;
};

// Off the panel (simulation) a folder stands in for the stick.
class FolderStick final : public Stick {
public:
    explicit FolderStick(QString dir) : m_dir(std::move(dir)) {}
    QString mount() override;
    void release() override {}
    QString mountPoint() const override { return m_dir; }

private:
    QString m_dir;
};

// The statistics export writes onto the stick: looking for it runs off the GUI
// thread, and release flushes and unmounts it.
class UsbExportTarget final : public ExportTarget {
public:
    explicit UsbExportTarget(Stick& stick) : m_stick(stick) {}
    QString folder() override;
    void release() override;

private:
    Stick& m_stick;
};
