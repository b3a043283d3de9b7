/*
 * Runs the test suite inside fresh network and IPC namespaces when unshare allows it, with
 * loopback raised there; netIsolated() reports whether both steps succeeded. Qt runs offscreen.
 */
#include "globals.h"
#include "netisolation.h"

#include <gtest/gtest.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <QApplication>
#include <cstring>

namespace {
bool gIsolated = false;
}

bool netIsolated() {
    return gIsolated;
}

int main(int argc, char** argv) {
    // a network and an IPC namespace of our own, before any thread exists
    if (::unshare(CLONE_NEWNET | CLONE_NEWIPC) == 0) {
        const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        ifreq ifr{};
        std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
        gIsolated = fd >= 0 && ::ioctl(fd, SIOCGIFFLAGS, &ifr) == 0;
        // Read-modify-write: the current flags are kept and only up and running are added; a
        // failed read skips the write through the &&.
        ifr.ifr_flags = short(ifr.ifr_flags | IFF_UP | IFF_RUNNING);
        gIsolated = gIsolated && ::ioctl(fd, SIOCSIFFLAGS, &ifr) == 0;
        if (fd >= 0)
            ::close(fd);
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    loadTextTable();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
