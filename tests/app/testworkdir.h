#pragma once

#include "platform.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A fresh working directory laid out from the shipped template.
class TestWorkDir {
public:
    TestWorkDir();
    QString path() const { return m_dir.path(); }
    QString file(const QString& name) const { return m_dir.filePath(name); }
    // Runs SQL on one of its databases through a private connection.
    bool exec(const QString& dbFile, const QString& sql) const;
    QString value(const QString& dbFile, const QString& sql) const;
    // Creates a file with the given content.
    bool write(const QString& name, const QByteArray& content) const;

private:
    QTemporaryDir m_dir;
};

// The seams of a main window under test: commands and lamp requests recorded,
// a fake clock an hour ahead of now (so the start-up clock guard stays quiet).
Platform recordingPlatform();

// The operations in today's record of working directory dir ("RECORD.db"), oldest first.
QStringList recordRemarks(const QString& dir);
