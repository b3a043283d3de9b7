// bench_cycle: eight simulated cameras of 1600 x 1200 pixels with 20 regions
// each, taught on the mould scene, run through the inspection cycle on fake
// timers. Measures, over a number of machine cycles, the time from a delay
// expiring (the first camera starts judging) to the outputs being committed,
// and the GUI-thread time of one idle cycle tick with and without new frames.
//
//   bench_cycle [--cycles N]   (default 200)

#include "cycletimers.h"
#include "detectorcamera.h"
#include "globals.h"
#include "inspect/detect/detectorset.h"
#include "inspect/templatelibrary.h"
#include "inspect/vision_globals.h"
#include "inspectioncycle.h"
#include "mouldscene.h"
#include "platform.h"
#include "systemparams.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace {

using Steady = std::chrono::steady_clock;
const cv::Size kSize(1600, 1200);
constexpr int kCameras = 8;

RoiEntry rectRoi(int function, const cv::Rect& r, int minWH, int sensitivity, int area) {
    RoiEntry e;
    e.function = function;
    e.x1 = r.x;
    e.y1 = r.y;
    e.x2 = r.x + r.width;
    e.y2 = r.y + r.height;
    e.minWH = minWH;
    e.sensitivity = sensitivity;
    e.area = area;
    e.rebuild();
    return e;
}

cv::Rect grow(const cv::Rect& r, int g) {
    return cv::Rect(r.x - g, r.y - g, r.width + 2 * g, r.height + 2 * g);
}

SystemParams benchParams() {
    SystemParams p;
    p.enable_defect_detect = p.enable_spot_detect = p.enable_black_area = 1;
    p.enable_white_area = p.enable_similarity = p.enable_white_number = 1;
    p.direction_recognition = p.dist_measure = 1;
    p.angle = 3;
    p.location_adge = 40;
    p.minimum_size = p.minimum_area = 3;
    p.min_spot = 3;
    p.max_mold_num = 10;
    p.system_mode = kModeStandard;
    p.enable_first_detect = 1;
    p.finished_product_detect = 5;
    p.cavity_detect = 5;
    p.ng_max_num = 100;
    p.ok_record_max_num = 50;
    p.save_ok_record = 1;
    params::deriveModeValues(p);
    return p;
}

// One camera position: detections 0 and 1 with the same 20 regions, taught on
// five frames of the scene; frames are handed over under the frame lock.
struct BenchCamera {
    BenchCamera(const mouldscene::MouldScene& scene, int index, const SystemParams& params,
                ResultImageSlots& imageSlots)
        : index(index) {
        const mouldscene::Layout& L = scene.layout();
        for (int d = 0; d < 2; ++d) {
            auto add = [&](const RoiEntry& e) {
                rois.detections[d].rois[rois.detections[d].count++] = e;
            };
            for (int i = 0; i < 8; ++i)
                add(rectRoi(FuncDefect, grow(L.cavities[i], 8), 3, 18, 3));
            add(rectRoi(FuncDefect, grow(L.plate, 4), 3, 18, 3));
            add(rectRoi(FuncDefect, grow(L.runner, 6), 3, 18, 3));
            for (int i = 0; i < 4; ++i)
                add(rectRoi(FuncSpot, L.parts[i], packLowHigh8(0, 60), 0, 5000));
            add(rectRoi(FuncBlackArea, L.parts[4], 0, 60, 5000));
            add(rectRoi(FuncWhiteArea, L.cavities[5], 0, 230, 200));
            add(rectRoi(FuncSimilarity, L.parts[6], 0, 50, 0));
            add(rectRoi(FuncSimilarity, L.parts[7], 0, 50, 0));
            add(rectRoi(FuncWhiteNumber, grow(L.plate, -4), 3, 150, packLowHigh16(3, 3)));
            add(rectRoi(FuncDistance, L.gapStrip, 0, 35, L.gapWidth + 2));
        }
        for (int d = 0; d < kDetections; ++d) {
            libs[d] = std::make_unique<TemplateLibrary>(dir.path(), index, d, 10, false);
            ignore[d] = cv::Mat::zeros(kSize, CV_8UC1);
        }
        DetectorInputs in;
        in.camera = index;
        in.params = &params;
        in.rois = &rois;
        for (int d = 0; d < kDetections; ++d)
            in.templates[d] = libs[d].get();
        in.ignoreMasks = &ignore;
        in.imageSize = kSize;
        detectors = std::make_unique<DetectorSet>(in);
        mouldscene::Pose still;
        still.noise = 3;
        const cv::Mat ref = scene.render(true, mouldscene::Fault::None, still);
        for (int d = 0; d < 2; ++d) {
            libs[d]->storeTemplate(0, ref);
            detectors->trainPositioning(d);
        }
        cv::RNG rng(index + 1);
        for (int s = 1; s < 5; ++s) {
            mouldscene::Pose p{rng.uniform(-20.0, 20.0),
                               rng.uniform(-20.0, 20.0),
                               rng.uniform(-2.0, 2.0),
                               rng.uniform(0.9, 1.1),
                               3.0,
                               std::uint64_t(s)};
            scene.render(true, mouldscene::Fault::None, p).copyTo(detectors->currentImage());
            detectors->alignImage(0);
            const cv::Mat aligned = detectors->alignedImage().clone();
            for (int d = 0; d < 2; ++d)
                libs[d]->storeTemplate(s, aligned);
        }
        for (int d = 0; d < 2; ++d)
            detectors->trainRegions(d);
        mouldscene::Pose p{13.5, -9.25, 1.3, 1.05, 3.0, std::uint64_t(77 + index)};
        frame = scene.render(true, mouldscene::Fault::None, p);

        DetectorCamera::Parts parts;
        parts.index = index;
        parts.detectors = detectors.get();
        parts.rois = &rois;
        for (int d = 0; d < kDetections; ++d)
            parts.templates[d] = libs[d].get();
        parts.imageSlots = &imageSlots;
        parts.frames = [this](cv::Mat& out) {
            QMutexLocker lock(&gFrameLock[std::size_t(this->index)]);
            if (!gFrameReady[std::size_t(this->index)])
                return false;
            frame.copyTo(out);
            gFrameReady[std::size_t(this->index)] = 0;
            return true;
        };
        camera = std::make_unique<DetectorCamera>(std::move(parts));
    }
    void publish() {
        QMutexLocker lock(&gFrameLock[std::size_t(index)]);
        gFrameReady[std::size_t(index)] = 1;
    }

    int index;
    QTemporaryDir dir;
    CameraRoiSet rois;
    std::array<std::unique_ptr<TemplateLibrary>, kDetections> libs;
    std::array<cv::Mat, kDetections> ignore;
    std::unique_ptr<DetectorSet> detectors;
    cv::Mat frame;
    std::unique_ptr<DetectorCamera> camera;
};

// Wraps the first camera to note when judging starts.
class StampingCamera final : public CycleCamera {
public:
    StampingCamera(CycleCamera& inner, Steady::time_point& stamp) : m_in(inner), m_stamp(stamp) {}
    bool takeFrame() override { return m_in.takeFrame(); }
    int brightness() const override { return m_in.brightness(); }
    void judge(int d) override {
        m_stamp = Steady::now();
        m_in.judge(d);
    }
    bool detectionOk() const override { return m_in.detectionOk(); }
    void setDetectionOk(bool ok) override { m_in.setDetectionOk(ok); }
    int regionCount(int d) const override { return m_in.regionCount(d); }
    bool regionOk(int d, int k) const override { return m_in.regionOk(d, k); }
    int regionValue(int d, int k) const override { return m_in.regionValue(d, k); }
    int regionOutput(int d, int k) const override { return m_in.regionOutput(d, k); }
    void resetResults() override { m_in.resetResults(); }
    void SaveFailImage(int d, int ok) override { m_in.SaveFailImage(d, ok); }
    void handOffImage(int d, bool ok) override { m_in.handOffImage(d, ok); }

private:
    CycleCamera& m_in;
    Steady::time_point& m_stamp;
};

// Outputs that note the time of every commit; inputs set by the bench.
class BenchIo final : public CycleIo {
public:
    bool inputEdge(int i) override { return std::exchange(edge[i], false); }
    bool inputState(int i) const override { return level[i]; }
    void setOutput(int k, bool active) override { out[k] = active; }
    void resetOutputs() override { out.fill(false); }
    void commitOutputs() override { commits.push_back(Steady::now()); }
    bool linkLost() const override { return false; }
    void clearSafetyDoorOpened() override {}

    std::array<bool, 8> edge{}, level{};
    std::array<bool, 9> out{};
    std::vector<Steady::time_point> commits;
};

double ms(Steady::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

void report(const char* what, std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const double median = v[v.size() / 2];
    std::printf("%-48s n=%-5zu median %10.1f us   max %10.1f us\n", what, v.size(), median * 1000.0,
                v.back() * 1000.0);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int cycles = 200;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--cycles") == 0)
            cycles = std::max(1, std::atoi(argv[i + 1]));
    loadTextTable();
    language = 1;
    SetViewGeometry(kSize.width, kSize.height, kSize.width, kSize.height);

    mouldscene::SceneOptions o;
    o.size = kSize;
    o.cavities = 8;
    o.seed = 11;
    const mouldscene::MouldScene scene(o);
    SystemParams params = benchParams();
    ResultImageSlots imageSlots;
    std::fprintf(stderr, "teaching %d cameras...\n", kCameras);
    std::vector<std::unique_ptr<BenchCamera>> cams;
    for (int c = 0; c < kCameras; ++c)
        cams.push_back(std::make_unique<BenchCamera>(scene, c, params, imageSlots));

    FakeClock clock(QDateTime(QDate(2026, 1, 5), QTime(8, 0), Qt::UTC));
    FakeTimerSource timers(clock);
    BenchIo io;
    CycleHost host;
    Steady::time_point judgeStart;
    StampingCamera first(*cams[0]->camera, judgeStart);
    InspectionCycle cycle(&params, io, host, timers, clock);
    std::vector<CycleCamera*> raw{&first};
    for (int c = 1; c < kCameras; ++c)
        raw.push_back(cams[c]->camera.get());
    cycle.setCameras(raw);
    cycle.start();
    cycle.StartDetect();

    // delay expiry -> outputs committed, per judged detection
    auto measure = [&](const char* what) {
        std::vector<double> latency;
        const int total0 = cycle.counters().total[0];
        for (int k = 0; k < cycles; ++k) {
            for (auto& c : cams)
                c->publish();
            io.level[0] = io.edge[0] = true;
            for (int d = 0; d < 2; ++d) {
                const std::size_t before = latency.size();
                // advance until detection d was judged
                for (int step = 0; step < 5000 && latency.size() == before; ++step) {
                    const Steady::time_point mark = judgeStart;
                    io.commits.clear();
                    timers.advance(1);
                    if (judgeStart == mark)
                        continue;
                    // every camera commits after its judgement; the verdict commits next
                    std::vector<Steady::time_point> after;
                    for (const Steady::time_point& t : io.commits)
                        if (t >= judgeStart)
                            after.push_back(t);
                    if (!after.empty())
                        latency.push_back(ms(
                            after[std::min<std::size_t>(kCameras, after.size() - 1)] - judgeStart));
                }
                io.level[0] = false;
            }
            timers.advance(2100);  // the verdict display ends
        }
        if (cycle.counters().total[0] - total0 != cycles || cycle.counters().ng[0] != 0)
            std::fprintf(stderr, "unexpected counters: %d cycles, %d NG\n",
                         cycle.counters().total[0] - total0, cycle.counters().ng[0]);
        report(what, latency);
    };
    measure("delay expired -> outputs committed, in turn");
    const int threads = std::max(2, int(std::thread::hardware_concurrency()));
    cycle.setJudgeAll(parallelJudge(threads));
    char label[96];
    std::snprintf(label, sizeof label, "delay expired -> outputs committed, %d threads", threads);
    measure(label);

    // idle ticks
    std::vector<double> idle, withFrames;
    for (int k = 0; k < 2000; ++k) {
        const auto t0 = Steady::now();
        cycle.Run();
        idle.push_back(ms(Steady::now() - t0));
    }
    for (int k = 0; k < 500; ++k) {
        for (auto& c : cams)
            c->publish();
        const auto t0 = Steady::now();
        cycle.Run();
        withFrames.push_back(ms(Steady::now() - t0));
    }
    report("idle Run tick, no new frame", idle);
    report("idle Run tick, a new frame from all 8 cameras", withFrames);
    return 0;
}
