/*
 * Drives the clock-setting and touchscreen-calibration procedures against a scripted command
 * runner and a fake clock, and checks the stored last-set time that timeguard reads at start-up.
 * StepLog answers each program by file name and appends each command, together with the hook steps
 * TimeRig wires in, to one log. A test can therefore compare the exact order of stopping, setting,
 * saving, recording, flushing and restarting. Parameter tables cover which stored times survive a
 * change, how each command failure is reported, what the guard accepts and the point counts given
 * to the calibration tool; the last test runs real shell scripts.
 */
#include "systemtime.h"
#include "globals.h"
#include "platform.h"
#include "timeguard.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {

// The time every procedure is asked to set; the date command must receive it as the single
// argument 2027-05-06 07:08:09.
const QDateTime kChosen(QDate(2027, 5, 6), QTime(7, 8, 9));
// Where the fake clock starts; the waits a procedure takes show up as the clock's advance from
// here.
const QDateTime kStart(QDate(2026, 12, 13), QTime(4, 0));

// Answers each program with a set result and writes every step, its own and
// the procedure's, into one log.
class StepLog final : public CommandRunner {
public:
    // Shell strings are only logged with a "shell " prefix and never reach the answer table.
    void run(const QString& command) override { log << QStringLiteral("shell ") + command; }
    CommandResult execute(const QString& program, const QStringList& arguments,
                          int timeoutMs) override {
        // Each call is kept whole so tests can check program, arguments and limit, while the log
        // keeps only the file name and limit for order checks.
        calls.push_back({program, arguments, timeoutMs});
        log << QStringLiteral("run %1 %2").arg(QFileInfo(program).fileName()).arg(timeoutMs);
        // Answers are looked up by file name, so a program run by absolute path, such as the
        // calibration tool in the working directory, still matches a key like "tsc". With no
        // answer the call counts as started, not timed out, exit code 0 and not crashed, which the
        // procedures take as success.
        return answers.value(QFileInfo(program).fileName(),
                             CommandResult{true, false, 0, false, {}});
    }
    struct Call {
        QString program;
        QStringList arguments;
        int timeoutMs;
    };
    std::vector<Call> calls;
    // Per-program results a test sets before running a procedure, keyed by file name.
    QMap<QString, CommandResult> answers;
    // One ordered trail shared by the commands and by the hooks of TimeRig.
    QStringList log;
};

// Member order matters. The directory, runner and clock are declared before procedures, which is
// built from references to them and from the directory path. savedLanguage is read before the
// constructor switches to language 1, the English column.
struct TimeRig {
    QTemporaryDir dir;
    StepLog commands;
    FakeClock clock{kStart};
    systemtime::Procedures procedures{commands, clock, dir.path()};
    systemtime::Hooks hooks;
    int savedLanguage = language;

    TimeRig() {
        language = 1;
        QStringList& log = commands.log;
        // Each hook appends to the runner's log, so the log interleaves hook calls with commands
        // in the order the procedure made them.
        hooks.record = [&log](const QString& t) { log << QStringLiteral("record ") + t; };
        hooks.warn = [&log](const QString& t) { log << QStringLiteral("warn ") + t; };
        hooks.stopDetection = [&log] { log << QStringLiteral("stop"); };
        hooks.saveParameters = [&log] { log << QStringLiteral("save"); };
        hooks.flushAll = [&log] { log << QStringLiteral("flush"); };
    }
    // Restores the global language even when an assertion ended the test early, so later tests
    // read the texts they expect.
    ~TimeRig() { language = savedLanguage; }
    // Reads realytime.txt from the temporary directory; "(none)" marks a missing file and differs
    // from an empty one.
    QByteArray stored() const {
        QFile f(dir.filePath(QStringLiteral("realytime.txt")));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(none)");
    }
    // Seeds the stored time before a procedure runs; a failed ASSERT_TRUE ends only this helper,
    // and the calling test goes on.
    void store(const QByteArray& content) const {
        QFile f(dir.filePath(QStringLiteral("realytime.txt")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
};

// The whole success path of a manual change: stop detection, run date and then hwclock with a 3000
// ms limit each, save parameters, record, flush, then reboot with a 30000 ms limit.
TEST(TimeChange, FirstSettingSetsBothClocksSavesRecordsAndRestartsInThisOrder) {
    TimeRig rig;
    EXPECT_EQ(rig.procedures.changeTime(kChosen, rig.hooks), systemtime::Outcome::Rebooted);
    ASSERT_EQ(rig.commands.calls.size(), 3u);
    EXPECT_EQ(rig.commands.calls[0].program, QStringLiteral("date"));
    EXPECT_EQ(rig.commands.calls[0].arguments,
              (QStringList{QStringLiteral("-s"), QStringLiteral("2027-05-06 07:08:09")}));
    EXPECT_EQ(rig.commands.calls[1].program, QStringLiteral("hwclock"));
    EXPECT_EQ(rig.commands.calls[1].arguments, QStringList{QStringLiteral("--systohc")});
    EXPECT_EQ(rig.commands.calls[2].program, QStringLiteral("reboot"));
    EXPECT_TRUE(rig.commands.calls[2].arguments.isEmpty());
    EXPECT_EQ(rig.commands.log,
              (QStringList{QStringLiteral("stop"), QStringLiteral("run date 3000"),
                           QStringLiteral("run hwclock 3000"), QStringLiteral("save"),
                           QStringLiteral("record Modify Time"), QStringLiteral("flush"),
                           QStringLiteral("run reboot 30000")}));
    // The stored value is the chosen time in epoch milliseconds, written as bare decimal digits.
    EXPECT_EQ(rig.stored(), QByteArray::number(kChosen.toMSecsSinceEpoch()));  // no line end
    EXPECT_EQ(rig.clock.now(), kStart.addMSecs(2000));  // 1 s before and after closing
}

// One row: how many days the already stored time lies from kChosen, and whether the change must
// replace it.
struct StoredCase {
    qint64 storedOffsetDays;  // of the stored time against the chosen one
    bool rewritten;
};
class TimeChangeStored : public ::testing::TestWithParam<StoredCase> {};

// The file keeps the earliest time set by hand: a later forward change leaves
// it, a correction backwards lowers it so that the guard trusts the new clock.
TEST_P(TimeChangeStored, OnlyAnEarlierTimeReplacesTheStoredOne) {
    TimeRig rig;
    // The stored time is kChosen shifted by the row's days; for example, -30 gives a time a month
    // earlier, which the change must keep.
    const QByteArray before =
        QByteArray::number(kChosen.addDays(GetParam().storedOffsetDays).toMSecsSinceEpoch());
    rig.store(before);
    rig.procedures.changeTime(kChosen, rig.hooks);
    const QByteArray expected =
        GetParam().rewritten ? QByteArray::number(kChosen.toMSecsSinceEpoch()) : before;
    EXPECT_EQ(rig.stored(), expected);
    // A minute after the chosen time stands for the clock after the restart. In every row the
    // stored time ends up at or before kChosen, so the guard trusts it; for +400 this holds only
    // because the file was lowered.
    const qint64 afterRestart = kChosen.addSecs(60).toMSecsSinceEpoch();
    EXPECT_TRUE(timeguard::clockTrusted(timeguard::readLastSetTime(rig.dir.path()), afterRestart));
}

INSTANTIATE_TEST_SUITE_P(Table, TimeChangeStored,
                         ::testing::Values(StoredCase{-30, false},  // set forward later
                                           StoredCase{0, false},
                                           StoredCase{+400, true}));  // corrected backwards

// A failing command: which program fails, the result the runner reports, the expected record line
// and the text id whose English text follows it in the warning.
struct FailureCase {
    const char* program;
    CommandResult result;
    const char* record;
    int warning;  // what the operator reads below the record line
};
class TimeChangeFailure : public ::testing::TestWithParam<FailureCase> {};

// A failed clock command is recorded and shown; the panel neither stores the
// time, nor saves, nor restarts; the machine stays stopped, as it was stopped
// before the first command.
TEST_P(TimeChangeFailure, IsRecordedAndNothingElseHappens) {
    TimeRig rig;
    // Only the named program fails; the other programs get the default success answer.
    rig.commands.answers[QLatin1String(GetParam().program)] = GetParam().result;
    EXPECT_EQ(rig.procedures.changeTime(kChosen, rig.hooks), systemtime::Outcome::ClockFailed);
    const QString line = QLatin1String(GetParam().record);
    QString shown = line;
    // For example, the warning reads "Setting the clock failed: " and a line break, then "date
    // ended with code 1", then another line break and the operator text.
    shown.replace(QStringLiteral(": "), QStringLiteral(": \n"));  // the reason on its own line
    // Dropping the "run " lines leaves only the hook steps, so the expectation shows that save and
    // flush never happen.
    const QStringList procedureSteps = rig.commands.log.filter(QRegularExpression("^(?!run )"));
    EXPECT_EQ(procedureSteps, (QStringList{QStringLiteral("stop"), QStringLiteral("record ") + line,
                                           QStringLiteral("warn ") + shown + QLatin1Char('\n') +
                                               gText[GetParam().warning][1]}));
    EXPECT_FALSE(rig.commands.log.contains(QStringLiteral("run reboot 30000")));
    EXPECT_EQ(rig.stored(), QByteArray("(none)"));
}

// Four failure kinds give four wordings: not started, non-zero exit code, timeout at the 3 s
// limit, abnormal end. The date rows expect one warning text and the hwclock row another.
INSTANTIATE_TEST_SUITE_P(
    Table, TimeChangeFailure,
    ::testing::Values(
        FailureCase{"date", CommandResult{false, false, -1, false, {}},
                    "Setting the clock failed: date could not be started", 2036},
        FailureCase{"date", CommandResult{true, false, 1, false, {}},
                    "Setting the clock failed: date ended with code 1", 2036},
        FailureCase{"date", CommandResult{true, true, -1, false, {}},
                    "Setting the clock failed: date did not end within 3 s and was stopped", 2036},
        FailureCase{"hwclock", CommandResult{true, false, -1, true, {}},
                    "Setting the clock failed: hwclock ended abnormally", 2039}));

// date runs first, and its failure ends the sequence before hwclock --systohc would copy the
// system time into the hardware clock.
TEST(TimeChange, FailedDateLeavesTheHardwareClockAlone) {
    TimeRig rig;
    rig.commands.answers[QStringLiteral("date")] = CommandResult{true, false, 1, false, {}};
    rig.procedures.changeTime(kChosen, rig.hooks);
    ASSERT_EQ(rig.commands.calls.size(), 1u);
    EXPECT_EQ(rig.commands.calls[0].program, QStringLiteral("date"));
}

// Three refused inputs: a time in 2070, the last second of 1999 and an invalid QDateTime. Both
// entry points reject each one before running any command or writing the file.
TEST(TimeChange, TimeBeyondTheHardwareClockIsRefusedBeforeAnyCommand) {
    TimeRig rig;
    for (const QDateTime& t : {QDateTime(QDate(2070, 1, 1), QTime(0, 0)),
                               QDateTime(QDate(1999, 12, 31), QTime(23, 59, 59)), QDateTime()}) {
        EXPECT_EQ(rig.procedures.changeTime(t, rig.hooks), systemtime::Outcome::OutOfRange);
        EXPECT_EQ(rig.procedures.setAtStart(t, rig.hooks), systemtime::Outcome::OutOfRange);
    }
    EXPECT_TRUE(rig.commands.calls.empty());
    EXPECT_EQ(rig.stored(), QByteArray("(none)"));
}

// The start-up guard: the clock is set, then the chosen time is stored even
// when it is earlier than a stored one in the future.
TEST(TimeAtStart, SetsTheClockStoresTheTimeAndRestarts) {
    // A stored time three years ahead would make the guard distrust the new clock, so setAtStart
    // must overwrite it.
    TimeRig rig;
    rig.store(QByteArray::number(kChosen.addYears(3).toMSecsSinceEpoch()));
    EXPECT_EQ(rig.procedures.setAtStart(kChosen, rig.hooks), systemtime::Outcome::Rebooted);
    // Unlike changeTime, the start-up path has no save step.
    EXPECT_EQ(rig.commands.log,
              (QStringList{QStringLiteral("stop"), QStringLiteral("run date 3000"),
                           QStringLiteral("run hwclock 3000"), QStringLiteral("record Modify Time"),
                           QStringLiteral("flush"), QStringLiteral("run reboot 30000")}));
    EXPECT_EQ(rig.stored(), QByteArray::number(kChosen.toMSecsSinceEpoch()));
    EXPECT_TRUE(timeguard::clockTrusted(timeguard::readLastSetTime(rig.dir.path()),
                                        kChosen.addSecs(30).toMSecsSinceEpoch()));
}

// Unreadable content stays byte for byte when the second clock command fails, so the file is left
// as it was.
TEST(TimeAtStart, FailedClockStoresNothing) {
    TimeRig rig;
    rig.store("garbage");
    rig.commands.answers[QStringLiteral("hwclock")] = CommandResult{true, false, 2, false, {}};
    EXPECT_EQ(rig.procedures.setAtStart(kChosen, rig.hooks), systemtime::Outcome::ClockFailed);
    EXPECT_EQ(rig.stored(), QByteArray("garbage"));
    EXPECT_TRUE(rig.commands.log.contains(
        QStringLiteral("record Setting the clock failed: hwclock ended with code 2")));
}

// The file content, in which $T is replaced by the stored milliseconds, and how far the current
// time lies from the stored one.
struct GuardCase {
    const char* content;  // null: no file
    qint64 nowOffsetMs;   // current time against the stored one
    bool trusted;
};
class Guard : public ::testing::TestWithParam<GuardCase> {};

TEST_P(Guard, TrustsTheClockOnlyWhenItIsNotBehindAReadableStoredTime) {
    QTemporaryDir dir;
    // kChosen in epoch milliseconds is the stored value every row compares against.
    const qint64 stored = kChosen.toMSecsSinceEpoch();
    if (GetParam().content) {
        QFile f(dir.filePath(QStringLiteral("realytime.txt")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(GetParam().content).replace("$T", QByteArray::number(stored)));
    }
    // The current time is kChosen plus the offset; for example, -1 puts it one millisecond before
    // the stored time.
    FakeClock clock(kChosen.addMSecs(GetParam().nowOffsetMs));
    EXPECT_EQ(timeguard::clockTrusted(timeguard::readLastSetTime(dir.path()),
                                      clock.now().toMSecsSinceEpoch()),
              GetParam().trusted);
}

// Trusted: an equal or later time, and digits padded with a space and a line end. Distrusted: a
// clock 1 ms behind, a missing or empty file, text, trailing characters, a negative or zero value,
// and a number too large for 64 bits.
INSTANTIATE_TEST_SUITE_P(Table, Guard,
                         ::testing::Values(GuardCase{"$T", 0, true},
                                           GuardCase{"$T", 86400000, true},
                                           GuardCase{" $T\n", 1000, true},  // written by hand
                                           GuardCase{"$T", -1, false},      // the clock went back
                                           GuardCase{nullptr, 0, false}, GuardCase{"", 0, false},
                                           GuardCase{"garbage", 0, false},
                                           GuardCase{"$Tx", 0, false}, GuardCase{"-5", 0, false},
                                           GuardCase{"0", 0, false},
                                           GuardCase{"99999999999999999999999", 0, false}));

// Two writes leave the second value and no other file, so any side file used while writing is gone
// afterwards.
TEST(Guard, StoredTimeIsWrittenAsideAndReplacesTheOldFile) {
    QTemporaryDir dir;
    ASSERT_TRUE(timeguard::writeLastSetTime(dir.path(), 1234));
    ASSERT_TRUE(timeguard::writeLastSetTime(dir.path(), 5678));
    EXPECT_EQ(timeguard::readLastSetTime(dir.path()), 5678);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files),
              QStringList{QStringLiteral("realytime.txt")});
    // a folder where the file should be: nothing written, no crash
    QTemporaryDir blocked;
    // A directory named like the file blocks the write, which reports false, and the read, which
    // yields 0 like any unreadable file.
    QDir(blocked.path()).mkdir(QStringLiteral("realytime.txt"));
    EXPECT_FALSE(timeguard::writeLastSetTime(blocked.path(), 1));
    EXPECT_EQ(timeguard::readLastSetTime(blocked.path()), 0);
}

// A calibration menu item and the number of touch points it must map to.
struct PointsCase {
    int item, points;
};
class Calibration : public ::testing::TestWithParam<PointsCase> {};

// Calibration runs tsc from the working directory with the point count as its only argument and a
// 600000 ms limit, then flushes and reboots without saving or recording.
TEST_P(Calibration, RunsTheToolWithThePointsThenRestarts) {
    TimeRig rig;
    EXPECT_EQ(systemtime::calibrationPoints(GetParam().item), GetParam().points);
    EXPECT_EQ(rig.procedures.calibrate(GetParam().points, rig.hooks),
              systemtime::Outcome::Rebooted);
    ASSERT_EQ(rig.commands.calls.size(), 2u);
    EXPECT_EQ(rig.commands.calls[0].program, QDir(rig.dir.path()).filePath(QStringLiteral("tsc")));
    EXPECT_EQ(rig.commands.calls[0].arguments, QStringList{QString::number(GetParam().points)});
    EXPECT_EQ(rig.commands.log,
              (QStringList{QStringLiteral("stop"), QStringLiteral("run tsc 600000"),
                           QStringLiteral("flush"), QStringLiteral("run reboot 30000")}));
    // The fake clock moved by 500 ms, the total wait calibration takes.
    EXPECT_EQ(rig.clock.now(), kStart.addMSecs(500));
}

// Items 0, 1 and 2 give 4, 9 and 25 points; -1 and 7 lie outside that range and fall back to 4.
INSTANTIATE_TEST_SUITE_P(Table, Calibration,
                         ::testing::Values(PointsCase{0, 4}, PointsCase{1, 9}, PointsCase{2, 25},
                                           PointsCase{-1, 4}, PointsCase{7, 4}));

// A tool that cannot start is recorded with its full path and ends as ToolMissing, with no reboot.
TEST(CalibrationTool, MissingToolIsRecordedAndShownWithoutARestart) {
    TimeRig rig;
    rig.commands.answers[QStringLiteral("tsc")] = CommandResult{false, false, -1, false, {}};
    EXPECT_EQ(rig.procedures.calibrate(9, rig.hooks), systemtime::Outcome::ToolMissing);
    const QString line = QStringLiteral("Touchscreen calibration failed: %1 could not be started")
                             .arg(QDir(rig.dir.path()).filePath(QStringLiteral("tsc")));
    EXPECT_TRUE(rig.commands.log.contains(QStringLiteral("record ") + line));
    EXPECT_FALSE(rig.commands.log.contains(QStringLiteral("run reboot 30000")));
}

// A tool that overran its 600 s limit still ends in a reboot; calibrateFromTouch passes no point
// count at all.
TEST(CalibrationTool, HungToolIsRecordedAndThePanelStillRestarts) {
    TimeRig rig;
    rig.commands.answers[QStringLiteral("tsc")] = CommandResult{true, true, -1, false, {}};
    EXPECT_EQ(rig.procedures.calibrateFromTouch(rig.hooks), systemtime::Outcome::Rebooted);
    EXPECT_TRUE(rig.commands.calls[0].arguments.isEmpty());
    const QString line = rig.commands.log.filter(QStringLiteral("record ")).value(0);
    EXPECT_TRUE(line.contains(QStringLiteral("did not end within 600 s"))) << line.toStdString();
    EXPECT_EQ(rig.commands.log.last(), QStringLiteral("run reboot 30000"));
}

// Real programs run by absolute path: the arguments arrive as a list and a
// hung hardware-clock program is killed after its limit.
TEST(TimeChangeWithPrograms, ArgumentsArriveAsTheyStandAndAHungProgramIsStopped) {
    // Shell scripts named date, hwclock and reboot replace the system programs through Tools and
    // run under the real ShellCommandRunner.
    QTemporaryDir bin;
    const QString argsFile = bin.filePath(QStringLiteral("args"));
    auto stub = [&bin](const QString& name, const QByteArray& body) {
        const QString path = bin.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\n" + body);
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    };
    systemtime::Tools tools;
    // Each argument is appended on its own line in brackets, so a time string split by a shell
    // would show up as two lines.
    tools.date = stub(
        QStringLiteral("date"),
        QStringLiteral("for a in \"$@\"; do echo \"[$a]\" >> '%1'; done\n").arg(argsFile).toUtf8());
    // exec makes sleep itself the started process, so stopping it at the limit ends the sleep and
    // not just its shell.
    tools.hwclock = stub(QStringLiteral("hwclock"), "exec sleep 60\n");
    tools.reboot = stub(QStringLiteral("reboot"),
                        QStringLiteral("echo reboot >> '%1'\n").arg(argsFile).toUtf8());
    // A 300 ms limit in place of the 3000 ms default keeps the hang short, and the record reports
    // it as 0.3 s.
    tools.clockLimitMs = 300;
    QTemporaryDir work;
    ShellCommandRunner runner;
    FakeClock clock(kStart);
    systemtime::Procedures procedures(runner, clock, work.path(), tools);
    QStringList records;
    systemtime::Hooks hooks;
    hooks.record = [&records](const QString& t) { records << t; };
    const int savedLanguage = language;
    language = 1;
    EXPECT_EQ(procedures.changeTime(kChosen, hooks), systemtime::Outcome::ClockFailed);
    language = savedLanguage;
    QFile args(argsFile);
    ASSERT_TRUE(args.open(QIODevice::ReadOnly));
    // Two bracketed arguments and no reboot line: the time arrived as one argument, and the failed
    // hwclock prevented the restart.
    EXPECT_EQ(args.readAll(), QByteArray("[-s]\n[2027-05-06 07:08:09]\n"));  // and no reboot
    ASSERT_EQ(records.size(), 1);
    EXPECT_TRUE(records[0].contains(QStringLiteral("did not end within 0.3 s")))
        << records[0].toStdString();
}

}  // namespace
