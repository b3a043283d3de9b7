// The main window with the plant link switched on, in a working directory laid
// out for the machine simulation: it listens, announces the cameras' video
// slots to a connecting client, fills them, and sends its operation records.
#include "cnt_net.h"
#include "derawizard.h"
#include "inspect/vision_globals.h"
#include "netisolation.h"
#include "operatorprompt.h"
#include "platform.h"

#include <gtest/gtest.h>
#include <sys/shm.h>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

namespace {

class SilentPrompt final : public OperatorPrompt {
public:
    void warn(const QString&) override {}
    bool ask(const QString&) override { return false; }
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

    QTcpSocket client;
    QByteArray in;
    QObject::connect(&client, &QTcpSocket::readyRead, [&] { in += client.readAll(); });
    client.connectToHost(QHostAddress::LocalHost, 8890);
    ASSERT_TRUE(waitFor([&] { return in.contains("]\n}"); })) << in.toStdString();
    ASSERT_TRUE(in.startsWith("9:"));
    EXPECT_EQ(in.count("\"cameraid\""), 2);
    EXPECT_TRUE(in.contains(QStringLiteral("\"width\":\t%1").arg(gImageW).toUtf8()));
    const int at = in.indexOf("\"shmid\":\t") + 9;
    const int shmid = in.mid(at, in.indexOf(',', at) - at).toInt();

    client.write("POST /back/ HTTP/1.1\r\nContent-Length: 0\r\n\r\n");
    w->InsertRecord(QStringLiteral("net test"));
    ASSERT_TRUE(waitFor([&] { return in.contains("description=net test"); })) << in.toStdString();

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
