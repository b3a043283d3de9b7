// bench_camera: cost of publishing and taking one 1600 x 1200 frame through
// the frame lock (gray and RGBA), and frames per second of the FFmpeg
// capture pipeline on a 960 x 540 source with the eq/gamma/unsharp filters.
#include "cameradrivers.h"
#include "camerasystem.h"
#include "ffmpegcapture.h"
#include "platform.h"
#include "simcamerasdk.h"
#include "systemparams.h"
#include "videofile.h"

#include <benchmark/benchmark.h>
#include <QCoreApplication>
#include <QTemporaryDir>
#include <cstring>
#include <opencv2/core.hpp>

extern "C" {
#include <libavutil/log.h>
}

namespace {

// One opened simulated camera of 1600 x 1200 working size.
struct Bench {
    explicit Bench(bool colour)
        : sdk({[] {
              SimCameraConfig s;
              s.serial = "SN-BENCH-0001";
              s.sensorW = 2048;
              s.sensorH = 1536;
              return s;
          }()}),
          clock(QDateTime::currentDateTime()),
          system(backends(), host, clock) {
        // The colour flag has to be set before `setParams` and `probeCameras`, because the opened
        // device's frame size (gray or RGBA) depends on it.
        live.enable_color_camera = colour;
        system.setParams(&live, nullptr);
        system.probeCameras();
        device = std::make_unique<CameraDevice>(system, 0);
        system.openCamera(*device);
    }
    ~Bench() { device.reset(); }
    CameraBackends backends() {
        CameraBackends b;
        b.families.push_back(std::make_unique<GalaxyFamily>(sdk));
        return b;
    }
    SimCameraSdk sdk;
    FakeClock clock;
    CameraHost host;
    SystemParams live;
    CameraSystem system;
    std::unique_ptr<CameraDevice> device;
};

void publishAndTake(benchmark::State& state, bool colour) {
    Bench b(colour);
    // Every byte is set to 99, so the content stays the same across iterations and only the cost
    // of copying is measured.
    std::vector<std::uint8_t> frame(b.device->frameBytes(), 99);
    cv::Mat out;
    for (auto _ : state) {
        b.device->publish(frame.data());
        benchmark::DoNotOptimize(b.device->takeFrame(out));
    }
    // Counts two copies per iteration, the publish and the take, which matches the memcpy baseline
    // below.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 2 *
                            static_cast<std::int64_t>(frame.size()));
    state.counters["frame_bytes"] = static_cast<double>(frame.size());
}

void BM_FrameLock_Gray1600x1200(benchmark::State& s) {
    publishAndTake(s, false);
}
void BM_FrameLock_Rgba1600x1200(benchmark::State& s) {
    publishAndTake(s, true);
}
BENCHMARK(BM_FrameLock_Gray1600x1200);
BENCHMARK(BM_FrameLock_Rgba1600x1200);

// The floor of the two: the same two copies (into the hand-over buffer and
// out of it) as bare memcpy, without lock or flag.
void BM_TwoCopiesBaseline(benchmark::State& state) {
    // The argument is the number of bytes per pixel: 1 gives 1,920,000 bytes and 4 gives 7,680,000
    // bytes.
    const std::size_t bytes = std::size_t(1600) * 1200 * std::size_t(state.range(0));
    std::vector<std::uint8_t> frame(bytes, 99), buffer(bytes), out(bytes);
    for (auto _ : state) {
        std::memcpy(buffer.data(), frame.data(), bytes);
        // Forces the first copy to be visible in memory, so it cannot be merged with or dropped
        // before the second.
        benchmark::ClobberMemory();
        std::memcpy(out.data(), buffer.data(), bytes);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 2 *
                            static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_TwoCopiesBaseline)->Arg(1)->Arg(4)->ArgName("bytes_per_pixel");

// A camera-like 960 x 540 YUYV source, played in a loop.
void BM_FfmpegPipeline960x540(benchmark::State& state) {
    QTemporaryDir dir;
    const QString path = dir.filePath("source.nut");
    writeVideo(path.toStdString(), AV_CODEC_ID_RAWVIDEO, 960, 540, AV_PIX_FMT_YUYV422, 60,
               [](int n, AVFrame* f) {
                   // x walks bytes, not pixels. Even bytes are luma, computed as x/2 + y + 4n and
                   // wrapped to 8 bits (for n=1, x=4, y=10 the value is 16). Odd bytes are chroma,
                   // held at 128.
                   for (int y = 0; y < f->height; ++y)
                       for (int x = 0; x < f->width * 2; ++x)
                           f->data[0][y * f->linesize[0] + x] =
                               static_cast<std::uint8_t>(x % 2 ? 128 : (x / 2 + y + n * 4));
               });
    const bool colour = state.range(0) != 0;
    FfmpegCapture cap;
    if (!cap.open(path, {}, {})) {
        state.SkipWithError("cannot open the generated source");
        return;
    }
    // Looping keeps `step` producing pictures after the 60 frames of the source run out.
    cap.setLoop(true);
    cap.rebuildFilterGraph(FilterTexts::fromParams(140, 40, 20).description());
    std::vector<std::uint8_t> out(960 * 540 * (colour ? 4 : 1));
    std::int64_t pictures = 0;
    for (auto _ : state)
        pictures += cap.step(out.data(), 960, 540, colour) == FfmpegCapture::Step::Picture;
    state.counters["fps"] =
        benchmark::Counter(static_cast<double>(pictures), benchmark::Counter::kIsRate);
}
// Argument 0 gives gray output and 1 gives RGBA. The rate is computed from wall-clock time.
BENCHMARK(BM_FfmpegPipeline960x540)->Arg(0)->Arg(1)->ArgName("colour")->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Limits FFmpeg's logging to errors so that it does not mix with the benchmark output.
    av_log_set_level(AV_LOG_ERROR);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
