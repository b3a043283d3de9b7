/*
 * Implements the machine seams: shell commands, sleeping and the LED ioctl device. forThisMachine
 * chooses once, by whether the LED device node exists, between a panel and a simulation. The panel
 * gets a shell runner, the LED device and serial ports. The simulation records commands instead of
 * running them and exits the process when a reboot or power-off is requested.
 * ShellCommandRunner::execute bounds a program by a timeout, kills its whole process group when it
 * overruns, and reports start, time-out, crash and exit code separately in CommandResult.
 */
#include "platform.h"

#include <fcntl.h>
#include <glog/logging.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <QProcess>
#include <QThread>
#include <algorithm>
#include <csignal>
#include <cstdlib>

void ShellCommandRunner::run(const QString& command) {
    LOG(INFO) << "run: " << command.toStdString();
    // Goes through /bin/sh -c, so pipes and redirections in command work; it blocks until the
    // shell ends, and the exit code it returns is dropped.
    QProcess::execute(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command});
}

CommandResult ShellCommandRunner::execute(const QString& program, const QStringList& arguments,
                                          int timeoutMs) {
    LOG(INFO) << "run: " << program.toStdString() << " " << arguments.join(u' ').toStdString();
    CommandResult r;
    QProcess p;
    // stderr is merged into the output read below.
    p.setProcessChannelMode(QProcess::MergedChannels);
    // its own process group, so that a hung program is killed with its children
    p.setChildProcessModifier([] { ::setpgid(0, 0); });
    p.start(program, arguments);
    // Starting gets at least one second, even for a zero or negative timeout; a failed start
    // returns before started is set.
    if (!p.waitForStarted(std::max(timeoutMs, 1000))) {
        LOG(WARNING) << "could not start " << program.toStdString();
        return r;
    }
    r.started = true;
    const qint64 pid = p.processId();
    // A negative timeout becomes 0 (-5 gives 0), so the wait returns at once unless the program
    // has already ended, and the program is then killed.
    if (!p.waitForFinished(std::max(timeoutMs, 0))) {
        r.timedOut = true;
        LOG(WARNING) << program.toStdString() << " killed after " << timeoutMs << " ms";
        if (pid > 0)
            ::kill(-static_cast<pid_t>(pid), SIGKILL);
        p.kill();
        p.waitForFinished(2000);
    }
    r.output = p.readAll();
    // A killed program counts as timed out, not crashed, and exitCode is filled only for a normal
    // exit.
    r.crashed = !r.timedOut && p.exitStatus() == QProcess::CrashExit;
    if (!r.timedOut && !r.crashed)
        r.exitCode = p.exitCode();
    return r;
}

namespace {
bool endsTheSystem(const QString& command) {
    return command == QLatin1String("reboot") || command == QLatin1String("init 0");
}
}  // namespace

void RecordingCommandRunner::run(const QString& command) {
    m_commands << command;
    LOG(INFO) << "not run (simulation): " << command.toStdString();
    // Exits only for the exact strings "reboot" and "init 0". The log is flushed first because
    // _Exit skips destructors and atexit handlers.
    if (m_exitOnReboot && endsTheSystem(command)) {
        google::FlushLogFiles(google::GLOG_INFO);
        std::_Exit(0);
    }
}

CommandResult RecordingCommandRunner::execute(const QString& program, const QStringList& arguments,
                                              int /*timeoutMs*/) {
    const QString line = (QStringList{program} + arguments).join(u' ');
    m_commands << line;
    LOG(INFO) << "not run (simulation): " << line.toStdString();
    if (m_exitOnReboot && endsTheSystem(line)) {
        google::FlushLogFiles(google::GLOG_INFO);
        std::_Exit(0);
    }
    // A reply registered for the program name answers with the arguments; otherwise the fixed
    // m_answer is returned.
    if (const auto it = m_replies.find(program); it != m_replies.end())
        return it->second(arguments);
    return m_answer;
}

void SystemClock::sleepMs(int ms) {
    if (ms > 0)
        QThread::msleep(static_cast<unsigned long>(ms));
}

IoctlLedDevice::IoctlLedDevice(const char* path) : m_fd(::open(path, O_RDWR)) {}

IoctlLedDevice::~IoctlLedDevice() {
    if (m_fd > 0)
        ::close(m_fd);
}

void IoctlLedDevice::request(unsigned long code) {
    if (m_fd > 0)
        ::ioctl(m_fd, code);
}

bool Platform::isPanel() {
    // Panel or simulation rests only on /dev/led existing; forThisMachine uses this test to pick
    // the runners.
    return ::access("/dev/led", F_OK) == 0;
}

Platform Platform::forThisMachine() {
    Platform p;
    p.clock = std::make_unique<SystemClock>();
    if (isPanel()) {
        p.commands = std::make_unique<ShellCommandRunner>();
        p.led = std::make_unique<IoctlLedDevice>();
        p.serialPorts = true;
    } else {
        // true: this runner ends the process when a reboot or power-off command is recorded.
        p.commands = std::make_unique<RecordingCommandRunner>(true);
        p.led = std::make_unique<RecordingLedDevice>();
    }
    return p;
}
