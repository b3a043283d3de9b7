// The service notifier against a datagram socket the test listens on.

#include "systemdnotifier.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <cstddef>
#include <cstring>

namespace {

// A bound Unix datagram socket standing in for the service manager.
class Listener {
public:
    // A name starting with '@' becomes an abstract socket: its first byte is set to NUL and the
    // length has no terminator. A path name gets one byte more, so the NUL left by the zeroed
    // struct is counted. The socket is nonblocking so take() drains it without waiting.
    explicit Listener(const QByteArray& name) {
        m_fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::memcpy(addr.sun_path, name.constData(), std::size_t(name.size()));
        socklen_t length = socklen_t(offsetof(sockaddr_un, sun_path) + name.size());
        if (name.startsWith('@'))
            addr.sun_path[0] = '\0';
        else
            ++length;
        // bound() stays false if either socket or bind failed, and every test checks it before
        // going on.
        m_bound = m_fd >= 0 && ::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), length) == 0;
    }
    ~Listener() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool bound() const { return m_bound; }
    // Every datagram waiting, in order.
    QStringList take() {
        QStringList out;
        char buf[256];
        // On the nonblocking socket, recv returns -1 once the queue is empty, which ends the loop.
        // A zero-length datagram adds an empty string, and anything past 256 bytes is cut off.
        for (ssize_t n; (n = ::recv(m_fd, buf, sizeof buf, 0)) >= 0;)
            out << QString::fromLatin1(buf, int(n));
        return out;
    }

private:
    int m_fd = -1;
    bool m_bound = false;
};

struct SocketCase {
    const char* name;
    bool abstract;
};

class NotifierTest : public ::testing::TestWithParam<SocketCase> {
protected:
    QByteArray socketName() {
        // The abstract name carries the process id, so two test processes running at once use
        // different names. The path case lives in the fixture's temporary folder.
        if (GetParam().abstract)
            return "@mm-notify-test-" + QByteArray::number(qint64(::getpid()));
        return QFile::encodeName(m_dir.filePath(QStringLiteral("notify")));
    }
    QTemporaryDir m_dir;
    // Milliseconds returned by the clock lambda handed to the notifier; time only moves when a
    // test adds to it.
    qint64 m_ms = 1000;
};

TEST_P(NotifierTest, ReadyOnceThenWatchdogAtHalfTheIntervalAndNothingWhenTheTickStalls) {
    const QByteArray name = socketName();
    Listener manager(name);
    ASSERT_TRUE(manager.bound());
    // The watchdog interval is given in microseconds, and the notifier feeds at half of it: 4 000
    // 000 µs gives a feed every 2000 ms.
    SystemdNotifier notifier(name, 4'000'000, [this] { return m_ms; });  // 4 s watchdog
    ASSERT_TRUE(notifier.watchdogEnabled());
    EXPECT_EQ(notifier.feedIntervalMs(), 2000);

    // The second ready() sends nothing and the first tick feeds at once, so exactly one READY and
    // one WATCHDOG datagram are waiting.
    notifier.ready();
    notifier.ready();
    notifier.tick();
    EXPECT_EQ(manager.take(), QStringList({"READY=1", "WATCHDOG=1"}));

    // the cycle ticks every 5 ms: one datagram per half interval
    int sent = 0;
    // The clock starts at 1000 and the first feed happens there. 1200 steps of 5 ms reach 7000,
    // crossing the 2000 ms interval at 3000, 5000 and 7000, which gives three feeds.
    for (int i = 0; i < 1200; ++i) {  // 6 s
        m_ms += 5;
        notifier.tick();
        sent += int(manager.take().size());
    }
    EXPECT_EQ(sent, 3);

    // the GUI thread stalls: time passes, no tick, nothing fed
    m_ms += 60'000;
    // Datagrams are sent only from tick(), so a caller that stops ticking stops feeding however
    // much time passes.
    EXPECT_TRUE(manager.take().isEmpty());
    // it recovers: fed at its first tick
    notifier.tick();
    EXPECT_EQ(manager.take(), QStringList({"WATCHDOG=1"}));
}

INSTANTIATE_TEST_SUITE_P(Sockets, NotifierTest,
                         ::testing::Values(SocketCase{"path", false}, SocketCase{"abstract", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The empty, relative and 200-byte paths each leave the notifier inactive; the 200-byte path is
// longer than the sun_path field can hold.
TEST(Notifier, WithoutAServiceManagerEveryCallDoesNothing) {
    for (const QByteArray& path :
         {QByteArray(), QByteArray("relative/notify"), QByteArray(200, '/')}) {
        SystemdNotifier notifier(path, 4'000'000);
        EXPECT_FALSE(notifier.active()) << path.constData();
        notifier.ready();
        notifier.tick();
    }
    // a socket nobody listens on: sending fails quietly
    QTemporaryDir dir;
    // Nothing is bound at this path. ready() and tick() must return normally even though their
    // sends fail.
    SystemdNotifier gone(QFile::encodeName(dir.filePath(QStringLiteral("gone"))), 4'000'000);
    gone.ready();
    gone.tick();
}

TEST(Notifier, EnvironmentIsTakenAndTheWatchdogOnlyForThisProcess) {
    struct Case {
        const char* usec;
        QByteArray pid;
        qint64 expected;
    };
    const QByteArray self = QByteArray::number(qint64(::getpid()));
    // The watchdog value is taken only when WATCHDOG_PID is absent or matches this process and
    // WATCHDOG_USEC parses as a positive number. That is why pid 1, "junk" and -5 all give 0.
    const Case cases[] = {{"3000000", self, 3'000'000},
                          {"3000000", QByteArray(), 3'000'000},
                          {"3000000", "1", 0},
                          {"junk", self, 0},
                          {"-5", self, 0}};
    for (const Case& c : cases) {
        qputenv("NOTIFY_SOCKET", "/run/systemd/notify");
        qputenv("WATCHDOG_USEC", c.usec);
        if (c.pid.isEmpty())
            qunsetenv("WATCHDOG_PID");
        else
            qputenv("WATCHDOG_PID", c.pid);
        const SystemdNotifier::Environment env = SystemdNotifier::takeEnvironment();
        EXPECT_EQ(env.socketPath, "/run/systemd/notify");
        EXPECT_EQ(env.watchdogUsec, c.expected) << c.usec << " " << c.pid.constData();
        // All three variables are cleared in every case, including the ones where the watchdog
        // value was refused.
        EXPECT_FALSE(qEnvironmentVariableIsSet("NOTIFY_SOCKET"));
        EXPECT_FALSE(qEnvironmentVariableIsSet("WATCHDOG_USEC"));
        EXPECT_FALSE(qEnvironmentVariableIsSet("WATCHDOG_PID"));
    }
}

}  // namespace
