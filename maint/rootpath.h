#pragma once

#include <QString>

// Resolves the machine's absolute paths ("/mnt", "/proc/mounts", "/etc/hosts")
// under a root: empty on the panel, a scratch folder in tests, so that nothing
// there ever touches the host's own mount point or /etc.
class RootPath {
public:
    explicit RootPath(QString root = {});
    // absolute is a path beginning with "/".
    QString operator()(const QString& absolute) const;
    const QString& root() const { return m_root; }

private:
    QString m_root;
};
