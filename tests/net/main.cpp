/*
 * Runs the network tests in a network and IPC namespace of their own when the kernel allows it,
 * and records whether that worked. Tests read the flag through netIsolated(). Qt runs offscreen
 * unless the caller chose a platform.
 */
#include "netisolation.h"

#include <gtest/gtest.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <QGuiApplication>
#include <cstring>

namespace {
bool gIsolated = false;

// Reads lo's flags, adds IFF_UP and IFF_RUNNING, and writes them back. It gives false if the
// socket or either ioctl fails.
bool loopbackUp() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0)
        return false;
    ifreq ifr{};
    std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
    bool ok = ::ioctl(fd, SIOCGIFFLAGS, &ifr) == 0;
    ifr.ifr_flags = short(ifr.ifr_flags | IFF_UP | IFF_RUNNING);
    ok = ok && ::ioctl(fd, SIOCSIFFLAGS, &ifr) == 0;
    ::close(fd);
    return ok;
}
}  // namespace

bool netIsolated() {
    return gIsolated;
}

int main(int argc, char** argv) {
    // before any thread exists: a network and an IPC namespace of our own
    gIsolated = ::unshare(CLONE_NEWNET | CLONE_NEWIPC) == 0 && loopbackUp();
    // The offscreen platform is used only when the environment names none, so a caller's choice is
    // kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
