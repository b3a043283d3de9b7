#pragma once

#include <QByteArray>
#include <QtGlobal>
#include <functional>

// Tells the service manager how the monitor is doing, over its notification
// socket (a Unix datagram socket named by NOTIFY_SOCKET): "READY=1" once
// start-up has finished and "WATCHDOG=1" while the inspection cycle ticks, so
// a monitor whose GUI thread stalls is restarted. Without NOTIFY_SOCKET (a
// build tree, the tests, the simulation) every call does nothing.
//
// Feeding is rate-limited to half the watchdog interval (WATCHDOG_USEC), so a
// tick every few milliseconds costs a clock read; the datagram is sent without
// blocking.
class SystemdNotifier {
public:
    using MonotonicMs = std::function<qint64()>;

    // socketPath: a file system path, or "@name" for the abstract namespace;
    // empty: inactive. watchdogUsec: 0 or less, no watchdog feeding.
    SystemdNotifier(QByteArray socketPath, qint64 watchdogUsec, MonotonicMs now = {});
    ~SystemdNotifier();
    SystemdNotifier(const SystemdNotifier&) = delete;
    SystemdNotifier& operator=(const SystemdNotifier&) = delete;

    struct Environment {
        QByteArray socketPath;
        qint64 watchdogUsec = 0;
    };
    // NOTIFY_SOCKET, and WATCHDOG_USEC when WATCHDOG_PID is unset or this
    // process; the variables are then removed so commands the monitor runs
    // never speak for it.
    static Environment takeEnvironment();

    bool active() const { return m_fd >= 0; }
    bool watchdogEnabled() const { return active() && m_feedMs > 0; }
    qint64 feedIntervalMs() const { return m_feedMs; }

    // "READY=1", once.
    void ready();
    // One tick of the cycle: "WATCHDOG=1" when half the interval has passed
    // since the last one sent.
    void tick();

private:
    bool send(const QByteArray& message);

    int m_fd = -1;
    QByteArray m_address;  // the sockaddr_un bytes
    qint64 m_feedMs = 0;
    MonotonicMs m_now;
    bool m_ready = false;
    bool m_fed = false;
    qint64 m_lastFeed = 0;
};
