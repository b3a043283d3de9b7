/*
 * Tests the netsettings functions against a scratch tree. A temporary directory holds a fake root
 * (hosts file, interface counters, a MAC address file) and a work directory. Each call gets a
 * RootPath, so every read and write lands under that root instead of the machine's own /etc, /proc
 * or /sys. The save tests show the order the code needs: saveNetParam writes the changed files
 * into the work directory and returns a bit mask. applyNetParam then takes that mask, copies the
 * files under the root and adopts the pending values into the current ones. The last two tests
 * edit a copy of the template SQLite database of server rows.
 */
#include "netsettings.h"
#include "systemparams.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

namespace {

using namespace netsettings;

// A file that cannot be opened reads as an empty array, so it compares equal to "". Tests that
// need to know whether a file is absent use QFile::exists instead.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& data) {
    // Creates the parent directory first: section(u'/', 0, -2) drops the last component, turning
    // ".../root/etc/hosts" into ".../root/etc".
    QDir().mkpath(path.section(u'/', 0, -2));
    QFile f(path);
    // ASSERT_TRUE in a void helper only returns from this helper, not from the calling test; the
    // mismatch is still recorded as a failure.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
}

// Members are built in declaration order, so dir must stay first: root and work take their paths
// from it. Everything is deleted when the rig goes out of scope.
struct NetRig {
    QTemporaryDir dir;
    // Called with an absolute path, the RootPath gives the matching path under this scratch root,
    // and that is how every test below uses it.
    RootPath root{dir.filePath(QStringLiteral("root"))};
    QString work = dir.filePath(QStringLiteral("work"));
    NetRig() {
        writeFile(root(QStringLiteral("/etc/hosts")),
                  "127.0.0.1\tlocalhost\n127.0.1.1\told\n# IPv6\n::1\tip6-localhost\n");
        // Two header lines, a loopback line, and a wlan0 line with no space after its colon:
        // receivedBytes has to cope with all of them.
        writeFile(root(QStringLiteral("/proc/net/dev")),
                  "Inter-|   Receive\n face |bytes\n    lo: 100 1 0\n  eth0: 5000 7 0\n"
                  "wlan0:123 4 0\n");
        // Only eth0 gets an address file, so the MAC table can be checked to leave out an
        // interface without one.
        writeFile(root(QStringLiteral("/sys/class/net/eth0/address")), "00:11:22:33:44:55\n");
        QDir().mkpath(work);
    }
};

// Each case is checked byte for byte in the work copy and under the root's /etc. Lines end in CRLF
// and the SSID goes in as raw UTF-8. The second case gives a non-ASCII SSID with an empty psk.
TEST(NetSettings, WifiFileIsExactAndReachesEtcUnderTheRoot) {
    NetRig rig;
    const Wifi cases[] = {{QStringLiteral("plant-5G"), QStringLiteral("s3cret pass")},
                          {QStringLiteral("车间"), QString()}};
    for (const Wifi& w : cases) {
        QString why;
        ASSERT_TRUE(writeWifi(rig.root, rig.work, w, &why)) << why.toStdString();
        // Built by concatenation so the expected bytes carry the UTF-8 of the SSID and psk
        // unchanged, with no escaping.
        const QByteArray expected = "network={\r\n\tssid=\"" + w.ssid.toUtf8() + "\"\r\n\tpsk=\"" +
                                    w.psk.toUtf8() + "\"\r\n\tproto=RSN\r\n}\r\n";
        EXPECT_EQ(readAll(rig.work + QStringLiteral("/cnt_net/wlanpwd.conf")), expected);
        EXPECT_EQ(readAll(rig.root(QStringLiteral("/etc/wpa_supplicant/wlanpwd.conf"))), expected);
        const Wifi back = readWifi(rig.root);
        EXPECT_EQ(back.ssid, w.ssid);
        EXPECT_EQ(back.psk, w.psk);
    }
    // a quote would end the value early: refused, the old file stays
    QString why;
    EXPECT_FALSE(
        writeWifi(rig.root, rig.work, {QStringLiteral("a\"b"), QStringLiteral("x")}, &why));
    // The last successful write is still the one read back after the refusal.
    EXPECT_EQ(readWifi(rig.root).ssid, QStringLiteral("车间"));
    // Exactly one file under wpa_supplicant: a refused write leaves no partial or temporary file
    // beside the old one.
    EXPECT_EQ(QDir(rig.root(QStringLiteral("/etc/wpa_supplicant"))).entryList(QDir::Files).size(),
              1);
}

TEST(NetSettings, RoutesAndCounters) {
    // A route table with no "default" line gives an empty gateway.
    EXPECT_TRUE(defaultGateway("192.168.1.0/24 dev eth0 proto kernel scope link\n").isEmpty());
    const QByteArray routes =
        "default via 192.168.1.1 dev eth0 proto static\n10.0.0.0/8 via 10.1.1.1 dev wlan0\n";
    EXPECT_EQ(defaultGateway(routes), QStringLiteral("192.168.1.1"));
    const auto last = gatewayFromRoutes(routes);
    ASSERT_TRUE(last);
    EXPECT_EQ(last->first, QStringLiteral("10.1.1.1"));
    EXPECT_EQ(last->second, QStringLiteral("wlan0"));
    NetRig rig;
    // The loopback line is left out, and each value is the first number after the colon: 5000 for
    // eth0 and 123 for wlan0.
    const auto rx = receivedBytes(readAll(rig.root(QStringLiteral("/proc/net/dev"))));
    ASSERT_EQ(rx.size(), 2u);
    EXPECT_EQ(rx[0], std::make_pair(QStringLiteral("eth0"), qint64(5000)));
    EXPECT_EQ(rx[1], std::make_pair(QStringLiteral("wlan0"), qint64(123)));
    const MacTable macs = readMacTable(rig.root);  // wlan0 has no address file
    EXPECT_EQ(macs, (MacTable{{QStringLiteral("eth0"), QStringLiteral("00:11:22:33:44:55")}}));
}

TEST(NetSettings, SaveWritesTheChangedFilesAndApplyReachesEtc) {
    NetRig rig;
    NetworkState s;
    s.addresses[QStringLiteral("eth0")] = {};
    s.macs = readMacTable(rig.root);
    s.hostName = QStringLiteral("old");
    s.pendingAddresses = s.addresses;
    s.pendingAddresses[QStringLiteral("eth0")].address = QStringLiteral("192.168.1.20");
    s.pendingHostName = QStringLiteral("press-07");
    SystemParams live, edit;
    // The link flag cnt_net[0] is 1 in both, so kLinkSwitch stays clear; only cnt_net[2] differs,
    // which gives kLinkValues.
    edit.cnt_net[0] = live.cnt_net[0] = 1;
    edit.cnt_net[2] = 5;
    const int bits = saveNetParam(s, edit, live, rig.work, rig.root);
    EXPECT_EQ(bits, kAddresses | kHostName | kLinkValues);
    const auto json =
        QJsonDocument::fromJson(readAll(rig.work + QStringLiteral("/cnt_net/netplan_prejson.txt")));
    EXPECT_EQ(json[QStringLiteral("netcard_info")][0][QStringLiteral("mac")].toString(),
              QStringLiteral("00:11:22:33:44:55"));
    EXPECT_EQ(readAll(rig.work + QStringLiteral("/cnt_net/ls_hostname")), "press-07");
    EXPECT_EQ(readAll(rig.work + QStringLiteral("/cnt_net/ls_hosts")),
              "127.0.1.1\tpress-07\n127.0.0.1\tpress-07\n\n\n127.0.0.1\tlocalhost\n# "
              "IPv6\n::1\tip6-localhost\n\n");
    // Applying uses the bits from the save, so only those parts are copied under the root.
    applyNetParam(s, bits, rig.work, rig.root);
    EXPECT_EQ(readAll(rig.root(QStringLiteral("/etc/hostname"))), "press-07");
    EXPECT_TRUE(
        readAll(rig.root(QStringLiteral("/etc/hosts"))).startsWith("127.0.1.1\tpress-07\n"));
    // The registered line joins the MAC to the new address; the two values that were never set
    // print as 0.0.0.0.
    EXPECT_EQ(readAll(rig.work + QStringLiteral("/cnt_net/registermac.txt")),
              "00:11:22:33:44:55=192.168.1.20;0.0.0.0;0.0.0.0\n");
    // Applying adopts the pending host name as the current one.
    EXPECT_EQ(s.hostName, QStringLiteral("press-07"));
    // nothing pending: no bits, nothing rewritten
    EXPECT_EQ(saveNetParam(s, edit, edit, rig.work, rig.root), 0);
}

// A newline in the name is refused: no bits, no ls_hostname file, and the pending name is reset to
// the current "old".
TEST(NetSettings, AHostNameThatWouldBreakTheHostsFileIsRefused) {
    NetRig rig;
    NetworkState s;
    s.hostName = QStringLiteral("old");
    s.pendingHostName = QStringLiteral("bad\nname");
    SystemParams p;
    p.cnt_net[0] = 1;
    EXPECT_EQ(saveNetParam(s, p, p, rig.work, rig.root), 0);
    EXPECT_FALSE(QFile::exists(rig.work + QStringLiteral("/cnt_net/ls_hostname")));
    EXPECT_EQ(s.pendingHostName, QStringLiteral("old"));
}

TEST(NetSettings, LinkOffKeepsTheHostNameAndServerMarkNeedsTheLink) {
    NetRig rig;
    NetworkState s;
    s.hostName = QStringLiteral("old");
    s.pendingHostName = QStringLiteral("new");
    s.serversUpdated = true;
    SystemParams live, edit;
    // The live link flag is on and edit's is off, so this save switches the link off.
    live.cnt_net[0] = 1;  // switched off now
    const int bits = saveNetParam(s, edit, live, rig.work, rig.root);
    // kHostName is still reported, yet the pending name falls back to "old", as the next line
    // checks.
    EXPECT_EQ(bits, kLinkSwitch | kHostName);
    EXPECT_EQ(s.pendingHostName, QStringLiteral("old"));
    edit.cnt_net[0] = 1;
    // The same serversUpdated flag yields kServers only once edit has the link switched on.
    EXPECT_EQ(saveNetParam(s, edit, live, rig.work, rig.root) & kServers, kServers);
}

TEST(NetSettings, PlantLinkReplies) {
    const auto doc = [](const char* json) { return QJsonDocument::fromJson(json).object(); };
    const auto names =
        productNames(doc(R"({"result":[{"product_name":"cap"},{"product_name":"lid"}]})"));
    ASSERT_TRUE(names);
    // With the flag set, the current name "lid" moves to the front of the list. With an empty name
    // and the flag clear, the list comes back unchanged.
    EXPECT_EQ(mergeProductNames(QStringLiteral("lid"), true, *names),
              (QStringList{QStringLiteral("lid"), QStringLiteral("cap")}));
    EXPECT_EQ(mergeProductNames(QString(), false, *names), *names);
    EXPECT_FALSE(productNames(doc(R"({"result":[{"product_name":"cap"},{"name":"x"}]})")));
    // The second row lacks most fields and is skipped. The numeric duration 5 comes back as the
    // text "5".
    const auto rows = reminders(doc(
        R"({"result":[{"operator":"li","create_utc":0,"notify_utc":60000,"duration":5,"reminder_name":"oil"},
                      {"operator":"wang","create_utc":0}]})"));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].duration, QStringLiteral("5"));
    EXPECT_EQ(rows[0].name, QStringLiteral("oil"));
}

}  // namespace

namespace {

TEST(NetSettings, ServerRowsRoundTripAndAMissingDatabaseIsNotCreated) {
    QTemporaryDir dir;
    const QString db = dir.filePath(QStringLiteral("sysconf.db"));
    // MM_WORKDIR_TEMPLATE must be defined by the build; each test edits its own copy of the
    // template database.
    ASSERT_TRUE(QFile::copy(QStringLiteral(MM_WORKDIR_TEMPLATE "/cnt_net/sysconf.db"), db));
    // Owner write is added so writeServers can open the copy even when the template file is
    // read-only.
    QFile::setPermissions(db, QFile::permissions(db) | QFileDevice::WriteOwner);
    netsettings::Servers s;
    QString why;
    ASSERT_TRUE(netsettings::readServers(db, s, &why)) << why.toStdString();
    EXPECT_EQ(s.infoPort, QStringLiteral("8080"));
    s.infoIp = QStringLiteral("10.0.0.5");
    // A single quote must be stored as text and read back unchanged.
    s.filePort = QStringLiteral("90'91");  // a quote stays text
    ASSERT_TRUE(netsettings::writeServers(db, s, &why)) << why.toStdString();
    netsettings::Servers back;
    ASSERT_TRUE(netsettings::readServers(db, back, &why));
    EXPECT_EQ(back.infoIp, QStringLiteral("10.0.0.5"));
    EXPECT_EQ(back.filePort, QStringLiteral("90'91"));
    const QString missing = dir.filePath(QStringLiteral("none.db"));
    // Opening a SQLite path normally creates the file, so this checks that readServers refuses a
    // missing database without creating it.
    EXPECT_FALSE(netsettings::readServers(missing, back, &why));
    EXPECT_FALSE(QFile::exists(missing));
}

TEST(NetSettings, AMissingServerRowFailsTheUpdateAndChangesNothing) {
    QTemporaryDir dir;
    const QString db = dir.filePath(QStringLiteral("sysconf.db"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(MM_WORKDIR_TEMPLATE "/cnt_net/sysconf.db"), db));
    QFile::setPermissions(db, QFile::permissions(db) | QFileDevice::WriteOwner);
    {
        // A separate named connection deletes one row. The inner scope destroys the QSqlDatabase
        // object before removeDatabase, as Qt expects.
        QSqlDatabase d = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "rowgone");
        d.setDatabaseName(db);
        ASSERT_TRUE(d.open());
        ASSERT_TRUE(QSqlQuery(d).exec(
            QStringLiteral("delete from info_sysconf where 信息名称='serverport_file'")));
        d.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("rowgone"));
    netsettings::Servers s;
    QString why;
    ASSERT_TRUE(netsettings::readServers(db, s, &why));
    // A missing row reads as an empty value, not as a failure.
    EXPECT_TRUE(s.filePort.isEmpty());
    const QString before = s.infoIp;
    s.infoIp = QStringLiteral("10.9.9.9");
    s.filePort = QStringLiteral("9000");
    // The write fails on the missing row and names it. The infoIp change made in the same call is
    // not kept either.
    EXPECT_FALSE(netsettings::writeServers(db, s, &why));
    EXPECT_TRUE(why.contains(QStringLiteral("serverport_file"))) << why.toStdString();
    netsettings::Servers back;
    ASSERT_TRUE(netsettings::readServers(db, back, &why));
    EXPECT_EQ(back.infoIp, before);  // rolled back whole
}

}  // namespace
