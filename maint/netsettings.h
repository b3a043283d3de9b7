#pragma once

#include "rootpath.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <map>
#include <optional>
#include <vector>

class CommandRunner;
struct SystemParams;

// The network settings of the plant link and of the panel's interfaces: the
// files the network page and the "Other network settings" dialog read and
// write. Every machine path (/etc, /proc, /sys) goes through the root path;
// every file is written through a temporary file and a rename.
namespace netsettings {

// ---- Wi-Fi --------------------------------------------------------------------
struct Wifi {
    QString ssid, psk;
};
// The five CR LF lines of "wlanpwd.conf".
QByteArray wifiFileText(const Wifi& w);
// SSID and password of a "wlanpwd.conf" text (empty when absent).
Wifi parseWifi(const QByteArray& text);
Wifi readWifi(const RootPath& root);
// Writes "<workDir>/cnt_net/wlanpwd.conf" and copies it to
// "/etc/wpa_supplicant/wlanpwd.conf". An SSID or password holding a double
// quote or a line break would break the file and is refused.
bool writeWifi(const RootPath& root, const QString& workDir, const Wifi& w, QString* why);

// ---- interface tables -------------------------------------------------------
struct Address {
    QString address = QStringLiteral("0.0.0.0");
    QString netmask = QStringLiteral("0.0.0.0");
    QString gateway = QStringLiteral("0.0.0.0");
    bool operator==(const Address&) const = default;
};
using AddressTable = std::map<QString, Address>;  // by interface name
using MacTable = std::map<QString, QString>;      // interface name -> MAC text

// Interface names and received-byte counters of a "/proc/net/dev" text, "lo" left out.
std::vector<std::pair<QString, qint64>> receivedBytes(const QByteArray& procNetDev);
// MAC of every interface in "/proc/net/dev" (not "lo") whose address file can be read.
MacTable readMacTable(const RootPath& root);
// The gateway pairs of "ip route show": the last "via <gw> dev <if>" found.
std::optional<std::pair<QString, QString>> gatewayFromRoutes(const QByteArray& ipRouteShow);
// The default gateway of "ip route show"; empty when there is none.
QString defaultGateway(const QByteArray& ipRouteShow);

// The address table of the running system: every interface of "/proc/net/dev"
// (not "lo"), the IPv4 addresses and masks of the interface list, the gateway
// of "ip route show" (run through commands, at most 30 s).
AddressTable readAddressTable(const RootPath& root, CommandRunner& commands);
// The host name of the running system.
QString localHostName();

// ---- plant servers ("./cnt_net/sysconf.db") ---------------------------------
struct Servers {
    QString infoIp, infoPort, fileIp, filePort;
};
// Reads the four rows; false (with the driver's text) when the database cannot be opened.
bool readServers(const QString& dbFile, Servers& out, QString* why);
// Updates the four rows (never inserts them).
bool writeServers(const QString& dbFile, const Servers& s, QString* why);

// ---- files the save writes --------------------------------------------------
// "netplan_prejson.txt": {"netcard_info": [ {name, mac, address, netmask, gateway}, ... ]}.
QByteArray netplanJson(const AddressTable& pending, const MacTable& macs);
// "registermac.txt" from its old text and the pending table; MACs read from
// "/sys/class/net/<name>/address".
QByteArray registerMacText(const QByteArray& old, const AddressTable& pending,
                           const RootPath& root);
// "ls_hosts" from the text of "/etc/hosts" (at most 8192 bytes used): the two
// host-name lines first, then the file from its first comment on; of the lines
// before that comment only those naming "localhost" are kept.
QByteArray hostsText(const QByteArray& etcHosts, const QString& hostName);

// ---- the save of the network page -------------------------------------------
enum ChangeBit { kAddresses = 1, kLinkSwitch = 2, kHostName = 4, kLinkValues = 8, kServers = 16 };

// The tables of the network page: current and pending copies.
struct NetworkState {
    AddressTable addresses, pendingAddresses;
    MacTable macs;
    QString hostName, pendingHostName;
    bool serversUpdated = false;  // "Update server settings" since the last reported change
};

// SaveNetParam: writes the files of the changed parts into "<workDir>/cnt_net/"
// and returns the change bits.
int saveNetParam(NetworkState& s, const SystemParams& edit, const SystemParams& live,
                 const QString& workDir, const RootPath& root);
// After a save: pending becomes current; with bits set, "registermac.txt" is
// rewritten and host name and hosts go to "/etc/hostname" and "/etc/hosts".
void applyNetParam(NetworkState& s, int bits, const QString& workDir, const RootPath& root);

// ---- replies of the plant link ----------------------------------------------
// Reply 14: the product names, or nothing when an entry lacks "product_name".
std::optional<QStringList> productNames(const QJsonObject& reply);
// The product-name list after reply 14: the current text first (when the list
// had items), then the received names without a second copy of it.
QStringList mergeProductNames(const QString& current, bool hadItems, const QStringList& received);
struct Reminder {
    QString operatorName, created, notify, duration, name;
};
// Reply 17: the rows up to the first entry lacking a key.
std::vector<Reminder> reminders(const QJsonObject& reply);

}  // namespace netsettings
