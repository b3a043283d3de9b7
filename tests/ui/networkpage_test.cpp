/*
 * Tests how NetworkPage carries edits of the address fields and the card check box into the
 * pending address table and the edit copy, and how its connectivity check reads the routing table
 * before pinging. For the no-gateway case, a fake command runner answers the route query. The last
 * test builds two Linux network namespaces joined by a veth pair and runs the real check and
 * address reader inside the panel namespace. It skips where namespaces or ping are unavailable.
 */
#include "networkpage.h"
#include "camera/netns.h"
#include "editip.h"
#include "globals.h"
#include "keyboardhost.h"
#include "platform.h"
#include "simplewidgets.h"
#include "systemparams.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace {

struct PageRig {
    QWidget window;
    KeyboardHost keys{&window};
    SystemParams edit;
    netsettings::NetworkState state;
    RecordingCommandRunner commands;
    std::unique_ptr<NetworkPage> page;
    PageRig() {
        edit.cnt_net[0] = 1;
        state.addresses[QStringLiteral("eth0")] = {};
        state.addresses[QStringLiteral("wlan0")] = {};
        // Both tables start equal, so any edit shows as a difference between pending and applied.
        state.pendingAddresses = state.addresses;
        NetworkPage::Hooks h;
        h.edit = &edit;
        h.state = &state;
        h.commands = &commands;
        h.linkConnected = [] { return true; };
        page = std::make_unique<NetworkPage>(std::move(h), keys, &window);
        // InitCntNetWidget builds the widgets that find looks up by object name.
        page->InitCntNetWidget();
    }
    template <typename T>
    T* find(const char* name) {
        return page->findChild<T*>(QLatin1String(name));
    }
};

TEST(NetworkPage, AddressEditsGoToThePendingTableExceptForTheWirelessCard) {
    PageRig rig;
    auto* cards = rig.find<ComboBox>("cards");
    cards->setCurrentIndex(cards->findText(QStringLiteral("eth0")));
    rig.find<EditIP>("ip0")->setText(QStringLiteral("10.0.0.7"));
    // With eth0 selected, the edit reaches the pending table only.
    EXPECT_EQ(rig.state.pendingAddresses[QStringLiteral("eth0")].address,
              QStringLiteral("10.0.0.7"));
    cards->setCurrentIndex(cards->findText(QStringLiteral("wlan0")));
    rig.find<EditIP>("ip0")->setText(QStringLiteral("10.0.0.8"));
    // Edits made while the wireless card is selected are not stored; its pending entry and the
    // applied eth0 entry keep their default 0.0.0.0.
    EXPECT_EQ(rig.state.pendingAddresses[QStringLiteral("wlan0")].address,
              QStringLiteral("0.0.0.0"));
    EXPECT_EQ(rig.state.addresses[QStringLiteral("eth0")].address, QStringLiteral("0.0.0.0"));
}

TEST(NetworkPage, TheCardCheckBoxNamesTheCardOnlyWhenTouched) {
    PageRig rig;
    auto* use = rig.find<CheckBox>("useCard");
    use->click();
    // The first click stores the selected card's name, and the second stores the name null.
    EXPECT_EQ(rig.edit.cnt_use_name, QByteArrayLiteral("eth0"));
    use->click();
    EXPECT_EQ(rig.edit.cnt_use_name, QByteArrayLiteral("null"));
}

TEST(NetworkPage, TheCheckStopsWithoutAGateway) {
    PageRig rig;
    rig.commands.answer(QStringLiteral("ip"), [](const QStringList&) {
        // The route table lists only a link route and no default route, so the check stops at the
        // gateway step without running ping.
        return CommandResult{true, false, 0, false, "10.0.0.0/8 dev eth0 scope link\n"};
    });
    rig.page->SlotCheckPing();
    EXPECT_EQ(rig.page->checkText(), tx(1591));
    EXPECT_TRUE(rig.commands.commands().filter(QStringLiteral("ping")).isEmpty());
}

// The check and the tables against a real network: the panel in a namespace of
// its own whose default route leads over a veth pair to a gateway namespace
// (10.77.0.1); nothing lies beyond the gateway.
TEST(NetworkPage, TheCheckAndTheTablesOverAVethGateway) {
    // Building namespaces needs rights the test may lack; the guard reports why, and the test is
    // skipped.
    const QString reason = NetnsGuard::unavailableReason();
    if (!reason.isEmpty())
        GTEST_SKIP() << reason.toStdString();
    if (QStandardPaths::findExecutable(QStringLiteral("ping")).isEmpty())
        GTEST_SKIP() << "ping is not installed (iputils-ping)";
    NetnsGuard ns;
    const std::string panel = ns.add("panel"), gw = ns.add("gw");
    ASSERT_FALSE(panel.empty());
    ASSERT_FALSE(gw.empty());
    const QString p = QString::fromStdString(panel), g = QString::fromStdString(gw);
    // One end of the veth pair stays in the panel namespace and the other moves into the gateway
    // namespace.
    ASSERT_TRUE(ns.ip(QString("-n %1 link add mmeth type veth peer name mmgw netns %2").arg(p, g)));
    ASSERT_TRUE(ns.ip(QString("-n %1 addr add 10.77.0.2/24 dev mmeth").arg(p)));
    ASSERT_TRUE(ns.ip(QString("-n %1 addr add 10.77.0.1/24 dev mmgw").arg(g)));
    ASSERT_TRUE(ns.ip(QString("-n %1 link set mmeth up").arg(p)));
    ASSERT_TRUE(ns.ip(QString("-n %1 link set mmgw up").arg(g)));
    ASSERT_TRUE(ns.ip(QString("-n %1 route add default via 10.77.0.1").arg(p)));

    // the interface list of the thread that runs in the namespace
    QTemporaryDir root;
    QDir().mkpath(root.filePath(QStringLiteral("proc/net")));
    // /proc/thread-self follows the calling thread's namespace, so the counters and the address
    // reader see the panel namespace while runIn executes them there.
    ASSERT_TRUE(QFile::link(QStringLiteral("/proc/thread-self/net/dev"),
                            root.filePath(QStringLiteral("proc/net/dev"))));
    ShellCommandRunner shell;
    QStringList lines;
    netsettings::AddressTable table;
    // Received byte counts per interface, read before and after the check.
    std::vector<std::pair<QString, qint64>> before, after;
    auto counters = [&] {
        QFile f(root.filePath(QStringLiteral("proc/net/dev")));
        return f.open(QIODevice::ReadOnly) ? netsettings::receivedBytes(f.readAll())
                                           : std::vector<std::pair<QString, qint64>>{};
    };
    ASSERT_TRUE(NetnsGuard::runIn(panel, [&] {
        before = counters();
        lines = NetworkPage::connectivityLines(shell, false);
        after = counters();
        table = netsettings::readAddressTable(RootPath(root.path()), shell);
    }));
    ASSERT_EQ(lines.size(), 3) << lines.join(u'|').toStdString();
    EXPECT_TRUE(lines[0].startsWith(tx(1592))) << lines[0].toStdString();  // LAN OK with its time
    EXPECT_EQ(lines[1], tx(1595));  // nothing beyond the gateway
    EXPECT_EQ(lines[2], tx(1597));
    // The table comes from the namespace's own view: the veth address with its /24 mask and the
    // default gateway, and no loopback entry.
    ASSERT_EQ(table.count(QStringLiteral("mmeth")), 1u);
    EXPECT_EQ(table[QStringLiteral("mmeth")],
              (netsettings::Address{"10.77.0.2", "255.255.255.0", "10.77.0.1"}));
    EXPECT_EQ(table.count(QStringLiteral("lo")), 0u);
    // the link test's counters saw the gateway's answers
    ASSERT_EQ(before.size(), 1u);
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].first, QStringLiteral("mmeth"));
    EXPECT_GT(after[0].second, before[0].second);
}

}  // namespace
