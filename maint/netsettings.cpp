/*
 * Reads and writes the panel's network settings: files under "<workDir>/cnt_net/", machine files
 * reached through the RootPath, the four plant-server rows of an SQLite sysconf database, and the
 * replies of the plant link. A save takes two calls. saveNetParam compares the pending tables of
 * NetworkState and the edited SystemParams with the live ones, writes the files of the changed
 * parts only and returns ChangeBit flags. applyNetParam then makes the pending copies current and,
 * when any bit is set, rewrites registermac.txt and copies the host files into /etc. Several
 * parsers take plain text or JSON and read no files themselves.
 */
#include "netsettings.h"

#include "atomicfile.h"
#include "platform.h"
#include "systemparams.h"

#include <glog/logging.h>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostInfo>
#include <QIODevice>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkInterface>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

namespace netsettings {

namespace {
// An unreadable file gives an empty array, so callers treat a missing file like an empty one. A
// negative limit reads the whole file.
QByteArray readFile(const QString& path, qint64 limit = -1) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return limit < 0 ? f.readAll() : f.read(limit);
}

bool writeFile(const QString& path, const QByteArray& data) {
    // Creates the parent folder first, for example cnt_net in a fresh working directory. The write
    // counts only when every byte was written.
    QDir().mkpath(QFileInfo(path).absolutePath());
    return writeFileAtomically(path,
                               [&data](QIODevice& d) { return d.write(data) == data.size(); });
}

// Reads the whole source into memory. The result is false when the source cannot be opened.
bool copyInto(const QString& from, const QString& to) {
    QFile f(from);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    return writeFile(to, f.readAll());
}

// For example, cntNet("/w", "ls_hosts") gives "/w/cnt_net/ls_hosts".
QString cntNet(const QString& workDir, const char* name) {
    return workDir + QStringLiteral("/cnt_net/") + QLatin1String(name);
}

// A name that may stand in a path below /sys/class/net.
bool plainName(const QString& name) {
    // Rejects ".", ".." and names holding '/', so a name such as "../x" cannot leave
    // /sys/class/net.
    return !name.isEmpty() && !name.contains(u'/') && name != QLatin1String("..") &&
           name != QLatin1String(".");
}

// ok turns true only once the address file has been opened. An empty file therefore gives ok with
// an empty text.
QString macOf(const RootPath& root, const QString& name, bool* ok) {
    *ok = false;
    if (!plainName(name))
        return {};
    QFile f(root(QStringLiteral("/sys/class/net/%1/address").arg(name)));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    *ok = true;
    // For example, "aa:bb:cc:dd:ee:ff\n" becomes "aa:bb:cc:dd:ee:ff".
    return QString::fromLatin1(f.readAll()).remove(u'\n');
}

// Letters, digits and hyphens, 1..63 characters, no hyphen at either end.
bool validHostName(const QString& name) {
    // The pattern allows at most 1+61+1 = 63 characters. "panel-01" matches, while "-panel",
    // "panel-" and a 64-character name do not.
    static const QRegularExpression re(
        QStringLiteral("^[A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?$"));
    return re.match(name).hasMatch();
}
}  // namespace

// ---- Wi-Fi --------------------------------------------------------------------

QByteArray wifiFileText(const Wifi& w) {
    // No escaping is done, which is why writeWifi refuses quotes and line breaks. For example,
    // ssid "Line" and psk "pw" give network={, ssid="Line", psk="pw", proto=RSN and }, each
    // followed by CR LF.
    return "network={\r\n\tssid=\"" + w.ssid.toUtf8() + "\"\r\n\tpsk=\"" + w.psk.toUtf8() +
           "\"\r\n\tproto=RSN\r\n}\r\n";
}

Wifi parseWifi(const QByteArray& text) {
    Wifi w;
    // \b keeps a "bssid=" key from matching the ssid pattern. A value ends at a quote or a line
    // break, and the first match in the text is used.
    static const QRegularExpression ssid(QStringLiteral("\\bssid=\"([^\"\\r\\n]*)\""));
    static const QRegularExpression psk(QStringLiteral("\\bpsk=\"([^\"\\r\\n]*)\""));
    const QString t = QString::fromUtf8(text);
    if (const auto m = ssid.match(t); m.hasMatch())
        w.ssid = m.captured(1);
    if (const auto m = psk.match(t); m.hasMatch())
        w.psk = m.captured(1);
    return w;
}

Wifi readWifi(const RootPath& root) {
    return parseWifi(readFile(root(QStringLiteral("/etc/wpa_supplicant/wlanpwd.conf"))));
}

bool writeWifi(const RootPath& root, const QString& workDir, const Wifi& w, QString* why) {
    // Both values are checked before anything is written, so a refused value leaves both files as
    // they were.
    for (const QString& v : {w.ssid, w.psk}) {
        if (v.contains(u'"') || v.contains(u'\n') || v.contains(u'\r')) {
            if (why)
                *why = QStringLiteral("quotes and line breaks cannot be stored");
            return false;
        }
    }
    const QString local = cntNet(workDir, "wlanpwd.conf");
    // The cnt_net copy is written first. If the copy into /etc then fails, the local file already
    // holds the new values.
    if (!writeFile(local, wifiFileText(w)) ||
        !copyInto(local, root(QStringLiteral("/etc/wpa_supplicant/wlanpwd.conf")))) {
        if (why)
            *why = QStringLiteral("the Wi-Fi file could not be written");
        return false;
    }
    return true;
}

// ---- interface tables -------------------------------------------------------

std::vector<std::pair<QString, qint64>> receivedBytes(const QByteArray& procNetDev) {
    std::vector<std::pair<QString, qint64>> out;
    // For example, "  eth0: 1234 56 ..." gives ("eth0", 1234). The header lines of /proc/net/dev
    // have no "name:" followed by digits, so they are skipped.
    static const QRegularExpression re(QStringLiteral("^\\s*([^:\\s]+):\\s*(\\d+)"));
    for (const QByteArray& line : procNetDev.split('\n')) {
        const auto m = re.match(QString::fromLatin1(line));
        if (m.hasMatch() && m.captured(1) != QLatin1String("lo"))
            out.emplace_back(m.captured(1), m.captured(2).toLongLong());
    }
    return out;
}

MacTable readMacTable(const RootPath& root) {
    MacTable macs;
    for (const QByteArray& raw : readFile(root(QStringLiteral("/proc/net/dev"))).split('\n')) {
        QString line = QString::fromLatin1(raw);
        // All whitespace is removed, so "  eth0: 12 3" becomes "eth0:123" and the text before ':'
        // is the interface name.
        line.remove(QRegularExpression(QStringLiteral("\\s")));
        if (!line.contains(u':') || line.contains(QLatin1String("lo")))
            continue;
        const QString name = line.section(u':', 0, 0);
        bool ok = false;
        // Interfaces whose address file cannot be read are left out of the table rather than
        // stored with an empty MAC.
        const QString mac = macOf(root, name, &ok);
        if (ok)
            macs[name] = mac;
    }
    return macs;
}

std::optional<std::pair<QString, QString>> gatewayFromRoutes(const QByteArray& ipRouteShow) {
    const QStringList words =
        QString::fromLatin1(ipRouteShow)
            .split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    std::optional<std::pair<QString, QString>> last;
    for (qsizetype i = 0; i + 3 < words.size(); ++i) {
        if (words[i].contains(QLatin1String("via")))
            last = std::pair{words[i + 1], words[i + 3]};
    }
    return last;
}

QString defaultGateway(const QByteArray& ipRouteShow) {
    for (const QByteArray& line : ipRouteShow.split('\n')) {
        // simplified() collapses runs of whitespace so that the split gives single words. The
        // first "default via" line wins.
        const QList<QByteArray> w = line.simplified().split(' ');
        if (w.size() >= 3 && w[0] == "default" && w[1] == "via")
            return QString::fromLatin1(w[2]);
    }
    return {};
}

AddressTable readAddressTable(const RootPath& root, CommandRunner& commands) {
    AddressTable table;
    for (const auto& [name, bytes] : receivedBytes(readFile(root(QStringLiteral("/proc/net/dev")))))
        table[name] = Address{};
    for (const QNetworkInterface& i : QNetworkInterface::allInterfaces()) {
        if (i.name() == QLatin1String("lo"))
            continue;
        for (const QNetworkAddressEntry& e : i.addressEntries()) {
            if (e.ip().protocol() != QAbstractSocket::IPv4Protocol)
                continue;
            // operator[] also adds interfaces known only to QNetworkInterface. With several IPv4
            // entries on one interface, the last one stays.
            Address& a = table[i.name()];
            a.address = e.ip().toString();
            a.netmask = e.netmask().toString();
            a.gateway = QStringLiteral("0.0.0.0");
        }
    }
    // The timeout is 30000 ms. The gateway is taken only when the route's interface is already in
    // the table; otherwise every gateway stays 0.0.0.0.
    const CommandResult r = commands.execute(
        QStringLiteral("ip"), {QStringLiteral("route"), QStringLiteral("show")}, 30000);
    if (const auto gw = gatewayFromRoutes(r.output); gw && table.count(gw->second))
        table[gw->second].gateway = gw->first;
    return table;
}

QString localHostName() {
    return QHostInfo::localHostName();
}

// ---- plant servers -------------------------------------------------------------

namespace {
// The order matches the field arrays in readServers and writeServers: info IP, info port, file IP,
// file port.
const char* const kServerRows[4] = {"serverip_info", "serverport_info", "serverip_file",
                                    "serverport_file"};

template <typename F>
bool withSysconf(const QString& dbFile, QString* why, F f) {
    // The connection name includes the file, so each file gets its own connection. The inner block
    // destroys db before removeDatabase, because Qt warns when a connection that is still in use
    // is removed.
    const QString name = QStringLiteral("sysconf:") + dbFile;
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(dbFile);
        // an absent file is not created: the rows must exist
        if (!QFileInfo::exists(dbFile) || !db.open()) {
            // The exists test runs before open because the SQLite driver would otherwise create an
            // empty file.
            const QString text = QFileInfo::exists(dbFile) ? db.lastError().driverText()
                                                           : QStringLiteral("no ") + dbFile;
            LOG(ERROR) << "Error: Failed to connect database." << text.toStdString();
            if (why)
                *why = text;
        } else {
            ok = f(db);
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}
}  // namespace

bool readServers(const QString& dbFile, Servers& out, QString* why) {
    return withSysconf(dbFile, why, [&out](QSqlDatabase& db) {
        // A row that is missing or whose query fails leaves its field unchanged. Once the database
        // is open, the result is true.
        QString* fields[4] = {&out.infoIp, &out.infoPort, &out.fileIp, &out.filePort};
        for (int i = 0; i < 4; ++i) {
            QSqlQuery q(db);
            q.prepare(QStringLiteral("select 值 from info_sysconf where 信息名称=?"));
            q.addBindValue(QLatin1String(kServerRows[i]));
            if (q.exec() && q.next())
                *fields[i] = q.value(0).toString();
        }
        return true;
    });
}

bool writeServers(const QString& dbFile, const Servers& s, QString* why) {
    return withSysconf(dbFile, why, [&s, why](QSqlDatabase& db) {
        const QString values[4] = {s.infoIp, s.infoPort, s.fileIp, s.filePort};
        // All four updates run in one transaction, so they are committed together or rolled back
        // together. The loop stops at the first failure.
        bool ok = db.transaction();
        for (int i = 0; i < 4 && ok; ++i) {
            QSqlQuery q(db);
            q.prepare(QStringLiteral("update info_sysconf set 值=? where 信息名称=?"));
            q.addBindValue(values[i]);
            q.addBindValue(QLatin1String(kServerRows[i]));
            ok = q.exec();
            // the rows are never inserted: a missing one is an error, not a success
            if (ok && q.numRowsAffected() != 1) {
                ok = false;
                if (why)
                    *why = QStringLiteral("no row %1 in sysconf.db")
                               .arg(QLatin1String(kServerRows[i]));
            } else if (!ok && why) {
                *why = q.lastError().text();
            }
        }
        // The commit result is the function's result.
        if (ok)
            return db.commit();
        db.rollback();
        return false;
    });
}

// ---- files the save writes --------------------------------------------------

QByteArray netplanJson(const AddressTable& pending, const MacTable& macs) {
    // An interface without an entry in macs gets an empty "mac" string.
    QJsonArray cards;
    for (const auto& [name, a] : pending) {
        const auto mac = macs.find(name);
        cards.append(
            QJsonObject{{QStringLiteral("name"), name},
                        {QStringLiteral("mac"), mac == macs.end() ? QString() : mac->second},
                        {QStringLiteral("address"), a.address},
                        {QStringLiteral("netmask"), a.netmask},
                        {QStringLiteral("gateway"), a.gateway}});
    }
    return QJsonDocument(QJsonObject{{QStringLiteral("netcard_info"), cards}})
        .toJson(QJsonDocument::Indented);
}

QByteArray registerMacText(const QByteArray& old, const AddressTable& pending,
                           const RootPath& root) {
    std::map<QString, QString> lines;
    for (const QByteArray& raw : old.split('\n')) {
        // Only lines with exactly one '=' survive. In a std::map the output is sorted by MAC and
        // duplicate MACs collapse to the last one.
        const QStringList parts = QString::fromLatin1(raw).split(u'=');
        if (parts.size() == 2)
            lines[parts[0]] = parts[1];
    }
    for (const auto& [name, a] : pending) {
        bool ok = false;
        const QString mac = macOf(root, name, &ok);
        if (ok)
            lines[mac] = a.address + u';' + a.netmask + u';' + a.gateway;
    }
    QByteArray out;
    for (const auto& [mac, value] : lines)
        out += (mac + u'=' + value + u'\n').toLatin1();
    return out;
}

QByteArray hostsText(const QByteArray& etcHosts, const QString& hostName) {
    QList<QByteArray> lines = etcHosts.left(8192).split('\n');
    qsizetype first = 0;
    // When the text holds no line starting with '#', first reaches the end and every line is kept
    // unfiltered.
    while (first < lines.size() && !lines[first].startsWith('#'))
        ++first;
    if (first < lines.size()) {
        // the old host-name lines before the first comment go; "localhost" stays
        QList<QByteArray> kept;
        for (qsizetype i = 0; i < first; ++i)
            if (lines[i].contains("localhost"))
                kept << lines[i];
        lines = kept + lines.mid(first);
    }
    const QByteArray host = hostName.toLatin1();
    lines.prepend("\n");
    lines.prepend("127.0.0.1\t" + host);
    lines.prepend("127.0.1.1\t" + host);
    QByteArray out;
    for (const QByteArray& l : lines)
        out += l + '\n';
    return out;
}

// ---- the save ---------------------------------------------------------------

int saveNetParam(NetworkState& s, const SystemParams& edit, const SystemParams& live,
                 const QString& workDir, const RootPath& root) {
    int bits = 0;
    // Uses Address::operator==, which compares all three fields. A failed write is logged and
    // leaves kAddresses clear.
    if (s.pendingAddresses != s.addresses) {
        if (writeFile(cntNet(workDir, "netplan_prejson.txt"),
                      netplanJson(s.pendingAddresses, s.macs)))
            bits |= kAddresses;
        else
            LOG(ERROR) << "netplan_prejson.txt not written";
    }
    if (edit.cnt_net[0] != live.cnt_net[0])
        bits |= kLinkSwitch;
    if (s.pendingHostName != s.hostName) {
        if (!validHostName(s.pendingHostName)) {
            LOG(WARNING) << "host name refused: " << s.pendingHostName.toStdString();
            // A refused name reverts the pending copy, so applyNetParam keeps the current host
            // name.
            s.pendingHostName = s.hostName;
        } else if (writeFile(cntNet(workDir, "ls_hostname"), s.pendingHostName.toLatin1()) &&
                   writeFile(cntNet(workDir, "ls_hosts"),
                             hostsText(readFile(root(QStringLiteral("/etc/hosts"))),
                                       s.pendingHostName))) {
            // The bit is set only when both ls_hostname and ls_hosts were written.
            bits |= kHostName;
        }
    }
    // cnt_net[0] is the link switch of the edited values. Link values and server changes count
    // only while it is on.
    if (edit.cnt_net[0] != 0) {
        if (edit.cnt_use_name != live.cnt_use_name || edit.cnt_net[1] != live.cnt_net[1] ||
            edit.cnt_net[2] != live.cnt_net[2] || edit.cnt_net[3] != live.cnt_net[3])
            bits |= kLinkValues;
        if (s.serversUpdated)
            bits |= kServers;
    } else {
        // With the switch off, the pending host name reverts to the current one.
        s.pendingHostName = s.hostName;
    }
    return bits;
}

void applyNetParam(NetworkState& s, int bits, const QString& workDir, const RootPath& root) {
    // Any reported change consumes the server flag. A save with no bits keeps it for the next
    // save.
    if (bits)
        s.serversUpdated = false;
    // Pending becomes current even when bits is 0.
    s.addresses = s.pendingAddresses;
    s.hostName = s.pendingHostName;
    if (!bits)
        return;
    const QString reg = cntNet(workDir, "registermac.txt");
    const QByteArray text = registerMacText(readFile(reg), s.addresses, root);
    // An empty text means no old lines and no readable MAC, so the file is left as it was.
    if (!text.isEmpty())
        writeFile(reg, text);
    // These copy whatever ls_hostname and ls_hosts hold, which may come from an earlier save; any
    // set bit triggers them.
    if (QFileInfo::exists(cntNet(workDir, "ls_hostname")))
        copyInto(cntNet(workDir, "ls_hostname"), root(QStringLiteral("/etc/hostname")));
    if (QFileInfo::exists(cntNet(workDir, "ls_hosts")))
        copyInto(cntNet(workDir, "ls_hosts"), root(QStringLiteral("/etc/hosts")));
}

// ---- replies ------------------------------------------------------------------

std::optional<QStringList> productNames(const QJsonObject& reply) {
    QStringList names;
    // A missing or non-array "result" iterates nothing and gives an empty list, not nullopt.
    for (const QJsonValue& v : reply.value(QStringLiteral("result")).toArray()) {
        const QJsonValue name = v.toObject().value(QStringLiteral("product_name"));
        if (name.isUndefined())
            return std::nullopt;
        names << name.toString();
    }
    return names;
}

// For example, current "A" with hadItems and received ["B","A","C"] gives ["A","B","C"]. Without
// hadItems the received list is returned unchanged.
QStringList mergeProductNames(const QString& current, bool hadItems, const QStringList& received) {
    QStringList out;
    if (hadItems)
        out << current;
    for (const QString& n : received) {
        if (!(hadItems && n == current))
            out << n;
    }
    return out;
}

std::vector<Reminder> reminders(const QJsonObject& reply) {
    std::vector<Reminder> rows;
    // Milliseconds since the epoch shown in local time. For example, 0 shows the epoch in the
    // panel's time zone as "yy-MM-dd hh:mm:ss".
    const auto stamp = [](const QJsonValue& v) {
        return QDateTime::fromMSecsSinceEpoch(v.toVariant().toLongLong())
            .toString(QStringLiteral("yy-MM-dd hh:mm:ss"));
    };
    for (const QJsonValue& v : reply.value(QStringLiteral("result")).toArray()) {
        const QJsonObject o = v.toObject();
        // An entry missing any key ends the list, and the rows collected before it are returned.
        for (const char* key :
             {"operator", "create_utc", "notify_utc", "duration", "reminder_name"})
            if (!o.contains(QLatin1String(key)))
                return rows;
        rows.push_back({o.value(QStringLiteral("operator")).toString(),
                        stamp(o.value(QStringLiteral("create_utc"))),
                        stamp(o.value(QStringLiteral("notify_utc"))),
                        QString::number(o.value(QStringLiteral("duration")).toInteger()),
                        o.value(QStringLiteral("reminder_name")).toString()});
    }
    return rows;
}

}  // namespace netsettings
