/*
 * Runs small shell scripts through ShellCommandRunner and checks what comes back: whether the
 * program started, its exit code, its captured output, and whether a hung script and its
 * background child are killed once the timeout passes. Each fixture test writes its script into
 * its own QTemporaryDir through stub(), so no script outlives its test. The last test drives
 * RecordingCommandRunner instead. That runner keeps each call as the program joined with its
 * arguments. It answers with a successful result until answerWith sets another one.
 */
#include "platform.h"

#include <gtest/gtest.h>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>

namespace {

// Small programs written into a temporary folder and run by absolute path.
class StubPrograms : public ::testing::Test {
protected:
    // Writes the script with a shebang line so the runner can exec it directly, then marks it
    // owner-executable; without ExeOwner the start would fail. EXPECT is used here rather than
    // ASSERT because gtest's ASSERT macros only work in functions returning void.
    QString stub(const QString& name, const QByteArray& body) {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\n" + body);
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }
    QTemporaryDir dir;
    ShellCommandRunner runner;
};

TEST_F(StubPrograms, ArgumentsReachTheProgramAsTheyStand) {
    // The script prints each argument in brackets and exits 3, so ok() must be false even though
    // the program started. The arguments carry a space, a command substitution and quotes; the
    // exact output shows each one reached the program as a single, unexpanded word.
    const QString prog = stub("args", "for a in \"$@\"; do echo \"[$a]\"; done\nexit 3\n");
    const CommandResult r = runner.execute(
        prog, {QStringLiteral("a b"), QStringLiteral("$(touch x)"), QStringLiteral("'q\"")}, 5000);
    EXPECT_TRUE(r.started);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.output, QByteArray("[a b]\n[$(touch x)]\n['q\"]\n"));
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("x"))));
}

TEST_F(StubPrograms, CleanExitIsOk) {
    const CommandResult r = runner.execute(stub("ok", "echo done\n"), {}, 5000);
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(r.output, QByteArray("done\n"));
}

TEST_F(StubPrograms, MissingProgramIsNotStarted) {
    // A path that does not exist gives started false, and ok() also reports that as failure.
    const CommandResult r = runner.execute(dir.filePath(QStringLiteral("absent")), {}, 1000);
    EXPECT_FALSE(r.started);
    EXPECT_FALSE(r.ok());
}

// The state letter in /proc/<pid>/stat sits two bytes after the last ')', since the command name
// in parentheses may itself contain ')'. A zombie 'Z' counts as not running because it has exited.
// A missing file means the process is gone.
bool running(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray s = stat.readAll();
    const int close = s.lastIndexOf(')');
    return close > 0 && s.size() > close + 2 && s[close + 2] != 'Z';
}

TEST_F(StubPrograms, HungProgramIsKilledWithItsChildren) {
    const QString pidFile = dir.filePath(QStringLiteral("child.pid"));
    // The script backgrounds a 60 s sleep, writes the child's pid where the test can read it, then
    // waits, so it outlives the 300 ms timeout.
    const QString prog =
        stub("hang", QStringLiteral("sleep 60 &\necho $! > '%1'\nwait\n").arg(pidFile).toUtf8());
    const CommandResult r = runner.execute(prog, {}, 300);
    EXPECT_TRUE(r.started);
    EXPECT_TRUE(r.timedOut);
    EXPECT_FALSE(r.ok());
    QFile f(pidFile);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const qint64 child = f.readAll().trimmed().toLongLong();
    ASSERT_GT(child, 0);
    // Polls at most 50 times at 20 ms, about one second, because the child may take a moment to
    // die after execute returns. The final kill keeps a surviving sleep from lingering after a
    // failed check.
    for (int i = 0; i < 50 && running(child); ++i)
        QThread::msleep(20);
    EXPECT_FALSE(running(child));
    if (running(child))
        ::kill(static_cast<pid_t>(child), SIGKILL);
}

TEST(RecordingCommands, RecordsTheArgumentListAndAnswers) {
    RecordingCommandRunner rec;
    EXPECT_TRUE(rec.execute(QStringLiteral("/sbin/hwclock"), {QStringLiteral("-w")}, 1000).ok());
    // From here on, calls return this preset result, whose timedOut flag the next line checks.
    // Commands are still recorded after answerWith.
    rec.answerWith(CommandResult{true, true, -1, false, {}});
    EXPECT_TRUE(rec.execute(QStringLiteral("reboot"), {}, 1000).timedOut);
    EXPECT_EQ(rec.commands(),
              QStringList({QStringLiteral("/sbin/hwclock -w"), QStringLiteral("reboot")}));
}

}  // namespace
