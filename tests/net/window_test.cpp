// The main window with the plant link switched on, in a working directory laid
// out for the machine simulation: it listens, announces the cameras' video
// slots to a connecting client, fills them, and sends its operation records.
#include "camerainspection.h"
#include "cnt_net.h"
#include "derawizard.h"
#include "inspect/roiset.h"
#include "inspect/templatelibrary.h"
#include "inspect/vision_globals.h"
#include "monitorcycle.h"
#include "netisolation.h"
#include "netmessages.h"
#include "operatorprompt.h"
#include "platform.h"
#include "regioneditor.h"
#include "wizardparawidget.h"

#include <gtest/gtest.h>
#include <sys/shm.h>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

namespace {

class SilentPrompt final : public OperatorPrompt {
public:
    void warn(const QString&) override {}
    bool ask(const QString&) override { return yes; }
    bool yes = false;
};

// A client that acknowledges every frame and keeps "<type>:<len>:..!<body>".
struct AckingClient {
    QTcpSocket socket;
    QByteArray buf;
    std::vector<std::pair<int, QByteArray>> frames;

    AckingClient() {
        QObject::connect(&socket, &QTcpSocket::readyRead, [this] {
            buf += socket.readAll();
            while (std::optional<net::Frame> f = net::takeFrame(buf)) {
                frames.emplace_back(f->type, f->body);
                socket.write("POST /back/ HTTP/1.1\r\nContent-Length: 0\r\n\r\n");
            }
        });
        socket.connectToHost(QHostAddress::LocalHost, 8890);
    }
    std::vector<QByteArray> of(int type) const {
        std::vector<QByteArray> out;
        for (const auto& f : frames)
            if (f.first == type)
                out.push_back(f.second);
        return out;
    }
};

bool waitFor(const std::function<bool()>& cond, int ms = 8000) {
    QDeadlineTimer deadline(ms);
    while (!cond()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

struct Start {
    QTemporaryDir dir;
    Platform platform;
    SilentPrompt prompt;

    Start(const QString& cntNet) {
        QProcess::execute(QStringLiteral(MM_MKWORKDIR),
                          {QStringLiteral("simulate"), QStringLiteral(MM_WORKDIR_TEMPLATE),
                           dir.path(), QStringLiteral("--cameras"), QStringLiteral("2")});
        // no client of its own: the test is the client
        QFile::remove(dir.filePath(QStringLiteral("cnt_net/runNetClient.py")));
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "netwin");
            db.setDatabaseName(dir.filePath(QStringLiteral("PARAM.db")));
            db.open();
            QSqlQuery q(db);
            q.exec(
                QStringLiteral("update sysparam set value='%1' where name='CntNet'").arg(cntNet));
            q.exec(QStringLiteral("update sysparam set value='sim' where name='CntNet_UseName'"));
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("netwin"));
        platform.commands = std::make_unique<RecordingCommandRunner>();
        platform.led = std::make_unique<RecordingLedDevice>();
        platform.clock = std::make_unique<SystemClock>();
    }
};

}  // namespace

TEST(PlantLinkWindow, SwitchedOffTheWindowOpensNoPort) {
    if (!netIsolated())
        GTEST_SKIP() << "no network/IPC namespace of its own here (needs root)";
    Start s(QStringLiteral("0 2 3 0 0 6 1 10000"));
    auto w = std::make_unique<DeRaWizard>(s.platform, s.dir.path(), &s.prompt);
    ASSERT_TRUE(w->started());
    ASSERT_NE(w->net(), nullptr);
    EXPECT_FALSE(w->net()->isListening());
}

TEST(PlantLinkWindow, ClientGetsMemoryInfoVideoAndRecords) {
    if (!netIsolated())
        GTEST_SKIP() << "no network/IPC namespace of its own here (needs root)";
    Start s(QStringLiteral("1 2 3 0 0 6 1 10000"));
    auto w = std::make_unique<DeRaWizard>(s.platform, s.dir.path(), &s.prompt);
    ASSERT_TRUE(w->started());
    ASSERT_TRUE(w->net()->isListening());

    // every frame acknowledged: records the service sends on its own (the IO
    // link's loss, with no board here) must not hold up the test's record
    AckingClient client;
    ASSERT_TRUE(waitFor([&] { return !client.of(9).empty(); }));
    ASSERT_FALSE(client.frames.empty());
    EXPECT_EQ(client.frames.front().first, 9);  // the memory information comes first
    const QByteArray info = client.of(9).front();
    EXPECT_EQ(info.count("\"cameraid\""), 2);
    EXPECT_TRUE(info.contains(QStringLiteral("\"width\":\t%1").arg(gImageW).toUtf8()));
    const int at = info.indexOf("\"shmid\":\t") + 9;
    const int shmid = info.mid(at, info.indexOf(',', at) - at).toInt();

    w->InsertRecord(QStringLiteral("net test"));
    ASSERT_TRUE(waitFor([&] {
        for (const QByteArray& r : client.of(1))
            if (r.contains("description=net test"))
                return true;
        return false;
    }));

    // the refresh fills camera 1's segment (the stamp band at least is painted)
    auto* seg = static_cast<uchar*>(::shmat(shmid, nullptr, SHM_RDONLY));
    ASSERT_NE(seg, reinterpret_cast<uchar*>(-1));
    const int ySize = gImageW * gImageH;
    EXPECT_TRUE(waitFor([&] {
        for (int i = 0; i < ySize; i += 101)
            if (seg[i] != 0)
                return true;
        return false;
    }));
    ::shmdt(seg);
    w.reset();
}

// Saves of the parameter screen and the region editor, and template changes,
// reach the client after they were committed; a refused save sends nothing.
TEST(PlantLinkWindow, SavesAndTemplateChangesAreReportedOnlyWhenCommitted) {
    if (!netIsolated())
        GTEST_SKIP() << "no network/IPC namespace of its own here (needs root)";
    Start s(QStringLiteral("1 2 3 0 0 6 1 10000"));
    // no stored pictures: the region save asks for no replay first
    QDir(s.dir.filePath(QStringLiteral("alarmimage"))).removeRecursively();
    QDir(s.dir.filePath(QStringLiteral("originalimage"))).removeRecursively();
    auto w = std::make_unique<DeRaWizard>(s.platform, s.dir.path(), &s.prompt);
    ASSERT_TRUE(w->started());
    ASSERT_NE(w->paramScreen(), nullptr);
    ASSERT_NE(w->editor(), nullptr);
    s.prompt.yes = true;
    AckingClient client;
    ASSERT_TRUE(waitFor([&] { return !client.of(9).empty(); }));

    // parameters: the device configuration with the new value (the screen
    // edits a copy of the live record)
    w->editParams() = w->params();
    const int ngMax = w->params().ng_max_num + 1;
    w->editParams().ng_max_num = ngMax;
    EXPECT_EQ(w->paramScreen()->runSave(), paramsave::Outcome::Saved);
    ASSERT_TRUE(waitFor([&] { return client.of(2).size() == 1; }));
    const QByteArray config = client.of(2)[0];
    EXPECT_TRUE(config.startsWith("{\n\t\"device_id\":")) << config.toStdString();
    EXPECT_TRUE(config.contains(QByteArray("\"ng_max_num\":\t") + QByteArray::number(ngMax)));

    // regions of camera 1: one message per detection of the mode, after the commit
    RegionEditor& editor = *w->editor();
    DetectionRois& d0 = editor.edited(0).detections[0];
    if (d0.count == 0)
        d0.count = 1;
    d0.rois[0].sensitivity = d0.rois[0].sensitivity == 41 ? 42 : 41;
    const int sensitivity = d0.rois[0].sensitivity;
    EXPECT_TRUE(editor.SlotSaveData());
    ASSERT_TRUE(
        waitFor([&] { return client.of(8).size() >= std::size_t(editor.detectionCount()); }));
    const QByteArray roi = client.of(8)[0];
    EXPECT_TRUE(roi.contains("\"camera_id\":\t\"1\"")) << roi.toStdString();
    EXPECT_TRUE(roi.contains("\"detect\":\t1"));
    EXPECT_TRUE(roi.contains(QByteArray("\"sensibility\":\t") + QByteArray::number(sensitivity)));

    // a template added and deleted: its picture (6), then the change (11) twice
    TemplateLibrary* lib = w->cycle()->inspection(0)->libs[0].get();
    ASSERT_NE(lib, nullptr);
    const int slot = lib->chooseSlotForNewTemplate();
    ASSERT_TRUE(lib->storeTemplate(slot, lib->image(0).clone()));
    ASSERT_TRUE(lib->deleteSlot(slot));
    ASSERT_TRUE(waitFor([&] { return client.of(11).size() == 2; }));
    const QString file = QStringLiteral("template%1.bmp").arg(slot);
    ASSERT_EQ(client.of(6).size(), 1u);
    EXPECT_TRUE(client.of(6)[0].endsWith(("/cammer11/" + file).toUtf8()));
    EXPECT_TRUE(QFileInfo(QString::fromUtf8(client.of(6)[0])).isAbsolute());
    for (const QByteArray& change : client.of(11))
        EXPECT_TRUE(change.contains(("&cameraId=1&detectId=1&template=" + file + "&").toUtf8()))
            << change.toStdString();

    // saves the database refuses: nothing more goes out
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "netwinlock");
        db.setDatabaseName(s.dir.filePath(QStringLiteral("PARAM.db")));
        ASSERT_TRUE(db.open());
        for (const char* table : {"sysparam", "cammer0"})
            ASSERT_TRUE(QSqlQuery(db).exec(
                QStringLiteral("create trigger refuse_%1 before update on %1 begin select "
                               "raise(abort, 'no'); end")
                    .arg(QLatin1String(table))));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("netwinlock"));
    w->editParams() = w->params();
    w->editParams().ng_max_num = ngMax + 1;
    EXPECT_EQ(w->paramScreen()->runSave(), paramsave::Outcome::SaveFailed);
    const std::size_t regionsSent = client.of(8).size();
    d0.rois[0].sensitivity = sensitivity == 41 ? 42 : 41;
    EXPECT_FALSE(editor.SlotSaveData());
    waitFor([] { return false; }, 600);
    EXPECT_EQ(client.of(2).size(), 1u);
    EXPECT_EQ(client.of(8).size(), regionsSent);
    w.reset();
}

// A network save whose change bits ask for it starts the client again; a save
// that changes nothing of the network does not.
TEST(PlantLinkWindow, ChangedLinkValuesRestartTheClient) {
    if (!netIsolated())
        GTEST_SKIP() << "no network/IPC namespace of its own here (needs root)";
    if (QStandardPaths::findExecutable(QStringLiteral("python3")).isEmpty())
        GTEST_SKIP() << "python3 is not installed";
    Start s(QStringLiteral("1 2 3 0 0 6 1 10000"));
    // a client that only counts its starts
    const QString starts = s.dir.filePath(QStringLiteral("cnt_net/starts"));
    {
        QFile script(s.dir.filePath(QStringLiteral("cnt_net/runNetClient.py")));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(
            "import os\n"
            "with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "
            "'starts'), 'a') as f:\n"
            "    f.write('x')\n");
    }
    auto count = [&] {
        QFile f(starts);
        return f.open(QIODevice::ReadOnly) ? int(f.readAll().size()) : 0;
    };
    auto w = std::make_unique<DeRaWizard>(s.platform, s.dir.path(), &s.prompt);
    ASSERT_TRUE(w->started());
    ASSERT_TRUE(waitFor([&] { return count() == 1; }));  // started with the window
    s.prompt.yes = true;

    w->editParams() = w->params();
    w->editParams().ng_max_num += 1;  // no network value
    EXPECT_EQ(w->paramScreen()->runSave(), paramsave::Outcome::Saved);
    waitFor([] { return false; }, 500);
    EXPECT_EQ(count(), 1);

    w->editParams() = w->params();
    w->editParams().cnt_use_name = "eth9";  // the card of the link: bit 8
    EXPECT_EQ(w->paramScreen()->runSave(), paramsave::Outcome::Saved);
    EXPECT_TRUE(waitFor([&] { return count() == 2; })) << count();
    w.reset();
}
