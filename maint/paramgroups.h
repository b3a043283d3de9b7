#pragma once

#include <QString>
#include <QStringList>

// Parameter groups: named snapshots of PARAM.db and of every camera's region
// and template folders "cammer%1%2", kept in "./paraGroup/<name>". The current
// group is an index into the name-sorted list, stored in "sysadd.txt".
class ParamGroups {
public:
    explicit ParamGroups(QString workDir);

    enum class Result {
        Done,
        BadName,     // empty, or a name that would leave the group folder
        Current,     // the group in use is never deleted
        Factory,     // nor the factory group "default"
        Missing,     // no such group
        Damaged,     // the group has no PARAM.db
        CopyFailed,  // a copy failed (full disk); why tells more
    };

    static constexpr const char* kFactoryGroup = "default";

    // Sub-folders of "./paraGroup" in name order.
    QStringList list() const;
    static bool validName(const QString& name);

    // The current group's index and name ("sysadd.txt"); empty name when the
    // index is outside the list.
    int currentIndex() const;
    QString currentName() const;
    // Makes name the current group (its index in the list).
    bool setCurrent(const QString& name);

    // Copies PARAM.db and every "cammer%1%2" folder into the group, replacing a
    // group of that name only once the new copy is complete, and makes it current.
    // The caller has saved the parameters first.
    Result backup(const QString& name, QString* why = nullptr);
    // Replaces PARAM.db and the "cammer%1%2" folders by the group's and makes it
    // current; other files (SN.db) stay. Run with the databases closed.
    Result restore(const QString& name, QString* why = nullptr);
    // Deletes a group other than the current one and "default"; the current
    // group stays current (its index follows the shorter list).
    Result remove(const QString& name);

    QString groupDir(const QString& name) const;

private:
    QString m_dir;
};
