#pragma once

#include <QString>
#include <functional>

class Clock;
class CommandRunner;
class OperatorPrompt;
class Stick;

// The maintenance actions of the advanced page: export, update, factory reset
// and the parameter groups. Asks and warns through the operator prompt; every
// slow step (mount, copies, package checks, dpkg) runs off the GUI thread so
// that the cycle keeps its pace meanwhile.
class MaintenanceActions {
public:
    struct Hooks {
        QString workDir;
        OperatorPrompt* prompt = nullptr;
        CommandRunner* commands = nullptr;
        Clock* clock = nullptr;
        Stick* stick = nullptr;
        std::function<int()> cameraCount;
        std::function<void(const QString&)> record;  // one line of the operation record
        std::function<void()> flushAll;              // closes the databases before a reboot
        // the save procedure of the parameter screen; false when it refused to save
        std::function<bool()> saveParameters;
        // the operator picks a package in the folder; empty when cancelled
        std::function<QString(const QString& folder)> choosePackage;
        // the current group changed (its index in the list)
        std::function<void(int index)> groupChanged;
    };

    explicit MaintenanceActions(Hooks hooks);

    void exportData();
    void updateApp();
    void restoreFactorySet();
    // The group actions; true when the group list changed.
    bool backupGroup(const QString& name, bool exists);
    void restoreGroup(const QString& name);
    bool deleteGroup(const QString& name);

    QStringList groups() const;
    int currentGroup() const;

private:
    // Mounts the stick, asking to insert one while there is none; false when declined.
    bool mountStick();
    void reboot();

    Hooks m_hooks;
};
