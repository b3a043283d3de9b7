// bench_net: the cost of handing one 1600 x 1200 camera frame to the network
// client through shared memory, against a plain memcpy of the I420 frame (the
// floor) measured in the same run:
//  - gui: what the screen's thread pays per frame (copy of the view's frame and
//    the hand-over to the copying thread);
//  - copy gray / copy bgra: conversion to I420, semaphore and copy into the
//    segment (the copying thread's work);
//  - stamp + copy: the same with the time stamp painted in (camera video).
// The segments use keys of a private path and, as root, a private IPC namespace.

#include "sharedvideo.h"

#include <benchmark/benchmark.h>
#include <sched.h>
#include <QGuiApplication>
#include <QTemporaryDir>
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

BENCHMARK(BM_MemcpyFloor)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GuiSideHandOver)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CopyFrame)->Arg(1)->Arg(4)->ArgName("channels")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StampAndCopy)->Unit(benchmark::kMicrosecond);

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
    benchmark::Shutdown();
    return 0;
}
