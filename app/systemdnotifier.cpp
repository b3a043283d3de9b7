/*
 * Implements the notifier. The constructor checks the socket path, builds the sockaddr_un bytes
 * once and opens a non-blocking datagram socket. ready() and tick() then push fixed messages
 * through send(), which reuses those stored bytes. takeEnvironment() supplies the constructor's
 * arguments from the service manager's variables, and the injectable clock lets tests drive the
 * feeding interval.
 */
#include "systemdnotifier.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <QElapsedTimer>
#include <cstddef>
#include <cstring>

namespace {

// A process-wide timer started on first use; its elapsed time is monotonic, so setting the wall
// clock cannot shift the feeding interval.
qint64 steadyMs() {
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return timer.elapsed();
}

}  // namespace

SystemdNotifier::SystemdNotifier(QByteArray socketPath, qint64 watchdogUsec, MonotonicMs now)
    : m_now(now ? std::move(now) : MonotonicMs(steadyMs)) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // a path must fit with its terminating zero; "@" names the abstract namespace
    if (socketPath.isEmpty() || socketPath.size() >= qsizetype(sizeof addr.sun_path) ||
        (socketPath[0] != '/' && socketPath[0] != '@'))
        return;
    std::memcpy(addr.sun_path, socketPath.constData(), std::size_t(socketPath.size()));
    // Counts the header plus the path bytes. A file system path also counts its terminating zero,
    // so "/run/n" gives offset + 6 + 1. An abstract name has no terminator, and its leading '@'
    // becomes the zero byte.
    socklen_t length = socklen_t(offsetof(sockaddr_un, sun_path) + socketPath.size());
    if (socketPath[0] == '@')
        addr.sun_path[0] = '\0';
    else
        ++length;
    m_fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (m_fd < 0)
        return;
    m_address = QByteArray(reinterpret_cast<const char*>(&addr), qsizetype(length));
    // Feeds at half the interval, in milliseconds: 30000000 µs gives 15000 ms. The minimum of 1 ms
    // keeps feeding enabled for intervals under 2000 µs.
    if (watchdogUsec > 0)
        m_feedMs = qMax<qint64>(1, watchdogUsec / 2000);
}

SystemdNotifier::~SystemdNotifier() {
    if (m_fd >= 0)
        ::close(m_fd);
}

SystemdNotifier::Environment SystemdNotifier::takeEnvironment() {
    Environment env;
    env.socketPath = qgetenv("NOTIFY_SOCKET");
    bool ok = false;
    env.watchdogUsec = qgetenv("WATCHDOG_USEC").toLongLong(&ok);
    const QByteArray pid = qgetenv("WATCHDOG_PID");
    if (!ok || env.watchdogUsec < 0 || (!pid.isEmpty() && pid.toLongLong() != qint64(::getpid())))
        env.watchdogUsec = 0;
    qunsetenv("NOTIFY_SOCKET");
    qunsetenv("WATCHDOG_USEC");
    qunsetenv("WATCHDOG_PID");
    return env;
}

void SystemdNotifier::ready() {
    if (!active() || m_ready)
        return;
    m_ready = send(QByteArrayLiteral("READY=1"));
}

void SystemdNotifier::tick() {
    if (!watchdogEnabled())
        return;
    const qint64 now = m_now();
    // The first feed goes out at once. A failed send leaves m_fed and m_lastFeed unchanged, so the
    // next tick tries again.
    if (m_fed && now - m_lastFeed < m_feedMs)
        return;
    if (send(QByteArrayLiteral("WATCHDOG=1"))) {
        m_fed = true;
        m_lastFeed = now;
    }
}

bool SystemdNotifier::send(const QByteArray& message) {
    const auto* addr = reinterpret_cast<const sockaddr*>(m_address.constData());
    return ::sendto(m_fd, message.constData(), std::size_t(message.size()),
                    MSG_NOSIGNAL | MSG_DONTWAIT, addr,
                    socklen_t(m_address.size())) == message.size();
}
