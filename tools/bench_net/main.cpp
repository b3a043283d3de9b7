// bench_net: the cost of handing one 1600 x 1200 camera frame to the network
// client through shared memory, against a plain memcpy of the I420 frame (the
// floor) measured in the same run:
//  - gui: what the screen's thread pays per frame (copy of the view's frame and
//    the hand-over to the copying thread);
//  - copy gray / copy bgra: conversion to I420, semaphore and copy into the
//    segment (the copying thread's work);
//  - stamp + copy: the same with the time stamp painted in (camera video).
// The segments use keys of a private path and, as root, a private IPC namespace.
// Then the messages: building the result of 8 cameras x 50 regions (GUI
// thread), and an operation record from the builder to its bytes at a peer that
// acknowledges every frame (p50/p99 over 1000 records, on a free local port).

#include "cnt_net.h"
#include "databases.h"
#include "netmessages.h"
#include "platform.h"
#include "sharedvideo.h"
#include "systemparams.h"

#include <benchmark/benchmark.h>
#include <sched.h>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr int kW = 1600, kH = 1200;
net::SharedVideo* gVideo = nullptr;

void BM_MemcpyFloor(benchmark::State& state) {
    const std::size_t n = std::size_t(net::SharedVideo::frameSize(kW, kH));
    std::vector<unsigned char> src(n, 7), dst(n);
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), n);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(qint64(state.iterations()) * qint64(n));
}

void BM_GuiSideHandOver(benchmark::State& state) {
    const cv::Mat frame(kH, kW, CV_8UC1, cv::Scalar(90));
    std::vector<cv::Mat> kept;  // what the copying thread would hold
    for (auto _ : state) {
        cv::Mat copy = frame.clone();
        benchmark::DoNotOptimize(copy.data);
        kept.push_back(std::move(copy));
        if (kept.size() > 2)
            kept.erase(kept.begin());
    }
}

void BM_CopyFrame(benchmark::State& state) {
    const int channels = int(state.range(0));
    const cv::Mat frame(kH, kW, CV_8UC(channels), cv::Scalar::all(90));
    for (auto _ : state)
        if (!gVideo->copyFrame(0, frame, 1000))
            state.SkipWithError("copy skipped");
}

void BM_StampAndCopy(benchmark::State& state) {
    cv::Mat frame(kH, kW, CV_8UC4, cv::Scalar::all(90));
    const QString stamp = QStringLiteral("2026-12-13 04:00:00 ");
    for (auto _ : state) {
        net::paintStamp(frame, stamp);
        if (!gVideo->copyFrame(0, frame, 1000))
            state.SkipWithError("copy skipped");
    }
}

// Prints every run and keeps its CPU time per iteration (the median when
// repetitions are aggregated) for the ratios against the floor.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration || r.aggregate_name == "median")
                times[r.run_name.str()] = r.GetAdjustedCPUTime();
    }
    std::map<std::string, double> times;
};

}  // namespace

// The result message of one cycle with 8 cameras of 50 judged regions each,
// body and frame, as the GUI thread builds it after the outputs are committed.
void BM_ResultMessage8x50(benchmark::State& state) {
    net::ResultFacts f;
    f.deviceId = QStringLiteral("panel-01");
    f.utc = 1797000000000;
    f.state = net::runStateText(1);
    f.method = net::triggerMethodText(0);
    f.productName = QStringLiteral("盖子");
    f.operatorName = QStringLiteral("Li");
    f.cameraCount = 8;
    f.ng = true;
    std::vector<net::RegionEntry> entries;
    for (int c = 0; c < 8; ++c)
        for (int r = 0; r < 50; ++r)
            entries.push_back({c, 0, r, 1, 40 + r, 10, 90, r == 7});
    for (auto _ : state) {
        const QByteArray bytes = net::frame(18, net::resultBody(f, entries));
        benchmark::DoNotOptimize(bytes.constData());
    }
}

BENCHMARK(BM_MemcpyFloor)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GuiSideHandOver)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CopyFrame)->Arg(1)->Arg(4)->ArgName("channels")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StampAndCopy)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ResultMessage8x50)->Unit(benchmark::kMicrosecond);

quint16 freeLocalPort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// An operation record from sendOperationRecord() to its last byte at a peer
// that acknowledges every frame; both ends on this thread's event loop.
void recordToAckingPeer(int count) {
    QTemporaryDir dir;
    QString error;
    if (!db::runScript(QStringLiteral(MM_SOURCE_DIR "/data/param.sql"), dir.path() + "/PARAM.db",
                       &error)) {
        std::printf("no PARAM.db: %s\n", qPrintable(error));
        return;
    }
    {
        QSqlDatabase d = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("b"));
        d.setDatabaseName(dir.path() + "/PARAM.db");
        d.open();
        QSqlQuery(d).exec(
            QStringLiteral("update sysparam set value='1 2 0 0 0 6 1 10000' where name='CntNet'"));
        d.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("b"));
    QDir().mkpath(dir.path() + "/cnt_net");

    SystemClock clock;
    SystemParams params;
    params.cnt_net = {1, 2, 0, 0, 0, 6, 1, 10000};
    CNT_Net::Options o;
    o.dir = dir.path();
    o.clock = &clock;
    o.port = freeLocalPort();
    o.deviceId = QStringLiteral("bench");
    o.startClient = [] {};
    CNT_Net net(o);
    net.setParams(&params);
    if (!net.isListening()) {
        std::printf("the service does not listen on port %u\n", unsigned(o.port));
        return;
    }

    QTcpSocket peer;
    QByteArray in;
    int frames = 0;
    QObject::connect(&peer, &QTcpSocket::readyRead, [&] {
        in += peer.readAll();
        while (net::takeFrame(in)) {  // acknowledged one by one
            ++frames;
            peer.write("POST /back/ HTTP/1.1\r\nContent-Length: 0\r\n\r\n");
        }
    });
    peer.connectToHost(QHostAddress::LocalHost, o.port);
    auto spin = [](const std::function<bool()>& done) {
        QElapsedTimer t;
        t.start();
        while (!done() && t.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        return done();
    };
    if (!spin([&] { return net.isConnected(); })) {
        std::printf("the peer did not connect\n");
        return;
    }
    spin([&] { return net.queuedFrames() == 0; });  // whatever the service sends first
    std::vector<double> ms;
    QElapsedTimer t;
    for (int i = 0; i < count; ++i) {
        const int before = frames;
        t.start();
        net.sendOperationRecord(QStringLiteral("记录 %1").arg(i), 1797000000000 + i);
        if (!spin([&] { return frames > before; })) {
            std::printf("record %d never arrived\n", i);
            return;
        }
        ms.push_back(double(t.nsecsElapsed()) / 1e6);
        spin([&] { return net.queuedFrames() == 0; });
    }
    std::sort(ms.begin(), ms.end());
    std::printf(
        "\nOperation record, builder to bytes at an acknowledging peer (%d records):\n"
        "  p50 %.3f ms   p99 %.3f ms   max %.3f ms\n",
        count, ms[ms.size() / 2], ms[ms.size() * 99 / 100], ms.back());
}

int main(int argc, char** argv) {
    const bool ownIpc = ::unshare(CLONE_NEWIPC) == 0;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QTemporaryDir keys;
    net::SharedVideo video(QFile::encodeName(keys.path()));
    if (!video.createSlot(0, kW, kH, 20)) {
        std::fprintf(stderr, "no shared memory here\n");
        return 1;
    }
    gVideo = &video;
    std::printf("IPC namespace of its own: %s\n", ownIpc ? "yes" : "no (private key path)");
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto floor = reporter.times.find("BM_MemcpyFloor");
    if (floor != reporter.times.end() && floor->second > 0) {
        std::printf("\nCPU time per 1600 x 1200 frame against the memcpy floor (%.1f us):\n",
                    floor->second);
        for (const auto& [name, t] : reporter.times)
            if (name != floor->first)
                std::printf("  %-32s %8.1f us  %5.2f x\n", name.c_str(), t, t / floor->second);
    }
    recordToAckingPeer(1000);
    benchmark::Shutdown();
    return 0;
}
