// The system parameter screen's pages, drawn for render_widgets.

#include "access.h"
#include "display.h"
#include "globals.h"
#include "hardwareconfigurationwidget.h"
#include "keyboardhost.h"
#include "maintenanceactions.h"
#include "networkpage.h"
#include "operationrecord.h"
#include "operatorprompt.h"
#include "othernetwidget.h"
#include "packagedialog.h"
#include "platform.h"
#include "recordviewer.h"
#include "systemparams.h"
#include "widgetchangecamera.h"
#include "wizardparawidget.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QJsonDocument>
#include <QPainter>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <cstdio>
#include <functional>

namespace {

// A working directory with a few record lines today and one archived day.
void writeRecords(const QString& dir) {
    // SQLite cannot create a database file in a missing folder, so the per-day folder is made
    // first.
    QDir().mkpath(dir + QStringLiteral("/RECORD"));
    for (const QString& file :
         {dir + QStringLiteral("/RECORD.db"), dir + QStringLiteral("/RECORD/2026-03-13.db")}) {
        // Each file gets its own connection name; reusing a name with addDatabase would replace
        // the other connection.
        const QString name = QStringLiteral("shots:") + file;
        {
            // The inner block destroys db and q before removeDatabase, which otherwise warns that
            // the connection is still in use.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(file);
            db.open();
            QSqlQuery q(db);
            // Both files get the same table, one for today and one for the archived day.
            q.exec(
                QStringLiteral("CREATE TABLE IF NOT EXISTS RECORD(recordtime TEXT, recordpassword "
                               "TEXT, remarks TEXT)"));
            // Thirty rows with minutes 10 through 39 (i = 0 gives 09:10:00, i = 29 gives
            // 09:39:00). The two text columns come from gText in the current language.
            for (int i = 0; i < 30; ++i)
                q.exec(
                    QStringLiteral("INSERT INTO RECORD VALUES('2026-03-14 09:%1:00', '%2', '%3')")
                        .arg(10 + i)
                        .arg(gText[1509][language])
                        .arg(gText[1441][language] + gText[1457][language]));
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
    }
}

}  // namespace

// Draws the six pages (mode 0 and mode 4 with factory parameters) as
// <layout>-<language>-params-<page>.png through save.
void renderParams(const std::function<void(QWidget&, const QString&)>& save) {
    QWidget window;
    window.resize(displaySize().width, displaySize().height);
    KeyboardHost keys(&window);
    // QTemporaryDir deletes itself and every fake file written below it when renderParams returns.
    QTemporaryDir dir;
    writeRecords(dir.path());
    // live is the running parameter set and edit is the copy the panel works on; edit is reset
    // from live for each variant.
    SystemParams live;
    live.enable_defect_detect = 1;
    live.enable_correct = -1;
    live.max_mold_num = 10;
    live.location_adge = 8000;
    live.location_level = 600;
    // fill sets the value for every camera in these per-camera arrays.
    live.expose_time.fill(30);
    live.adjust_plus.fill(32);
    live.contrast.fill(100);
    live.gamma.fill(100);
    live.capture_speed = 12;
    live.multi_detect_count = 5;
    live.language = language;
    SystemParams edit = live;
    AccessLevel access;
    access.set(2);
    FixedAnswerPrompt prompt(false);
    // A fixed clock keeps the drawn times independent of when the pictures are made.
    FakeClock clock(QDateTime(QDate(2026, 3, 14), QTime(9, 26)));
    // The answer() calls further down register a canned result per command name on this runner.
    RecordingCommandRunner commands;
    WizardParaWidget::Hooks h;
    h.live = &live;
    h.edit = &edit;
    h.access = &access;
    h.prompt = &prompt;
    h.clock = &clock;
    h.commands = &commands;
    h.cameraCount = [] { return 4; };
    // Storing always reports success, so saving from a page goes no further than this lambda.
    h.store = [](const SystemParams&) { return true; };
    h.recordDir = dir.path();
    // three parameter groups, the second one current
    for (const char* g : {"default", "mould 4711", "mould 4712 two-colour"})
        QDir().mkpath(dir.filePath(QStringLiteral("paraGroup/") + QLatin1String(g)));
    params::writeParamGroup(dir.path(), 1);
    MaintenanceActions::Hooks mh;
    mh.workDir = dir.path();
    mh.prompt = &prompt;
    mh.commands = &commands;
    mh.clock = &clock;
    // mh is moved from and must not be used after this line.
    MaintenanceActions maintenance(std::move(mh));
    h.maintenance = &maintenance;
    // the network page with the plant link on and two cards
    live.cnt_net[0] = 1;
    live.cnt_use_name = "eth0";
    netsettings::NetworkState net;
    net.addresses[QStringLiteral("eth0")] = {QStringLiteral("192.168.10.21"),
                                             QStringLiteral("255.255.255.0"),
                                             QStringLiteral("192.168.10.1")};
    // wlan0 is listed with no address, so the page shows two cards with one of them empty.
    net.addresses[QStringLiteral("wlan0")] = {};
    net.hostName = QStringLiteral("press-07");
    // The pending values start equal to the current ones.
    net.pendingAddresses = net.addresses;
    net.pendingHostName = net.hostName;
    // networkPage stays null until the panel calls buildNetworkPage; the check after page 2 tests
    // for that.
    NetworkPage* networkPage = nullptr;
    // The hook captures locals by reference, which holds while the panel is used inside this
    // function.
    h.buildNetworkPage = [&](QWidget* page) {
        NetworkPage::Hooks nh;
        nh.edit = &edit;
        nh.state = &net;
        nh.commands = &commands;
        // The network page is parented to the panel's page, which owns and deletes it.
        networkPage = new NetworkPage(std::move(nh), keys, page);
        networkPage->setGeometry(0, 0, displaySize().width, displaySize().height);
    };
    // This hook dereferences networkPage, so it relies on buildNetworkPage having run first.
    h.networkPageShown = [&] { networkPage->InitCntNetWidget(); };
    // The panel is a child of window and is deleted along with it.
    auto* panel = new WizardParaWidget(std::move(h), keys, &window);
    window.show();
    // Variant 0 is standard mode with factory_param 0, and variant 1 is multi-detect mode with
    // factory_param 1.
    for (int variant = 0; variant < 2; ++variant) {
        live.factory_param = variant;
        live.system_mode = variant ? kModeMultiDetect : kModeStandard;
        // Derived values are computed before the copy, so edit starts with them too.
        params::deriveModeValues(live);
        edit = live;
        panel->setGeometry(window.rect());
        panel->show();
        for (int page = 0; page < 6; ++page) {
            // Variant 1 skips pages 2 and 5, giving six pictures for variant 0 and four for
            // variant 1.
            if (variant == 1 && (page == 2 || page == 5))
                continue;
            // The panel lives in this thread, so with the default connection type the functor runs
            // at once. processEvents then lets layout and repaints settle before the picture is
            // taken.
            QMetaObject::invokeMethod(panel, [panel, page] {
                switch (page) {
                    case 0:
                        panel->SlotToCommon();
                        break;
                    case 1:
                        panel->SlotToCamera();
                        break;
                    case 2:
                        panel->SlotToNetwork();
                        break;
                    case 3:
                        panel->SlotToIO();
                        break;
                    case 4:
                        panel->SlotToAdvance();
                        break;
                    default:
                        panel->SlotToRecord();
                        break;
                }
            });
            QApplication::processEvents();
            // For example, page 3 in variant 1 is saved as "params-3-mode4".
            save(*panel, QStringLiteral("params-%1%2").arg(page).arg(variant ? "-mode4" : ""));
            // Only variant 0 reaches page 2, so the check picture is taken at most once.
            if (page == 2 && networkPage) {
                // the connectivity check: LAN answers, the internet does not
                commands.answer(QStringLiteral("ip"), [](const QStringList&) {
                    return CommandResult{true, false, 0, false,
                                         "default via 192.168.10.1 dev eth0\n"};
                });
                commands.answer(QStringLiteral("ping"), [](const QStringList& a) {
                    return a.value(0) == QLatin1String("192.168.10.1")
                               ? CommandResult{true, false, 0, false,
                                               "64 bytes from 192.168.10.1: icmp_seq=1 ttl=64 "
                                               "time=0.412 ms\n"}
                               : CommandResult{true, false, 1, false, "100% packet loss\n"};
                });
                // The check runs against these answers, and events are processed so the results
                // are drawn before saving.
                networkPage->SlotCheckPing();
                QApplication::processEvents();
                save(*panel, QStringLiteral("params-2-check"));
            }
        }
        // The panel is hidden between variants and shown again with the next parameters.
        panel->hide();
    }

    // "Other network settings", every page
    {
        live.cnt_msg_tech_name = "Li Wei";
        live.cnt_msg_tech_num = "13800138000";
        live.cnt_pro_name = QStringLiteral("瓶盖 28mm").toUtf8();
        live.cnt_operator = "Zhang";
        // A fake file tree under dir/root, the path handed over as oh.root, holds the Wi-Fi
        // configuration and the interface counters.
        QDir().mkpath(dir.filePath(QStringLiteral("root/etc/wpa_supplicant")));
        QFile wifi(dir.filePath(QStringLiteral("root/etc/wpa_supplicant/wlanpwd.conf")));
        wifi.open(QIODevice::WriteOnly);
        // A single network entry with CRLF line ends.
        wifi.write("network={\r\n\tssid=\"plant-5G\"\r\n\tpsk=\"s3cret\"\r\n}\r\n");
        wifi.close();
        QDir().mkpath(dir.filePath(QStringLiteral("root/proc/net")));
        QFile dev(dir.filePath(QStringLiteral("root/proc/net/dev")));
        dev.open(QIODevice::WriteOnly);
        // Lines in /proc/net/dev style: lo and eth0 with counters, and wlan0 with zero.
        dev.write("    lo: 100 1\n  eth0: 123456 90\n wlan0: 0 0\n");
        dev.close();
        // eth0's flags include RUNNING and wlan0's do not.
        commands.answer(QStringLiteral("ifconfig"), [](const QStringList&) {
            return CommandResult{true, false, 0, false,
                                 "eth0: flags=4163<UP,BROADCAST,RUNNING,MULTICAST>\n\n"
                                 "wlan0: flags=4099<UP,BROADCAST,MULTICAST>\n\n"};
        });
        QDir().mkpath(dir.filePath(QStringLiteral("cnt_net")));
        // QFile::copy returns false if the source is missing; the result is not checked.
        QFile::copy(QStringLiteral(MM_IMAGES_DIR "/../cnt_net/sysconf.db"),
                    dir.filePath(QStringLiteral("cnt_net/sysconf.db")));
        OtherNetWidget::Hooks oh;
        oh.workDir = dir.path();
        oh.root = RootPath(dir.filePath(QStringLiteral("root")));
        oh.commands = &commands;
        oh.prompt = &prompt;
        OtherNetWidget other(std::move(oh), keys, &window);
        // The widget loads the parameters before the reminder list arrives and before it is shown.
        other.loadFrom(live);
        // A single reminder under "result"; its notify_utc lies 3 600 000 after create_utc.
        other.SlotGetRemindList(
            QJsonDocument::fromJson(
                R"({"result":[{"operator":"Zhang","create_utc":1781000000000,"notify_utc":1781003600000,"duration":30,"reminder_name":"Clean the mould"}]})")
                .object());
        other.show();
        // The index of each action matches its file name, othernet-0 through othernet-6; the last
        // action opens two slots in order.
        const std::function<void()> pages[7] = {[&] { other.SlotTel(); },
                                                [&] { other.SlotNgVideo(); },
                                                [&] { other.SlotStatistics(); },
                                                [&] { other.SlotWifi(); },
                                                [&] { other.SlotServer(); },
                                                [&] { other.SlotRemind(); },
                                                [&] {
                                                    other.SlotStartChk();
                                                    other.SlotTimerChk();
                                                }};
        for (int i = 0; i < 7; ++i) {
            pages[i]();
            QApplication::processEvents();
            save(other, QStringLiteral("othernet-%1").arg(i));
        }
        // other is a local of this block and is destroyed when the block ends.
        other.SlotCloseWgt();
        other.hide();
    }

    // the package chooser of "Update PG" on a stick with two packages
    QDir().mkpath(dir.filePath(QStringLiteral("mnt")));
    // Opening for writing creates each file empty; the QFile closes it when each iteration ends.
    for (const char* f : {"mouldmonitor_2.5.1_amd64.deb", "update-2026-12.tar.gz"}) {
        QFile pkg(dir.filePath(QStringLiteral("mnt/") + QLatin1String(f)));
        pkg.open(QIODevice::WriteOnly);
    }
    // The dialog is deleted explicitly below; deleting it also removes it from window's children.
    QFileDialog* packages = makePackageDialog(&window, dir.filePath(QStringLiteral("mnt")));
    packages->show();
    // Twenty rounds of up to 50 ms each, so at most about one second of waiting.
    for (int i = 0; i < 20; ++i)  // the file system model fills the list asynchronously
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    save(*packages, QStringLiteral("params-update-packages"));
    delete packages;

    WidgetChangeCamera order(prompt, nullptr, &window);
    // An eight-entry order with the first two entries swapped, together with 4.
    order.openFor({1, 0, 2, 3, 4, 5, 6, 7}, 4);
    QApplication::processEvents();
    save(order, QStringLiteral("params-reorder"));
    order.hide();

    QFile conf(dir.filePath(QStringLiteral("conf.txt")));
    conf.open(QIODevice::WriteOnly);
    // Section names stand on their own lines, and each entry is a key and a value separated by a
    // tab.
    conf.write(
        "Main_board\nCPU\tIntel_Celeron_J1900\nMemory\t4_GB\nCameras\nCount\t0\n"
        "Camera_type\tGigE_1.3_MP\nIO_board\nPort\t/dev/ttyS1\nFirmware\t2.4\n");
    conf.close();
    // The widget reads conf.txt from dir.path(), and its lambda reports 4 cameras.
    HardwareConfigurationWidget hardware(
        dir.path(), [] { return 4; }, &window);
    hardware.show();
    QApplication::processEvents();
    save(hardware, QStringLiteral("params-hardware"));
}
