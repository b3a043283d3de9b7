#pragma once

#include <QString>

// Where a spreadsheet export goes: the folder of an inserted USB stick. The
// stick code implements it; until then a plain folder stands in.
class ExportTarget {
public:
    virtual ~ExportTarget() = default;
    // The folder to write into; empty when there is none (no stick).
    virtual QString folder() = 0;
    // Called after the files are written (flush and release the stick).
    virtual void release() {}
};

// Exports into a fixed folder, created when missing.
class FolderExportTarget final : public ExportTarget {
public:
    explicit FolderExportTarget(QString dir) : m_dir(std::move(dir)) {}
    QString folder() override;

private:
    QString m_dir;
};
