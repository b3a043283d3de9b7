/*
 * Carries out the hand-set time change and the touchscreen calibration through an injected command
 * runner, clock and hooks. changeTime and setAtStart share stopAndSetClock: range check first,
 * then stopDetection, then setClock, which runs the date tool and then hwclock through runChecked.
 * A failure at any step there ends the procedure before any restart. runChecked turns each
 * CommandResult into a logged reason built by failureText. Every procedure that gets past its
 * failure checks ends with record and flush hooks, fixed pauses on the injected clock, and reboot.
 */
#include "systemtime.h"

#include "globals.h"
#include "platform.h"
#include "timeguard.h"

#include <glog/logging.h>
#include <QDir>

namespace systemtime {

namespace {
// Message numbers handed to tx; those followed by arg calls below get a program name, a reason, a
// time limit or the date bounds filled in.
constexpr int kMsgModifyTime = 401;
constexpr int kMsgClockFailed = 2030, kMsgCalibrationFailed = 2031;
constexpr int kMsgNotStarted = 2032, kMsgStopped = 2033, kMsgExitCode = 2034, kMsgAbnormal = 2035;
constexpr int kMsgTimeUnchanged = 2036, kMsgOutOfRange = 2037, kMsgNotRestarted = 2038;
constexpr int kMsgHardwareClockNotSet = 2039;

// Every hook is optional: an empty std::function is skipped instead of called, so a caller may
// leave any member of Hooks unset.
void call(const std::function<void()>& f) {
    if (f)
        f();
}
void call(const std::function<void(const QString&)>& f, const QString& text) {
    if (f)
        f(text);
}
}  // namespace

QDate earliestDate() {
    return QDate(2000, 1, 1);
}

QDate latestDate() {
    return QDate(2069, 12, 31);
}

// An invalid QDateTime never fits, and both bounds are inclusive: any time on the last day of 2069
// passes, and the first day of 2070 does not.
bool fitsHardwareClock(const QDateTime& t) {
    return t.isValid() && t.date() >= earliestDate() && t.date() <= latestDate();
}

// In Qt formats hh is the 24-hour field, so afternoon hours are written as 13 to 23 and no AM/PM
// marker is needed.
QString dateArgument(const QDateTime& t) {
    return t.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

// Item 0, negative items and any item above 2 all give 4 points.
int calibrationPoints(int item) {
    switch (item) {
        case 1:
            return 9;
        case 2:
            return 25;
        default:
            return 4;
    }
}

// The checks run from the earliest failure to the latest: not started, then timed out, then
// crashed, then exit code. The limit is shown in seconds with up to three significant digits, so
// 3000 ms gives "3", 1500 ms gives "1.5" and 600000 ms gives "600".
QString failureText(const QString& program, const CommandResult& r, int limitMs) {
    if (r.ok())
        return {};
    if (!r.started)
        return tx(kMsgNotStarted).arg(program);
    if (r.timedOut)
        return tx(kMsgStopped).arg(program).arg(limitMs / 1000.0, 0, 'g', 3);
    if (r.crashed)
        return tx(kMsgAbnormal).arg(program);
    return tx(kMsgExitCode).arg(program).arg(r.exitCode);
}

Procedures::Procedures(CommandRunner& commands, Clock& clock, QString workDir, Tools tools)
    : m_commands(commands), m_clock(clock), m_dir(std::move(workDir)), m_tools(std::move(tools)) {}

// started is written even when the command succeeds. Only failures are logged, and the log gets at
// most the first 400 characters of the command's output.
std::optional<QString> Procedures::runChecked(const QString& program, const QStringList& args,
                                              int limitMs, bool* started) {
    const CommandResult r = m_commands.execute(program, args, limitMs);
    if (started)
        *started = r.started;
    if (r.ok())
        return std::nullopt;
    const QString why = failureText(program, r, limitMs);
    LOG(WARNING) << why.toStdString() << " " << r.output.left(400).toStdString();
    return why;
}

// The flag in ClockFailure tells the caller whether the system clock had already changed when the
// failure came: it is false for a date failure and true for an hwclock failure.
std::optional<Procedures::ClockFailure> Procedures::setClock(const QDateTime& t) {
    if (auto failed =
            runChecked(m_tools.date, {QStringLiteral("-s"), dateArgument(t)}, m_tools.clockLimitMs))
        return ClockFailure{*failed, false};
    // the hardware clock only follows a system clock that was set
    if (auto failed =
            runChecked(m_tools.hwclock, {QStringLiteral("--systohc")}, m_tools.clockLimitMs))
        return ClockFailure{*failed, true};
    return std::nullopt;
}

// The record takes one line; the box, which never wraps, takes the reason on a line of its own.
void Procedures::reportClockFailure(const ClockFailure& f, const Hooks& hooks) {
    call(hooks.record, tx(kMsgClockFailed).arg(f.reason));
    // The follow-up line depends on how far setClock got: the hardware-clock message when date had
    // already set the system clock, otherwise the message that the time is unchanged.
    call(hooks.warn, tx(kMsgClockFailed).arg(QLatin1Char('\n') + f.reason) + QLatin1Char('\n') +
                         tx(f.systemClockSet ? kMsgHardwareClockNotSet : kMsgTimeUnchanged));
}

// An out-of-range time only warns, with both bounds in ISO form. It runs no command and does not
// stop detection.
bool Procedures::checkRange(const QDateTime& t, const Hooks& hooks) {
    if (fitsHardwareClock(t))
        return true;
    const QString range =
        tx(kMsgOutOfRange)
            .arg(earliestDate().toString(Qt::ISODate), latestDate().toString(Qt::ISODate));
    call(hooks.warn, range + QLatin1Char('\n') + tx(kMsgTimeUnchanged));
    return false;
}

// OutOfRange is returned before stopDetection, so detection keeps running. ClockFailed comes after
// it, so the machine stays stopped without a restart. nullopt means the caller goes on with its
// own steps.
std::optional<Outcome> Procedures::stopAndSetClock(const QDateTime& chosen, const Hooks& hooks) {
    if (!checkRange(chosen, hooks))
        return Outcome::OutOfRange;
    // The panel is on its way to a restart and the clock jumps under the cycle:
    // the machine may not close the mould from here on, even when a command fails.
    call(hooks.stopDetection);
    if (const auto failed = setClock(chosen)) {
        reportClockFailure(*failed, hooks);
        return Outcome::ClockFailed;
    }
    return std::nullopt;
}

Outcome Procedures::changeTime(const QDateTime& chosen, const Hooks& hooks) {
    if (const auto ended = stopAndSetClock(chosen, hooks))
        return *ended;
    // The file keeps the earliest time set by hand: a first setting, or a
    // correction backwards, lowers it; a later forward change leaves it.
    const qint64 chosenMs = chosen.toMSecsSinceEpoch();
    // readLastSetTime gives 0 for a missing or unreadable file. Example: with 1000 stored, a
    // chosen 500 is written and a chosen 2000 keeps 1000. A failed write is only logged and the
    // procedure still restarts.
    const qint64 stored = timeguard::readLastSetTime(m_dir);
    if (stored == 0 || chosenMs < stored)
        if (!timeguard::writeLastSetTime(m_dir, chosenMs))
            LOG(WARNING) << "realytime.txt not written";
    // Parameters and the record entry are written before flushAll closes the databases. The second
    // pause follows the flush and comes before the restart.
    call(hooks.saveParameters);
    call(hooks.record, tx(kMsgModifyTime));
    m_clock.sleepMs(1000);
    call(hooks.flushAll);
    m_clock.sleepMs(1000);
    reboot();
    return Outcome::Rebooted;
}

// Unlike changeTime, this writes the file whatever it held before, skips saveParameters, and
// pauses only once, after the flush.
Outcome Procedures::setAtStart(const QDateTime& chosen, const Hooks& hooks) {
    if (const auto ended = stopAndSetClock(chosen, hooks))
        return *ended;
    if (!timeguard::writeLastSetTime(m_dir, chosen.toMSecsSinceEpoch()))
        LOG(WARNING) << "realytime.txt not written";
    call(hooks.record, tx(kMsgModifyTime));
    call(hooks.flushAll);
    m_clock.sleepMs(1000);
    reboot();
    return Outcome::Rebooted;
}

// A tool path starting with "./" is resolved against the working directory, not the process's
// current directory.
Outcome Procedures::runCalibration(const QStringList& args, const Hooks& hooks) {
    // the tool takes the screen and the touch input while it runs
    call(hooks.stopDetection);
    QString tool = m_tools.calibration;
    if (tool.startsWith(QLatin1String("./")))
        tool = QDir(m_dir).filePath(tool.mid(2));
    bool started = false;
    // A tool that started but timed out, crashed or returned a non-zero code is recorded, and the
    // panel still restarts. Only a tool that never started skips the restart.
    if (const auto failed = runChecked(tool, args, m_tools.calibrationLimitMs, &started)) {
        call(hooks.record, tx(kMsgCalibrationFailed).arg(*failed));
        if (!started) {
            // nothing changed on the panel: no reason to restart it
            call(hooks.warn, tx(kMsgCalibrationFailed).arg(QLatin1Char('\n') + *failed) +
                                 QLatin1Char('\n') + tx(kMsgNotRestarted));
            return Outcome::ToolMissing;
        }
    }
    m_clock.sleepMs(500);
    call(hooks.flushAll);
    reboot();
    return Outcome::Rebooted;
}

Outcome Procedures::calibrate(int points, const Hooks& hooks) {
    // The point count goes as the tool's only argument; calibrateFromTouch gives it no argument at
    // all.
    return runCalibration({QString::number(points)}, hooks);
}

Outcome Procedures::calibrateFromTouch(const Hooks& hooks) {
    return runCalibration({}, hooks);
}

void Procedures::reboot() {
    // The result of the reboot command is not examined: the procedures report Rebooted once the
    // command has been given.
    m_commands.execute(m_tools.reboot, {}, m_tools.rebootLimitMs);
}

}  // namespace systemtime
