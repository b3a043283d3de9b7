#include "cnt_net.h"
#include "databases.h"
#include "netisolation.h"
#include "netmessages.h"
#include "platform.h"
#include "sharedvideo.h"
#include "systemparams.h"

#include <gtest/gtest.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <opencv2/imgproc.hpp>

namespace {

#define NEED_ISOLATION()                                                                \
    if (!netIsolated())                                                                 \
    GTEST_SKIP() << "no network/IPC namespace of its own here (needs root); the fixed " \
                    "port and keys are not touched"

// A working directory with PARAM.db and the link switch as given.
bool makeWorkDir(const QString& dir, int link, const QByteArray& config = {}) {
    QString error;
    if (!db::runScript(QStringLiteral(MM_SOURCE_DIR "/data/param.sql"), dir + "/PARAM.db", &error))
        return false;
    {
        QSqlDatabase d = QSqlDatabase::addDatabase("QSQLITE", "nettestsetup");
        d.setDatabaseName(dir + "/PARAM.db");
        if (!d.open())
            return false;
        QSqlQuery(d).exec(
            QStringLiteral("update sysparam set value='%1 2 0 0 0 6 1 10000' where name='CntNet'")
                .arg(link));
        d.close();
    }
    QSqlDatabase::removeDatabase("nettestsetup");
    QDir().mkpath(dir + "/cnt_net");
    if (!config.isEmpty()) {
        QFile f(dir + "/cnt_net/whichsend.config");
        if (!f.open(QIODevice::WriteOnly))
            return false;
        f.write(config);
    }
    return true;
}

bool waitFor(const std::function<bool()>& cond, int ms = 5000) {
    QDeadlineTimer deadline(ms);
    while (!cond()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

// Frames read by the test's client: "<type>:<len>:..!<body>".
struct FrameReader {
    QByteArray buf;
    std::vector<std::pair<int, QByteArray>> frames;
    void feed(const QByteArray& b) {
        buf += b;
        while (std::optional<net::Frame> f = net::takeFrame(buf))
            frames.emplace_back(f->type, f->body);
    }
    int count(int type) const {
        return int(std::count_if(frames.begin(), frames.end(),
                                 [type](const auto& f) { return f.first == type; }));
    }
};

struct Rig {
    QTemporaryDir dir;
    FakeClock clock{QDateTime(QDate(2026, 3, 1), QTime(8, 0))};
    SystemParams params;
    int clientStarts = 0;
    std::unique_ptr<CNT_Net> net;

    explicit Rig(int link, const QByteArray& config = {}, bool realClient = false) {
        EXPECT_TRUE(makeWorkDir(dir.path(), link, config));
        params.cnt_net = {link, 2, 0, 0, 0, 6, 1, 10000};
        params.cnt_use_name = "eth0";
        params.cnt_operator = "Li";
        CNT_Net::Options o;
        o.dir = dir.path();
        o.clock = &clock;
        o.deviceId = "dev";
        if (!realClient)
            o.startClient = [this] { ++clientStarts; };
        net = std::make_unique<CNT_Net>(o);
        net->setParams(&params);
    }
};

// The reference client script with its config in the rig's working directory.
bool placeReferenceClient(const Rig& rig, const QByteArray& conf) {
    const QString cnt = rig.dir.path() + "/cnt_net/";
    QFile f(cnt + "client.conf");
    return QFile::copy(MM_CLIENT_SCRIPT, cnt + "runNetClient.py") && f.open(QIODevice::WriteOnly) &&
           f.write(conf) == conf.size();
}

}  // namespace

TEST(NetService, SwitchedOffOpensNothing) {
    NEED_ISOLATION();
    Rig rig(0);
    QFile::copy(MM_CLIENT_SCRIPT, rig.dir.path() + "/cnt_net/runNetClient.py");
    EXPECT_FALSE(rig.net->enabled());
    EXPECT_FALSE(rig.net->isListening());
    rig.net->startClient();
    EXPECT_EQ(rig.clientStarts, 0);
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, 8890);
    EXPECT_FALSE(s.waitForConnected(500));
}

TEST(NetService, ClientRestartOnlyWhenTheScriptExists) {
    NEED_ISOLATION();
    Rig rig(1);
    rig.net->startClient();
    EXPECT_EQ(rig.clientStarts, 0);
    QFile::copy(MM_CLIENT_SCRIPT, rig.dir.path() + "/cnt_net/runNetClient.py");
    rig.net->startClient();
    EXPECT_EQ(rig.clientStarts, 1);
}

TEST(NetService, FramesAcknowledgementsHeartbeatRepliesAndGarbage) {
    NEED_ISOLATION();
    Rig rig(1, R"({"18": false})");
    ASSERT_TRUE(rig.net->isListening());
    QSignalSpy names(rig.net.get(), &CNT_Net::productNamesReceived);
    rig.net->sendSummary();  // not connected: nothing is queued
    EXPECT_EQ(rig.net->queuedFrames(), 0);

    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, 8890);
    ASSERT_TRUE(client.waitForConnected(2000));
    ASSERT_TRUE(waitFor([&] { return rig.net->isConnected(); }));
    FrameReader r;
    QObject::connect(&client, &QTcpSocket::readyRead, [&] { r.feed(client.readAll()); });

    rig.net->sendResult(true);  // switched off in whichsend.config
    rig.net->sendStartStop(false);
    rig.net->sendSummary();
    rig.net->sendOperationRecord(QString::fromUtf8("报警 Alarm"), 5);
    ASSERT_TRUE(waitFor([&] { return r.frames.size() >= 1; }));
    EXPECT_EQ(r.frames[0].first, 10);  // one at a time until acknowledged
    QThread::msleep(100);
    QCoreApplication::processEvents();
    EXPECT_EQ(r.frames.size(), 1u);
    for (int i = 0; i < 3; ++i) {
        const std::size_t had = r.frames.size();
        client.write("POST /back/ HTTP/1.1\r\nContent-Length: 0\r\n\r\n");
        ASSERT_TRUE(waitFor([&] { return r.frames.size() > had || rig.net->queuedFrames() == 0; }));
    }
    ASSERT_TRUE(waitFor([&] { return rig.net->queuedFrames() == 0 && r.frames.size() == 3; }));
    EXPECT_EQ(r.count(18), 0);
    EXPECT_EQ(r.frames[1].first, 7);
    EXPECT_EQ(r.frames[2].first, 1);
    EXPECT_TRUE(r.frames[2].second.endsWith(QString::fromUtf8("description=报警 Alarm").toUtf8()));
    EXPECT_TRUE(QFile::exists(rig.dir.path() + "/cnt_net/data/ManualStop"));
    EXPECT_TRUE(QFile::exists(rig.dir.path() + "/cnt_net/data/Statistics"));

    // garbage, a huge length, a partial message, an unknown reply: logged, no crash
    client.write(QByteArray(3000, '\xff'));
    client.write("POST /x/ HTTP/1.1\r\nContent-Length: 4294967296\r\n\r\n");
    client.write("HTTP/1.1 200 OK\r\nSessionId:99\r\nContent-Length: 2\r\n\r\n{}");
    client.write("HTTP/1.1 200 OK\r\nSessionId:14\r\nContent-Length: 33\r\n\r\n{\"result\":[");
    client.flush();
    QThread::msleep(50);
    QCoreApplication::processEvents();
    EXPECT_EQ(names.count(), 0);
    client.write("{\"product_name\":\"A\"}]}");
    ASSERT_TRUE(waitFor([&] { return names.count() == 1; }));
    EXPECT_EQ(names.at(0).at(0).toByteArray(),
              QByteArray("{\"result\":[{\"product_name\":\"A\"}]}"));
    EXPECT_TRUE(rig.net->isConnected());

    // a client that asks for its restart
    client.write("GET /reline/ HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(waitFor([&] { return !rig.net->isConnected(); }));
    client.write("GET /heart/ HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(waitFor([&] { return rig.net->isConnected(); }));
    client.disconnectFromHost();
    ASSERT_TRUE(waitFor([&] { return !rig.net->isConnected(); }));
}

TEST(NetService, NewerConnectionReplacesTheOlderAndGetsMemoryInfoAgain) {
    NEED_ISOLATION();
    Rig rig(1);
    rig.net->createSlot(0, 64, 48);
    rig.net->startSendTimer({}, [](int) { return cv::Mat(); });
    QTcpSocket a, b;
    FrameReader ra, rb;
    QObject::connect(&a, &QTcpSocket::readyRead, [&] { ra.feed(a.readAll()); });
    QObject::connect(&b, &QTcpSocket::readyRead, [&] { rb.feed(b.readAll()); });
    a.connectToHost(QHostAddress::LocalHost, 8890);
    ASSERT_TRUE(waitFor([&] { return ra.count(9) == 1; }));
    b.connectToHost(QHostAddress::LocalHost, 8890);
    ASSERT_TRUE(waitFor([&] { return rb.count(9) == 1; }));
    EXPECT_TRUE(waitFor([&] { return a.state() == QAbstractSocket::UnconnectedState; }));
    EXPECT_TRUE(rig.net->isConnected());
}

TEST(SharedVideo, TwoCamerasSegmentsKeysAndMemoryInfo) {
    NEED_ISOLATION();
    net::SharedVideo v;
    ASSERT_TRUE(v.createSlot(0, 1280, 1024, 5));
    ASSERT_TRUE(v.createSlot(1, 1280, 1024, 5));
    const auto info = v.memoryInfo();
    ASSERT_EQ(info.size(), 2u);
    EXPECT_EQ(info[0].size, 1966080);
    EXPECT_EQ(info[1].fps, 5);
    EXPECT_EQ(::shmget(::ftok("/tmp", 1000), 0, 0), info[0].shmid);
    EXPECT_EQ(::shmget(::ftok("/tmp", 1001), 0, 0), info[1].shmid);
    EXPECT_EQ(::semget(::ftok("/tmp", 2001), 0, 0), info[1].semid);
    EXPECT_EQ(::semctl(info[0].semid, 0, GETVAL), 1);

    // a BGRA frame arrives as OpenCV's I420: gray 200 gives Y 188 (video range), U and V 128
    cv::Mat bgra(1024, 1280, CV_8UC4, cv::Scalar(200, 200, 200, 255));
    ASSERT_TRUE(v.copyFrame(1, bgra, 100));
    auto* seg = static_cast<uchar*>(::shmat(info[1].shmid, nullptr, SHM_RDONLY));
    ASSERT_NE(seg, reinterpret_cast<uchar*>(-1));
    EXPECT_NEAR(seg[0], 188, 1);
    EXPECT_NEAR(seg[1280 * 1024 - 1], 188, 1);
    EXPECT_NEAR(seg[1280 * 1024], 128, 1);
    EXPECT_NEAR(seg[1966080 - 1], 128, 1);
    ::shmdt(seg);
    EXPECT_EQ(::semctl(info[1].semid, 0, GETVAL), 1);

    // a reader holding the semaphore: the copy gives up instead of hanging
    sembuf take{0, -1, 0};
    ASSERT_EQ(::semop(info[0].semid, &take, 1), 0);
    EXPECT_FALSE(v.copyFrame(0, bgra, 50));
    // raising after a disconnect leaves a free semaphore at 1 (never 2)
    sembuf give{0, 1, 0};
    ::semop(info[0].semid, &give, 1);
    v.raiseAll();
    EXPECT_EQ(::semctl(info[0].semid, 0, GETVAL), 1);
    // wrong sizes and odd types are skipped
    EXPECT_FALSE(v.copyFrame(0, cv::Mat(10, 10, CV_8UC4), 50));
    EXPECT_FALSE(v.copyFrame(0, cv::Mat(1024, 1280, CV_16UC1), 50));
    EXPECT_FALSE(v.copyFrame(5, bgra, 50));
    // odd sizes have no whole chroma planes: refused, not converted
    ASSERT_TRUE(v.createSlot(2, 33, 17, 5));
    EXPECT_FALSE(v.copyFrame(2, cv::Mat(17, 33, CV_8UC4, cv::Scalar::all(1)), 50));
}

TEST(SharedVideo, SegmentsAreRemovedWithTheService) {
    NEED_ISOLATION();
    int shmid = -1, semid = -1;
    {
        net::SharedVideo v;
        v.createSlot(3, 64, 48, 20);
        shmid = v.memoryInfo()[0].shmid;
        semid = v.memoryInfo()[0].semid;
        net::FrameHandOff h(v);
        h.post(3, cv::Mat(48, 64, CV_8UC1, cv::Scalar(9)), QStringLiteral("2026-01-01 00:00:00 "));
        h.drain();
        EXPECT_EQ(h.copied(), 1);
    }
    shmid_ds ds{};
    EXPECT_EQ(::shmctl(shmid, IPC_STAT, &ds), -1);
    EXPECT_EQ(::semctl(semid, 0, GETVAL), -1);
}

// A client that stopped while holding a slot's semaphore: the screen's side
// only hands the frame over and goes on (the copy thread does the waiting),
// newer frames replace the one waiting, and the newest is copied once the
// semaphore is free again.
TEST(SharedVideo, AHeldSemaphoreNeverHoldsUpTheHandOver) {
    NEED_ISOLATION();
    net::SharedVideo v;
    ASSERT_TRUE(v.createSlot(0, 64, 48, 20));
    const int semid = v.memoryInfo()[0].semid;
    sembuf take{0, -1, 0};
    ASSERT_EQ(::semop(semid, &take, 1), 0);

    net::FrameHandOff h(v, 60000);  // a copy would wait a minute for the semaphore
    for (int value : {10, 20, 30})
        h.post(0, cv::Mat(48, 64, CV_8UC1, cv::Scalar(value)));
    // back at once with nothing copied and nothing given up: the waiting is on
    // the copy thread
    EXPECT_EQ(h.copied(), 0);
    EXPECT_EQ(h.skipped(), 0);

    sembuf give{0, 1, 0};
    ASSERT_EQ(::semop(semid, &give, 1), 0);
    h.drain();
    EXPECT_FALSE(h.busy(0));
    EXPECT_LE(h.copied(), 2);  // the first, perhaps, and then only the newest
    auto* seg = static_cast<uchar*>(::shmat(v.memoryInfo()[0].shmid, nullptr, SHM_RDONLY));
    ASSERT_NE(seg, reinterpret_cast<uchar*>(-1));
    const uchar newest = seg[0];
    for (int i = 0; i < 64 * 48; ++i)
        ASSERT_EQ(seg[i], newest) << i;
    ::shmdt(seg);
    EXPECT_EQ(newest, 30);  // gray goes in as the Y plane unchanged
}

// The reference client reads each frame under the semaphore: with frames of
// two constant levels handed over in turn, no frame it reads holds both (the
// time stamp band adds its own values to either).
TEST(NetClient, TheClientNeverReadsATornFrame) {
    NEED_ISOLATION();
    if (QStandardPaths::findExecutable("python3").isEmpty())
        GTEST_SKIP() << "python3 is not installed";
    Rig rig(1, {}, true);
    const QString cnt = rig.dir.path() + "/cnt_net/";
    ASSERT_TRUE(placeReferenceClient(rig, "[video]\nsnapshot_seconds = 0\n"));
    rig.net->createSlot(0, 640, 480);
    int calls = 0;
    rig.net->startSendTimer(
        {}, [&](int) { return cv::Mat(480, 640, CV_8UC1, cv::Scalar(++calls % 2 ? 30 : 220)); });
    rig.net->startClient();
    ASSERT_TRUE(waitFor([&] { return rig.net->isConnected(); }, 15000)) << "client did not connect";

    QList<QByteArray> frames;
    ASSERT_TRUE(waitFor(
        [&] {
            QFile f(cnt + "cnt_log_client/received.jsonl");
            frames.clear();
            if (f.open(QIODevice::ReadOnly))
                for (const QByteArray& line : f.readAll().split('\n'))
                    if (line.contains("\"event\": \"frame\""))
                        frames << line;
            return frames.size() >= 30;
        },
        20000))
        << frames.size() << " frames read";
    // the levels as they arrive: gray, with the stamp painted, goes over in video range
    auto yOf = [](int gray) {
        cv::Mat bgra, i420;
        cv::cvtColor(cv::Mat(2, 2, CV_8UC1, cv::Scalar(gray)), bgra, cv::COLOR_GRAY2BGRA);
        cv::cvtColor(bgra, i420, cv::COLOR_BGRA2YUV_I420);
        return int(i420.at<uchar>(0, 0));
    };
    const int low = yOf(30), high = yOf(220);
    int lows = 0, highs = 0;
    for (const QByteArray& line : frames) {
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        ASSERT_TRUE(o.contains("min_y")) << line.toStdString();
        const bool hasLow = o["min_y"].toInt() <= low + 1;
        const bool hasHigh = o["max_y"].toInt() >= high - 1;
        EXPECT_FALSE(hasLow && hasHigh) << "torn: " << line.toStdString();
        lows += hasLow;
        highs += hasHigh;
    }
    // both levels were read, so the frames did change under the reader
    EXPECT_GT(lows, 0);
    EXPECT_GT(highs, 0);
}

// The reference client against the service: it connects, acknowledges every
// frame, answers a request, reads the video under the semaphore and logs JSON lines.
TEST(NetClient, ReferenceClientTalksToTheService) {
    NEED_ISOLATION();
    if (QStandardPaths::findExecutable("python3").isEmpty())
        GTEST_SKIP() << "python3 is not installed";
    Rig rig(1, {}, true);
    const QString cnt = rig.dir.path() + "/cnt_net/";
    ASSERT_TRUE(placeReferenceClient(
        rig, "[replies]\nproduct_names = Lid, Cup\n[video]\nsnapshot_seconds = 0\n"));
    rig.net->createSlot(0, 320, 240);
    cv::Mat gray(240, 320, CV_8UC1, cv::Scalar(90));
    rig.net->startSendTimer({}, [&](int) { return gray.clone(); });
    QSignalSpy names(rig.net.get(), &CNT_Net::productNamesReceived);
    rig.net->startClient();
    ASSERT_TRUE(waitFor([&] { return rig.net->isConnected(); }, 15000)) << "client did not connect";
    rig.net->sendStartStop(false);
    rig.net->sendSummary();
    rig.net->requestProductNames();
    ASSERT_TRUE(waitFor([&] { return names.count() == 1; }, 10000));
    EXPECT_TRUE(names.at(0).at(0).toByteArray().contains("\"Cup\""));
    ASSERT_TRUE(waitFor([&] { return rig.net->queuedFrames() == 0; }, 10000));
    // the client logged every message and at least one video frame
    QByteArray log;
    ASSERT_TRUE(waitFor(
        [&] {
            QFile f(cnt + "cnt_log_client/received.jsonl");
            log = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
            return log.contains("\"event\": \"frame\"");
        },
        10000))
        << log.toStdString();
    for (const char* t : {"\"type\": 9", "\"type\": 10", "\"type\": 7", "\"type\": 14"})
        EXPECT_TRUE(log.contains(t)) << t;
    EXPECT_TRUE(log.contains("\"mean_y\":")) << log.toStdString();
    EXPECT_TRUE(QFile::exists(cnt + "cnt_video/slot0.pgm"));

    // a restart ends the running client and starts a new one, which connects again
    rig.net->startClient();
    ASSERT_TRUE(waitFor(
        [&] {
            QFile f(cnt + "cnt_log_client/received.jsonl");
            log = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
            return log.count("\"event\": \"start\"") == 2 && log.count("\"type\": 9") == 2;
        },
        15000))
        << log.toStdString();
    EXPECT_TRUE(rig.net->isConnected());
}

TEST(NetService, SilentClientIsRestartedAfterTheHeartbeatPeriod) {
    NEED_ISOLATION();
    Rig rig(1);
    QFile::copy(MM_CLIENT_SCRIPT, rig.dir.path() + "/cnt_net/runNetClient.py");
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, 8890);
    ASSERT_TRUE(waitFor([&] { return rig.net->isConnected(); }));
    // a heartbeat within the period keeps it
    rig.clock.advanceMs(40000);
    client.write("GET /heart/ HTTP/1.1\r\n\r\n");
    client.flush();
    QThread::msleep(50);
    QCoreApplication::processEvents();
    rig.clock.advanceMs(20000);
    rig.net->TimerHeart();
    EXPECT_TRUE(rig.net->isConnected());
    EXPECT_EQ(rig.clientStarts, 0);
    // then a whole period of silence
    rig.clock.advanceMs(60000);
    rig.net->TimerHeart();
    EXPECT_FALSE(rig.net->isConnected());
    EXPECT_EQ(rig.clientStarts, 1);
    // and once more only after another silent period
    rig.clock.advanceMs(30000);
    rig.net->TimerHeart();
    EXPECT_EQ(rig.clientStarts, 1);
    // a client asking for its restart gets it at once
    client.write("GET /reline/ HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(waitFor([&] { return rig.clientStarts == 2; }));
}

// An NG result with NG video and SMS alarm on, then the release, to a client
// that acknowledges every frame it reads.
TEST(NetService, NgResultBringsVideoMarkSmsAlarmAndResultAndTheReleaseClosesIt) {
    NEED_ISOLATION();
    Rig rig(1);
    rig.params.cnt_net[3] = 1;  // NG video
    rig.params.cnt_net[4] = 1;  // SMS alarm
    rig.params.cnt_msg_tech_name = "Zhang";
    rig.params.cnt_msg_tech_num = "138";
    QTcpSocket client;
    FrameReader r;
    QObject::connect(&client, &QTcpSocket::readyRead, [&] {
        const std::size_t had = r.frames.size();
        r.feed(client.readAll());
        for (std::size_t i = had; i < r.frames.size(); ++i)
            client.write("POST /back/ HTTP/1.1\r\nContent-Length: 0\r\n\r\n");
    });
    client.connectToHost(QHostAddress::LocalHost, 8890);
    ASSERT_TRUE(waitFor([&] { return rig.net->isConnected(); }));
    rig.net->addRegionEntry({0, 1, 0, 0, 80, 0, 50, true});
    rig.net->addRegionEntry({0, 1, 1, 0, 10, 0, 50, false});
    rig.net->addRegionEntry({1, 1, 3, 0, 90, 0, 50, true});
    rig.net->sendResult(true);
    rig.net->clearRegionEntries();
    rig.net->sendAlarmRelease(4000);
    ASSERT_TRUE(waitFor([&] { return rig.net->queuedFrames() == 0 && r.frames.size() >= 5; }));
    std::vector<int> types;
    for (const auto& f : r.frames)
        types.push_back(f.first);
    EXPECT_EQ(types, (std::vector<int>{15, 16, 18, 15, 20}));
    EXPECT_EQ(r.frames[0].second, QByteArray("device_id=dev&camera_id=1&product=&isng=1"));
    EXPECT_EQ(r.frames[1].second,
              QByteArray("device_id=dev&check_id=2&product_count=2&worker_name=Zhang&mobile=138"));
    EXPECT_EQ(r.frames[3].second, QByteArray("device_id=dev&camera_id=1&product=&isng=0"));
    EXPECT_EQ(rig.net->figures().regionNg[1][1][3], 1);
    EXPECT_EQ(rig.net->figures().alarmTotalMs, 4000);
}

namespace {

// An interpreter that can import paho (the client's MQTT library), by path.
QString pythonWithPaho() {
    QStringList candidates;
    const QString onPath = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (!onPath.isEmpty())
        candidates << onPath;
    candidates << QStringLiteral("/usr/bin/python3");
    for (const QString& py : candidates) {
        if (!QFileInfo(py).isExecutable())
            continue;
        QProcess p;
        p.setStandardOutputFile(QProcess::nullDevice());
        p.setStandardErrorFile(QProcess::nullDevice());
        p.start(py, {QStringLiteral("-c"), QStringLiteral("import paho.mqtt.client")});
        if (p.waitForFinished(20000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0)
            return py;
    }
    return {};
}

// Runs program until the object goes; its output is collected.
struct Child {
    QProcess p;
    QByteArray out;
    Child(const QString& program, const QStringList& args) {
        p.setProcessChannelMode(QProcess::MergedChannels);
        QObject::connect(&p, &QProcess::readyRead, [this] { out += p.readAll(); });
        p.start(program, args);
    }
    ~Child() {
        p.kill();
        p.waitForFinished(3000);
    }
};

}  // namespace

// The monitor's service, the real client process and a real broker on
// 127.0.0.1 (in this test's own network namespace): a subscriber sees the
// results, alarms, start/stop and summaries the cycle would produce.
TEST(NetClient, MessagesReachASubscriberThroughTheBroker) {
    NEED_ISOLATION();
    const QStringList sbin{QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin")};
    const QString broker = QStandardPaths::findExecutable(QStringLiteral("mosquitto"), sbin);
    const QString sub = QStandardPaths::findExecutable(QStringLiteral("mosquitto_sub"), sbin);
    const QString pub = QStandardPaths::findExecutable(QStringLiteral("mosquitto_pub"), sbin);
    if (broker.isEmpty() || sub.isEmpty() || pub.isEmpty())
        GTEST_SKIP() << "mosquitto and mosquitto-clients are not installed";
    const QString python = pythonWithPaho();
    if (python.isEmpty())
        GTEST_SKIP() << "no python3 with python3-paho-mqtt";

    Rig rig(1, {}, true);
    // the client is started as "python3": the one with paho comes first on the path
    const QString bin = rig.dir.path() + "/bin";
    QDir().mkpath(bin);
    ASSERT_TRUE(QFile::link(python, bin + "/python3"));
    const QByteArray oldPath = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(bin) + ':' + oldPath);
    struct RestorePath {
        QByteArray path;
        ~RestorePath() { qputenv("PATH", path); }
    } restore{oldPath};

    const QString conf = rig.dir.path() + "/mosquitto.conf";
    {
        QFile f(conf);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("listener 1883 127.0.0.1\nallow_anonymous true\npersistence false\n");
    }
    Child mosquitto(broker, {QStringLiteral("-c"), conf});
    ASSERT_TRUE(waitFor([&] {
        QTcpSocket s;
        s.connectToHost(QHostAddress::LocalHost, 1883);
        return s.waitForConnected(200);
    })) << mosquitto.out.toStdString();

    // one line per message: topic and payload in hex
    Child subscriber(
        sub, {"-h", "127.0.0.1", "-p", "1883", "-q", "1", "-t", "mouldmonitor/#", "-F", "%t %x"});
    auto received = [&](const QString& topic) {
        std::vector<QByteArray> out;
        for (const QByteArray& line : subscriber.out.split('\n')) {
            const QList<QByteArray> parts = line.split(' ');
            if (parts.size() == 2 && parts[0] == topic.toUtf8())
                out.push_back(QByteArray::fromHex(parts[1]));
        }
        return out;
    };
    // the subscription stands once a probe comes back
    ASSERT_TRUE(waitFor(
        [&] {
            QProcess::execute(
                pub, {"-h", "127.0.0.1", "-p", "1883", "-t", "mouldmonitor/probe", "-m", "p"});
            return !received(QStringLiteral("mouldmonitor/probe")).empty();
        },
        10000))
        << subscriber.out.toStdString();

    ASSERT_TRUE(placeReferenceClient(rig,
                                     "[mqtt]\nhost = 127.0.0.1\nport = 1883\ntopic = mouldmonitor\n"
                                     "[video]\nsnapshot_seconds = 0\n"));
    rig.net->startClient();
    ASSERT_TRUE(waitFor([&] { return rig.net->isConnected(); }, 15000)) << "client did not connect";

    rig.net->addRegionEntry({0, 0, 0, 0, 80, 0, 50, true});
    rig.net->sendResult(true);
    rig.net->clearRegionEntries();
    rig.net->sendAlarmRelease(3000);
    rig.net->sendStartStop(false);
    rig.net->sendSummary();
    for (const char* kind : {"result", "alarm", "startstop", "summary"}) {
        const QString topic = QStringLiteral("mouldmonitor/dev/") + QLatin1String(kind);
        EXPECT_TRUE(waitFor([&] { return !received(topic).empty(); }, 15000))
            << kind << "\n"
            << subscriber.out.toStdString();
    }
    const auto results = received(QStringLiteral("mouldmonitor/dev/result"));
    ASSERT_EQ(results.size(), 1u);
    EXPECT_TRUE(results[0].contains("\"result\":\t1")) << results[0].toStdString();
    EXPECT_TRUE(results[0].contains("\"device_id\":\t\"dev\""));
    const auto alarms = received(QStringLiteral("mouldmonitor/dev/alarm"));
    ASSERT_EQ(alarms.size(), 1u);
    EXPECT_TRUE(alarms[0].contains("\"bind_utc\"")) << alarms[0].toStdString();
    const auto stops = received(QStringLiteral("mouldmonitor/dev/startstop"));
    ASSERT_FALSE(stops.empty());
    EXPECT_TRUE(stops[0].contains("\"state\":\t1")) << stops[0].toStdString();
}
