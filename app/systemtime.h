#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <functional>
#include <optional>

class Clock;
class CommandRunner;
struct CommandResult;

// Setting the panel's clock by hand and calibrating its touchscreen: the
// commands behind the time and calibration dialogs and the reboots that follow
// them. The dialogs only ask; everything here runs without a screen.
namespace systemtime {

// The programs and their time limits. The panel runs them by name; tests give
// stubs by absolute path.
struct Tools {
    QString date = QStringLiteral("date");
    QString hwclock = QStringLiteral("hwclock");
    QString calibration = QStringLiteral("./tsc");
    QString reboot = QStringLiteral("reboot");
    int clockLimitMs = 3000;
    // the operator touches 4 to 25 crosses; a tool still running after this is hung
    int calibrationLimitMs = 10 * 60 * 1000;
    int rebootLimitMs = 30000;
};

// The hardware clock keeps two-digit years read as 1970..2069 and the monitor
// was built after 2000: a time outside these days would not survive a restart.
QDate earliestDate();
QDate latestDate();
bool fitsHardwareClock(const QDateTime& t);

// The text that "date -s" is given.
QString dateArgument(const QDateTime& t);

// Calibration points of the dialog's items: 4, 9, 25 (the first item for anything else).
int calibrationPoints(int item);

// Why a command failed, for the operation record; empty when it succeeded.
QString failureText(const QString& program, const CommandResult& r, int limitMs);

// What the procedures need of their surroundings.
struct Hooks {
    std::function<void(const QString&)> record;
    std::function<void(const QString&)> warn;
    // Prohibits clamping and stops detecting; the machine waits for the restart.
    std::function<void()> stopDetection;
    // The parameter screen's save procedure and the store (time change only).
    std::function<void()> saveParameters;
    std::function<void()> flushAll;  // closes the databases and pauses 0.5 s
};

enum class Outcome {
    Rebooted,     // the restart command was given
    ClockFailed,  // "date" or "hwclock" failed: nothing else done, no restart
    OutOfRange,   // the chosen time does not fit the hardware clock
    ToolMissing,  // the calibration tool could not be started: no restart
};

class Procedures {
public:
    Procedures(CommandRunner& commands, Clock& clock, QString workDir, Tools tools = {});

    struct ClockFailure {
        QString reason;       // which program failed, and how
        bool systemClockSet;  // "date" succeeded, "hwclock" did not
    };
    // Sets the system clock and then the hardware clock from it. Returns the
    // first failure, or nothing when both succeeded.
    std::optional<ClockFailure> setClock(const QDateTime& t);

    // "Modify Time" confirmed with the chosen time: clock, "realytime.txt",
    // parameters, record, restart.
    Outcome changeTime(const QDateTime& chosen, const Hooks& hooks);
    // The start-up guard's dialog confirmed: clock, "realytime.txt", record, restart.
    Outcome setAtStart(const QDateTime& chosen, const Hooks& hooks);
    // Calibration with the chosen number of points, then restart.
    Outcome calibrate(int points, const Hooks& hooks);
    // The long touch of a panel without cameras: the tool without a point count.
    Outcome calibrateFromTouch(const Hooks& hooks);

    const Tools& tools() const { return m_tools; }

private:
    bool checkRange(const QDateTime& t, const Hooks& hooks);
    // The range checked, detection stopped and the clock set: nothing when all
    // of it worked, else how the procedure ended.
    std::optional<Outcome> stopAndSetClock(const QDateTime& chosen, const Hooks& hooks);
    void reportClockFailure(const ClockFailure& f, const Hooks& hooks);
    std::optional<QString> runChecked(const QString& program, const QStringList& args, int limitMs,
                                      bool* started = nullptr);
    Outcome runCalibration(const QStringList& args, const Hooks& hooks);
    void reboot();

    CommandRunner& m_commands;
    Clock& m_clock;
    QString m_dir;
    Tools m_tools;
};

}  // namespace systemtime
