// bench_cycle: eight simulated cameras of 1600 x 1200 pixels with 20 regions
// each, taught on the mould scene, run through the inspection cycle on fake
// timers. Measures, over a number of machine cycles, the time from a delay
// expiring (the first camera starts judging) to the outputs being committed,
// and the GUI-thread time of one idle cycle tick with and without new frames.
// Before that, where one camera's judgement goes on one core: repeated on one
// camera by part and by region function, and every camera judged in turn as
// the cycle judges them (the caches then hold another camera's pictures).
// Then the same cameras run through a cycle on real Qt timers and a real event
// loop: the accuracy of the detection delays (from the Run tick that takes the
// input edge to the first judge call of each detection, against the nominal
// delay, next to a bare precise QTimer of the same length in the same loop),
// and the GUI thread's share of one core while the cycle ticks idle, next to an
// empty event loop with one re-armed 3 ms timer.
//
// The verdict is measured twice: on an otherwise idle process, and with the
// panel's own other work running beside it (eight capture threads delivering a
// frame each every 33 ms, the image saver writing the kept pictures and frames).
// Each time a floor is measured in the same conditions and reported beside it:
// per camera, warping the frame plus absdiff, threshold and count over the same
// 20 regions, the cameras spread over the same number of threads.
// Retraining every camera after a confirm is measured as the GUI thread did it
// (the stall) and on the training worker: the longest cycle tick while the
// models are built, and the time until all are swapped in.
//
//   bench_cycle [--cycles N] [--delay-runs N] [--idle-ms MS] [--retrain-runs N]
//               [--capture-nice N]
//   (defaults 200, 20, 3000, 3 and 0; --delay-runs 0 leaves out the real-timer part,
//   --retrain-runs 0 the retraining; --capture-nice runs the capture threads at that nice
//   value, to see what lowering them would give the verdict)

#include "cycletimers.h"
#include "detectorcamera.h"
#include "globals.h"
#include "inspect/detect/detectorset.h"
#include "inspect/detect/trainingworker.h"
#include "inspect/detect/workerpool.h"
#include "inspect/templatelibrary.h"
#include "inspect/vision_globals.h"
#include "inspectioncycle.h"
#include "mouldscene.h"
#include "platform.h"
#include "resultimages.h"
#include "systemparams.h"
#include "threadpriority.h"

#include <sys/resource.h>
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <opencv2/imgproc.hpp>
#include <thread>
#include <utility>
#include <vector>

namespace {

using Steady = std::chrono::steady_clock;
double ms(Steady::duration d);
long long threadCpuNs();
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
        frame.copyTo(buffer);
        parts.frames = [this](cv::Mat& out) {
            QMutexLocker lock(&gFrameLock[std::size_t(this->index)]);
            if (!gFrameReady[std::size_t(this->index)])
                return false;
            buffer.copyTo(out);
            gFrameReady[std::size_t(this->index)] = 0;
            return true;
        };
        camera = std::make_unique<DetectorCamera>(std::move(parts));
        // what the monitor's view does with a judged camera: take its aligned frame
        camera->onRepaint = [this] {
            const auto t0 = Steady::now();
            (void)detectors->alignedImage();
            repaintMs += ms(Steady::now() - t0);
        };
    }
    void publish() {
        QMutexLocker lock(&gFrameLock[std::size_t(index)]);
        gFrameReady[std::size_t(index)] = 1;
    }
    // What a capture thread does with each new frame: condition it into its own
    // buffer, then copy it into the camera's frame buffer under the frame lock.
    void deliver(cv::Mat& staging) {
        frame.copyTo(staging);
        QMutexLocker lock(&gFrameLock[std::size_t(index)]);
        staging.copyTo(buffer);
        gFrameReady[std::size_t(index)] = 1;
    }

    int index;
    QTemporaryDir dir;
    CameraRoiSet rois;
    std::array<std::unique_ptr<TemplateLibrary>, kDetections> libs;
    std::array<cv::Mat, kDetections> ignore;
    std::unique_ptr<DetectorSet> detectors;
    cv::Mat frame;
    cv::Mat buffer;  // the camera's frame buffer (gFrameLock)
    std::unique_ptr<DetectorCamera> camera;
    double repaintMs = 0;  // GUI-thread time in the view's repaint, summed
};

// The panel's other work while it judges: one capture thread per camera
// delivering a frame every 33 ms, and the image saver writing what the cycle
// kept (JPEG pictures and PNG frames) on its 100 ms passes.
class PanelLoad {
public:
    // captureNice: the capture threads' nice value (0 as the camera layer runs them today)
    PanelLoad(std::vector<std::unique_ptr<BenchCamera>>& cams, ResultImageSlots& imageSlots,
              int captureNice)
        : m_saver(m_dir.path(), imageSlots, settings(), m_clock, 100100), m_saverThread(m_saver) {
        for (int c = 0; c < kCameras; ++c)  // the working directory's folders, as laid out
            for (int d = 0; d < kDetectionCount; ++d)
                for (ResultKind k : {kNgImage, kOkImage})
                    QDir().mkpath(resultFolder(m_dir.path(), c, d, k));
        for (auto& c : cams) {
            BenchCamera* cam = c.get();
            m_threads.emplace_back([this, cam, captureNice] {
                if (captureNice != 0)
                    (void)setThreadNice(captureNice);
                cv::Mat staging;
                auto next = Steady::now();
                while (!m_stop) {
                    cam->deliver(staging);
                    ++m_frames;
                    next += std::chrono::milliseconds(33);
                    std::this_thread::sleep_until(next);
                }
            });
        }
        m_saverThread.start();
    }
    ~PanelLoad() {
        m_stop = true;
        for (std::thread& t : m_threads)
            t.join();
    }
    long frames() const { return m_frames; }
    long stored() const { return QDir(m_dir.path()).isEmpty() ? 0 : countFiles(m_dir.path()); }

private:
    static SaverSettings settings() {
        SaverSettings s;
        s.cameraCount = &kCameraCount;
        s.detections = &kDetectionCount;
        s.ngLimit = &kLimit;
        s.okLimit = &kLimit;
        return s;
    }
    static long countFiles(const QString& dir) {
        long n = 0;
        for (const QFileInfo& f :
             QDir(dir).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot))
            n += f.isDir() ? countFiles(f.absoluteFilePath()) : 1;
        return n;
    }
    static constexpr int kCameraCount = kCameras, kDetectionCount = 2, kLimit = 20;

    QTemporaryDir m_dir;
    SystemClock m_clock;
    ResultImageSaver m_saver;
    SaveFialImageThread m_saverThread;
    std::atomic<bool> m_stop{false};
    std::atomic<long> m_frames{0};
    std::vector<std::thread> m_threads;
};

// The floor of one detection over all cameras: per camera, warp the frame
// (the turn and shift alignment finds), then absdiff, threshold and count over
// each region against the reference, on a pool of the given threads.
class Floor {
public:
    Floor(std::vector<std::unique_ptr<BenchCamera>>& cams, int threads) : m_pool(threads) {
        for (auto& c : cams) {
            Cam f;
            f.frame = c->frame;
            f.reference = c->libs[0]->image(0);
            const DetectionRois& det = c->rois.detections[0];
            for (int k = 0; k < det.count; ++k)
                f.regions.push_back(det.rois[k].imageRect &
                                    cv::Rect(0, 0, kSize.width, kSize.height));
            m_cams.push_back(std::move(f));
        }
        m_transform = cv::getRotationMatrix2D(cv::Point2f(800, 600), -1.3, 1.0);
        m_transform.at<double>(0, 2) -= 13.5;
        m_transform.at<double>(1, 2) += 9.25;
    }
    // CPU time of the last once(), all threads
    double cpuMs() const { return double(m_cpuNs.load()) / 1e6; }
    double once() {
        const auto t0 = Steady::now();
        m_cpuNs = 0;
        m_pool.run(int(m_cams.size()), [this](int i) {
            const long long c0 = threadCpuNs();
            Cam& f = m_cams[std::size_t(i)];
            cv::warpAffine(f.frame, f.aligned, m_transform, f.frame.size(), cv::INTER_LINEAR,
                           cv::BORDER_CONSTANT, cv::Scalar());
            long n = 0;
            for (const cv::Rect& r : f.regions) {
                cv::absdiff(f.aligned(r), f.reference(r), f.diff);
                cv::threshold(f.diff, f.diff, 20, 255, cv::THRESH_BINARY);
                n += cv::countNonZero(f.diff);
            }
            f.count = n;
            m_cpuNs += threadCpuNs() - c0;
        });
        return ms(Steady::now() - t0);
    }

private:
    struct Cam {
        cv::Mat frame, reference, aligned, diff;
        std::vector<cv::Rect> regions;
        long count = 0;
    };
    WorkerPool m_pool;
    std::vector<Cam> m_cams;
    cv::Mat m_transform;
    std::atomic<long long> m_cpuNs{0};
};

// Wraps a camera to note when judging starts and ends (onJudge(d, false) runs
// before the judgement, onJudge(d, true) after it).
class StampingCamera final : public CycleCamera {
public:
    StampingCamera(CycleCamera& inner, std::function<void(int, bool)> onJudge)
        : m_in(inner), m_onJudge(std::move(onJudge)) {}
    bool takeFrame() override { return m_in.takeFrame(); }
    int brightness() const override { return m_in.brightness(); }
    void judge(int d) override {
        m_onJudge(d, false);
        m_in.judge(d);
        m_onJudge(d, true);
    }
    std::function<void()> finishLater() override { return m_in.finishLater(); }
    void repaint() override { m_in.repaint(); }
    bool detectionOk() const override { return m_in.detectionOk(); }
    void setDetectionOk(bool ok) override { m_in.setDetectionOk(ok); }
    int regionCount(int d) const override { return m_in.regionCount(d); }
    bool regionOk(int d, int k) const override { return m_in.regionOk(d, k); }
    int regionValue(int d, int k) const override { return m_in.regionValue(d, k); }
    int regionOutput(int d, int k) const override { return m_in.regionOutput(d, k); }
    void resetResults() override { m_in.resetResults(); }
    void SaveFailImage(int d, int ok) override { m_in.SaveFailImage(d, ok); }
    void handOffImage(int d, bool ok) override { m_in.handOffImage(d, ok); }
    void installModels() override { m_in.installModels(); }
    bool modelsPending(int d) const override { return m_in.modelsPending(d); }

private:
    CycleCamera& m_in;
    std::function<void(int, bool)> m_onJudge;
};

// The first judge call and the end of the last one of every detection over all
// cameras since clear().
class JudgeLog {
public:
    void note(int d, bool finished) {
        const Steady::time_point t = Steady::now();
        std::lock_guard<std::mutex> lock(m_lock);
        if (d < 0 || d >= kDetections)
            return;
        if (finished)
            m_last[std::size_t(d)] = t;
        else if (m_first[std::size_t(d)] == Steady::time_point{})
            m_first[std::size_t(d)] = t;
    }
    Steady::time_point first(int d) {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_first[std::size_t(d)];
    }
    Steady::time_point last(int d) {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_last[std::size_t(d)];
    }
    void clear() {
        std::lock_guard<std::mutex> lock(m_lock);
        m_first.fill(Steady::time_point{});
        m_last.fill(Steady::time_point{});
    }

private:
    std::mutex m_lock;
    std::array<Steady::time_point, kDetections> m_first{}, m_last{};
};

// Outputs that note the time of every commit; inputs set by the bench.
class BenchIo final : public CycleIo {
public:
    bool inputEdge(int i) override {
        if (i == 0)
            ++polls;  // once per Run tick
        const bool e = std::exchange(edge[i], false);
        if (e)
            edgeSeen[i] = Steady::now();
        return e;
    }
    bool inputState(int i) const override { return level[i]; }
    void setOutput(int k, bool active) override { out[k] = active; }
    void resetOutputs() override { out.fill(false); }
    void commitOutputs() override { commits.push_back(Steady::now()); }
    bool linkLost() const override { return false; }
    void clearSafetyDoorOpened() override {}

    std::array<bool, kInputs> edge{}, level{};
    std::array<bool, 9> out{};
    std::vector<Steady::time_point> commits;
    std::array<Steady::time_point, 8> edgeSeen{};  // when the cycle last took an edge
    long polls = 0;
};

double ms(Steady::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

long long threadCpuNs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

struct Spread {
    double median = 0, p99 = 0, max = 0;
};

Spread report(const char* what, std::vector<double> v) {
    std::sort(v.begin(), v.end());
    Spread r;
    r.median = v[v.size() / 2];
    r.p99 = v[std::min(v.size() - 1, v.size() * 99 / 100)];
    r.max = v.back();
    std::printf("%-48s n=%-5zu median %10.1f us   p99 %10.1f us   max %10.1f us\n", what, v.size(),
                r.median * 1000.0, r.p99 * 1000.0, r.max * 1000.0);
    std::fflush(stdout);
    return r;
}

void reportRatio(const char* what, const Spread& a, const Spread& floor) {
    std::printf("%-48s median %.2fx   p99 %.2fx  the floor\n", what,
                floor.median > 0 ? a.median / floor.median : 0.0,
                floor.p99 > 0 ? a.p99 / floor.p99 : 0.0);
}

// Runs the calling thread's event loop for ms milliseconds.
void runFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

// Runs the calling thread's event loop until cond() holds or limitMs passed; some
// timer must be running (the cycle's tick) so that waiting for events ends.
bool spinUntil(const std::function<bool()>& cond, int limitMs) {
    const Steady::time_point end = Steady::now() + std::chrono::milliseconds(limitMs);
    while (!cond()) {
        if (Steady::now() >= end)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// Signed errors in ms against a nominal delay: median, largest magnitude, range.
struct DelayStats {
    std::size_t n = 0;
    double median = 0, maxAbs = 0, lo = 0, hi = 0;
};

DelayStats delayStats(std::vector<double> err) {
    DelayStats s;
    if (err.empty())
        return s;
    std::sort(err.begin(), err.end());
    s.n = err.size();
    s.median = err[err.size() / 2];
    s.lo = err.front();
    s.hi = err.back();
    s.maxAbs = std::max(std::fabs(s.lo), std::fabs(s.hi));
    return s;
}

// CPU time of the calling thread.
struct ThreadCpu {
    Steady::time_point wall;
    double cpuMs = 0, userMs = 0, sysMs = 0;
    long voluntarySwitches = 0;
    static ThreadCpu now() {
        ThreadCpu t;
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        t.cpuMs = double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
        rusage ru{};
        getrusage(RUSAGE_THREAD, &ru);
        t.userMs = double(ru.ru_utime.tv_sec) * 1e3 + double(ru.ru_utime.tv_usec) / 1e3;
        t.sysMs = double(ru.ru_stime.tv_sec) * 1e3 + double(ru.ru_stime.tv_usec) / 1e3;
        t.voluntarySwitches = ru.ru_nvcsw;
        t.wall = Steady::now();
        return t;
    }
};

// The GUI thread over a stretch of event loop with `ticks` timer callbacks.
struct LoopLoad {
    double wallMs = 0, cpuMs = 0, userMs = 0, sysMs = 0;
    long ticks = 0, wakeups = 0;
    double share() const { return wallMs > 0 ? cpuMs / wallMs : 0; }
    double usPerTick() const { return ticks > 0 ? cpuMs * 1000.0 / double(ticks) : 0; }
};

LoopLoad loopLoad(int ms, const std::function<long()>& tickCount) {
    const long ticks0 = tickCount();
    const ThreadCpu a = ThreadCpu::now();
    runFor(ms);
    const ThreadCpu b = ThreadCpu::now();
    LoopLoad l;
    l.wallMs = ::ms(b.wall - a.wall);
    l.cpuMs = b.cpuMs - a.cpuMs;
    l.userMs = b.userMs - a.userMs;
    l.sysMs = b.sysMs - a.sysMs;
    l.wakeups = b.voluntarySwitches - a.voluntarySwitches;
    l.ticks = tickCount() - ticks0;
    return l;
}

void reportLoad(const char* what, const LoopLoad& l) {
    std::printf(
        "%-48s %6.0f ms wall  %7.1f ms CPU (user %.0f, sys %.0f)  %5.2f %% of a core  "
        "%ld ticks (%.0f/s)  %6.1f us/tick  %ld sleeps\n",
        what, l.wallMs, l.cpuMs, l.userMs, l.sysMs, 100.0 * l.share(), l.ticks,
        l.wallMs > 0 ? double(l.ticks) * 1000.0 / l.wallMs : 0.0, l.usPerTick(), l.wakeups);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int cycles = 200, delayRuns = 20, idleMs = 3000, retrainRuns = 3, captureNice = 0;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--cycles") == 0)
            cycles = std::max(1, std::atoi(argv[i + 1]));
        else if (std::strcmp(argv[i], "--delay-runs") == 0)
            delayRuns = std::max(0, std::atoi(argv[i + 1]));
        else if (std::strcmp(argv[i], "--retrain-runs") == 0)
            retrainRuns = std::max(0, std::atoi(argv[i + 1]));
        else if (std::strcmp(argv[i], "--capture-nice") == 0)
            captureNice = std::clamp(std::atoi(argv[i + 1]), 0, 19);
        else if (std::strcmp(argv[i], "--idle-ms") == 0)
            idleMs = std::max(100, std::atoi(argv[i + 1]));
    }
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
    // judgeStart: camera 1 starts judging; judgeCpuNs: the CPU time of every camera's
    // judgement (thread CPU time, whatever thread judges), summed
    std::atomic<Steady::time_point> judgeStart{};
    std::atomic<long long> judgeCpuNs{0};
    std::vector<std::unique_ptr<StampingCamera>> stamped;
    std::vector<CycleCamera*> raw;
    for (int c = 0; c < kCameras; ++c) {
        stamped.push_back(std::make_unique<StampingCamera>(
            *cams[std::size_t(c)]->camera, [&judgeStart, &judgeCpuNs, c](int, bool finished) {
                thread_local long long started = 0;
                if (!finished) {
                    if (c == 0)
                        judgeStart = Steady::now();
                    started = threadCpuNs();
                } else {
                    judgeCpuNs += threadCpuNs() - started;
                }
            }));
        raw.push_back(stamped.back().get());
    }
    InspectionCycle cycle(&params, io, host, timers, clock);
    cycle.setCameras(raw);
    cycle.start();
    cycle.StartDetect();

    // delay expiry -> outputs committed, per judged detection. The views take the judged
    // frames as the monitor's do (the judgement warps only its regions; the rest trails behind
    // on the judging pool or is made by the reader): timed apart, after the verdict.
    std::vector<double> afterVerdict, views, judgeCpu;
    auto measure = [&](const char* what) {
        std::vector<double> latency;
        afterVerdict.clear();
        judgeCpu.clear();
        views.clear();
        auto lookAtFrames = [&] {
            double sum = 0;
            for (auto& c : cams)
                sum += std::exchange(c->repaintMs, 0.0);
            views.push_back(sum);
        };
        const int total0 = cycle.counters().total[0];
        const int ng0 = cycle.counters().ng[0];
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
                    judgeCpuNs = 0;
                    timers.advance(1);
                    const Steady::time_point tickEnd = Steady::now();
                    if (judgeStart.load() == mark)
                        continue;
                    judgeCpu.push_back(double(judgeCpuNs.load()) / 1e6);
                    // every camera commits after its judgement; the verdict commits next
                    std::vector<Steady::time_point> after;
                    const Steady::time_point started = judgeStart;
                    for (const Steady::time_point& t : io.commits)
                        if (t >= started)
                            after.push_back(t);
                    if (!after.empty()) {
                        const Steady::time_point verdict =
                            after[std::min<std::size_t>(kCameras, after.size() - 1)];
                        latency.push_back(ms(verdict - started));
                        afterVerdict.push_back(ms(tickEnd - verdict));
                    }
                }
                lookAtFrames();
                io.level[0] = false;
            }
            timers.advance(2100);  // the verdict display ends
        }
        if (cycle.counters().total[0] - total0 != cycles || cycle.counters().ng[0] != ng0)
            std::fprintf(stderr, "unexpected counters: %d cycles, %d NG\n",
                         cycle.counters().total[0] - total0, cycle.counters().ng[0] - ng0);
        return report(what, latency);
    };
    const int threads = std::max(2, int(std::thread::hardware_concurrency()));
    Floor floor(cams, threads);
    std::vector<double> floorCpu;
    auto measureFloor = [&](const char* what) {
        std::vector<double> v;
        floorCpu.clear();
        for (int k = 0; k < 2 * cycles; ++k) {
            v.push_back(floor.once());
            floorCpu.push_back(floor.cpuMs());
        }
        return report(what, v);
    };
    // the GUI thread's part of the verdict's tick once the outputs are committed
    auto reportAfterVerdict = [&] {
        report("  then the rest of that tick (GUI thread)", afterVerdict);
        report("  of which the views take the frames", views);
    };
    // the work itself, apart from how the machine's cores are shared at the moment
    auto reportCpu = [&](const char* what) {
        const Spread j = report("  judging CPU time, 8 cameras, all threads", judgeCpu);
        const Spread f = report("  floor CPU time, 8 cameras, all threads", floorCpu);
        reportRatio(what, j, f);
    };
    // Where one camera's judgement goes (thread CPU time, this thread alone): the
    // frame copy, the alignment, and the regions by function (the others of the
    // detection switched to Ignore Area for the measurement).
    {
        BenchCamera& c0 = *cams[0];
        DetectorSet& det = *c0.detectors;
        const int reps = std::max(10, cycles / 2);
        auto cpu = [] {
            timespec ts{};
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
            return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
        };
        auto stage = [&](const char* what, const std::function<void()>& f) {
            f();  // buffers settle
            const double t0 = cpu();
            for (int k = 0; k < reps; ++k)
                f();
            std::printf("  one camera, %-36s %8.2f ms CPU\n", what, (cpu() - t0) / reps);
        };
        cv::setNumThreads(1);  // all of it on this thread, so its CPU time is the whole cost
        std::printf("where one camera's judgement of detection 1 goes (one core):\n");
        stage("frame copy into the detector", [&] { c0.frame.copyTo(det.currentImage()); });
        stage("alignment (search + warp of the regions)", [&] { det.alignImage(0); });
        {
            DetectionRois& rois = c0.rois.detections[0];
            const int count = rois.count;
            rois.count = 0;  // nothing to warp
            stage("  of which the search", [&] { det.alignImage(0); });
            rois.count = count;
        }
        stage("rest of the aligned frame (after the verdict)", [&] {
            det.alignImage(0);
            det.completeAlignment();
        });
        {
            const cv::Matx23d m(1, 0, 2.5, 0, 1, -1.5);
            cv::Mat warped;
            stage("  of which the warp alone (floor)", [&] {
                cv::warpAffine(c0.frame, warped, m, c0.frame.size(), cv::INTER_LINEAR,
                               cv::BORDER_CONSTANT, cv::Scalar());
            });
        }
        stage("all 20 regions", [&] { det.runDetection(0); });
        DetectionRois& rois = c0.rois.detections[0];
        const DetectionRois saved = rois;
        const std::pair<int, const char*> functions[] = {
            {FuncDefect, "defect regions (difference model)"},
            {FuncSpot, "spot regions"},
            {FuncBlackArea, "black area"},
            {FuncWhiteArea, "white area"},
            {FuncSimilarity, "similarity regions"},
            {FuncWhiteNumber, "white spot count"},
            {FuncDistance, "distance (caliper)"}};
        for (const auto& [f, name] : functions) {
            for (int k = 0; k < rois.count; ++k)
                rois.rois[k].function = saved.rois[k].function == f ? f : FuncIgnoreArea;
            stage(name, [&] { det.runDetection(0); });
            rois = saved;
        }
        {
            // The judgements as the cycle makes them: every camera in turn, both detections,
            // the rest of each aligned frame warped apart (as the pool does after the verdict),
            // so a judgement starts with another camera's pictures and models in the caches.
            double copy = 0, align = 0, regions = 0;
            for (int k = 0; k < reps; ++k)
                for (int d = 0; d < 2; ++d)
                    for (auto& c : cams) {
                        c->detectors->completeAlignment();
                        const double t0 = cpu();
                        c->frame.copyTo(c->detectors->currentImage());
                        const double t1 = cpu();
                        c->detectors->alignImage(d);
                        const double t2 = cpu();
                        c->detectors->runDetection(d);
                        const double t3 = cpu();
                        copy += t1 - t0;
                        align += t2 - t1;
                        regions += t3 - t2;
                    }
            const double n = reps * 2.0 * kCameras;
            std::printf("every camera in turn, both detections (one core), per judgement:\n");
            const std::pair<const char*, double> parts[] = {
                {"frame copy into the detector", copy},
                {"alignment (search + warp of the regions)", align},
                {"all 20 regions", regions},
                {"whole judgement", copy + align + regions}};
            for (const auto& [what, total] : parts)
                std::printf("  in turn, %-41s %8.2f ms CPU\n", what, total / n);
        }
        cv::setNumThreads(-1);
        std::fflush(stdout);
    }
    measure("delay expired -> outputs committed, in turn");
    reportAfterVerdict();
    cycle.setJudgeAll(parallelJudge(threads));
    char label[96];
    std::snprintf(label, sizeof label, "delay expired -> outputs committed, %d threads", threads);
    const Spread idleVerdict = measure(label);
    reportAfterVerdict();
    const Spread idleFloor = measureFloor("floor: warp + absdiff/threshold/count, idle");
    reportRatio("verdict / floor, idle", idleVerdict, idleFloor);
    reportCpu("judging CPU / floor CPU, idle");
    {
        std::fprintf(stderr, "with 8 capture threads and the image saver...\n");
        PanelLoad load(cams, imageSlots, captureNice);
        std::snprintf(label, sizeof label, "verdict, %d threads, capture + saver running", threads);
        const long frames0 = load.frames();
        const auto t0 = Steady::now();
        const Spread busyVerdict = measure(label);
        const double seconds = ms(Steady::now() - t0) / 1000.0;
        reportAfterVerdict();
        const Spread busyFloor = measureFloor("floor, capture + saver running");
        reportRatio("verdict / floor, capture + saver running", busyVerdict, busyFloor);
        reportCpu("judging CPU / floor CPU, capture + saver running");
        std::printf("%-48s %.0f frames/s delivered, %ld files stored\n", "  (load beside it)",
                    double(load.frames() - frames0) / std::max(seconds, 1e-3), load.stored());
    }

    // A confirmed parameter change that moves the regions retrains every camera.
    // On the GUI thread (as before) the tick waits for all of it at once; on the
    // training worker the tick goes on and swaps the models in when they are built.
    if (retrainRuns > 0) {
        std::vector<double> retrain;
        for (int k = 0; k < retrainRuns; ++k) {
            const auto t0 = Steady::now();
            for (auto& c : cams)
                for (int d = 0; d < 2; ++d) {
                    c->detectors->trainPositioning(d);
                    c->detectors->trainRegions(d);
                }
            retrain.push_back(ms(Steady::now() - t0));
        }
        report("retraining on the GUI thread, all cameras (stall)", retrain);
        TrainingWorker worker;
        std::vector<double> longest, ready, tick;
        for (int k = 0; k < retrainRuns; ++k) {
            const auto t0 = Steady::now();
            for (auto& c : cams)
                for (int d = 0; d < 2; ++d)
                    c->detectors->requestTraining(d, true, worker);
            double worst = ms(Steady::now() - t0);  // the requests are part of the tick
            auto pending = [&] {
                for (auto& c : cams)
                    if (c->detectors->trainingPending())
                        return true;
                return false;
            };
            const auto limit = t0 + std::chrono::seconds(120);
            while (pending() && Steady::now() < limit) {
                std::this_thread::sleep_for(std::chrono::milliseconds(3));
                const auto a = Steady::now();
                cycle.Run();  // swaps in what is ready
                const double t = ms(Steady::now() - a);
                tick.push_back(t);
                worst = std::max(worst, t);
            }
            longest.push_back(worst);
            ready.push_back(ms(Steady::now() - t0));
        }
        report("retraining on the worker: longest tick (stall)", longest);
        report("retraining on the worker: until all swapped in", ready);
        report("tick while the worker trains", tick);
    }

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
    std::fflush(stdout);
    if (delayRuns == 0)
        return 0;

    // --- real Qt timers and a real event loop ---
    // The cameras judge in turn, as in the monitor; every camera notes its judge calls.
    SystemParams liveParams = benchParams();
    SystemClock systemClock;
    QtTimerSource qtTimers;
    BenchIo qio;
    CycleHost qhost;
    JudgeLog judged;
    std::vector<std::unique_ptr<StampingCamera>> stamping;
    std::vector<CycleCamera*> qraw;
    for (auto& c : cams) {
        stamping.push_back(std::make_unique<StampingCamera>(
            *c->camera, [&judged](int d, bool finished) { judged.note(d, finished); }));
        qraw.push_back(stamping.back().get());
    }
    auto live = std::make_unique<InspectionCycle>(&liveParams, qio, qhost, qtTimers, systemClock);
    live->setCameras(qraw);
    live->start();
    live->StartDetect();
    runFor(200);

    // Delay accuracy: one input edge starts detection 1 (delay trigInDelay[0]) and
    // detection 2 (trigInDelay[0] + trigInDelay[1], the delays add up in this mode).
    struct DelaySetting {
        int product, cavity;  // 100 ms units
    };
    const std::array<DelaySetting, 2> settings{DelaySetting{5, 5}, DelaySetting{30, 5}};
    struct Nominal {
        int ms;
        int detection;
        std::vector<double> err;
        std::vector<double> judging;  // the GUI thread judging this detection, all cameras
    };
    std::vector<Nominal> nominal;
    for (const DelaySetting& s : settings) {
        nominal.push_back({s.product * 100, 0, {}, {}});
        nominal.push_back({(s.product + s.cavity) * 100, 1, {}, {}});
    }
    std::fprintf(stderr, "delay accuracy on Qt timers: %d runs per setting...\n", delayRuns);
    int failures = 0;
    const int qtTotal0 = live->counters().total[0];
    for (std::size_t si = 0; si < settings.size(); ++si) {
        liveParams.finished_product_detect = settings[si].product;
        liveParams.cavity_detect = settings[si].cavity;
        Nominal& n0 = nominal[2 * si];
        Nominal& n1 = nominal[2 * si + 1];
        for (int r = 0; r < delayRuns; ++r) {
            for (auto& c : cams)
                c->publish();
            runFor(30);  // the next ticks take the frames
            judged.clear();
            qio.edgeSeen[0] = Steady::time_point{};
            qio.level[0] = qio.edge[0] = true;
            const bool started =
                spinUntil([&] { return qio.edgeSeen[0] != Steady::time_point{}; }, 1000);
            if (!started || !live->delayCounting(0) || !live->delayCounting(1)) {
                ++failures;
                std::fprintf(stderr, "run %d: the edge did not start both delays\n", r);
            }
            const bool done =
                spinUntil([&] { return judged.first(1) != Steady::time_point{}; }, n1.ms + 5000);
            qio.level[0] = false;
            if (!done) {
                ++failures;
                std::fprintf(stderr, "run %d: detection 2 was not judged\n", r);
                continue;
            }
            const Steady::time_point edge = qio.edgeSeen[0];
            n0.err.push_back(ms(judged.first(0) - edge) - n0.ms);
            n1.err.push_back(ms(judged.first(1) - edge) - n1.ms);
            n0.judging.push_back(ms(judged.last(0) - judged.first(0)));
            n1.judging.push_back(ms(judged.last(1) - judged.first(1)));
            // the verdict display ends before the next edge
            spinUntil(
                [&] {
                    return live->displayState() == InspectionCycle::kIdle &&
                           live->alarmState() == InspectionCycle::kNoAlarm;
                },
                5000);
            runFor(20);
        }
    }
    if (live->counters().total[0] - qtTotal0 != int(settings.size()) * delayRuns ||
        live->counters().ng[0] != 0 || failures != 0)
        std::fprintf(stderr, "unexpected on Qt timers: %d cycles, %d NG, %d failures\n",
                     live->counters().total[0] - qtTotal0, live->counters().ng[0], failures);

    // Baseline: a bare precise single-shot QTimer of each nominal length in the
    // same event loop (the cycle ticking idle); rounds start 150 ms apart.
    std::vector<std::vector<double>> bare(nominal.size());
    {
        std::vector<std::unique_ptr<QTimer>> shots;
        int pending = 0;
        for (int r = 0; r < delayRuns; ++r) {
            for (std::size_t k = 0; k < nominal.size(); ++k) {
                auto t = std::make_unique<QTimer>();
                t->setTimerType(Qt::PreciseTimer);
                t->setSingleShot(true);
                const int len = nominal[k].ms;
                std::vector<double>* out = &bare[k];
                const Steady::time_point t0 = Steady::now();
                QObject::connect(t.get(), &QTimer::timeout, [out, t0, len, &pending] {
                    out->push_back(ms(Steady::now() - t0) - len);
                    --pending;
                });
                ++pending;
                t->start(len);
                shots.push_back(std::move(t));
            }
            runFor(150);
        }
        spinUntil([&] { return pending == 0; }, 10000);
    }

    std::printf(
        "\ndelay accuracy, Qt timers and event loop, error against the nominal delay "
        "(target: within 5 ms)\n");
    std::printf("%-9s %-9s %4s %10s %10s %19s | %-29s | %-21s | %s\n", "nominal", "detection", "n",
                "median ms", "max|e| ms", "range ms", "bare QTimer median/max|e| ms",
                "judging it: med/max ms", "target");
    for (std::size_t k = 0; k < nominal.size(); ++k) {
        const DelayStats c = delayStats(nominal[k].err);
        const DelayStats b = delayStats(bare[k]);
        std::vector<double> j = nominal[k].judging;
        std::sort(j.begin(), j.end());
        std::printf(
            "%7.1f s  %-9d %4zu %+10.3f %10.3f  %+8.3f..%+8.3f | %+9.3f / %7.3f (n=%zu) | "
            "%9.1f / %9.1f | %s (max %.1fx bare)\n",
            nominal[k].ms / 1000.0, nominal[k].detection + 1, c.n, c.median, c.maxAbs, c.lo, c.hi,
            b.median, b.maxAbs, b.n, j.empty() ? 0.0 : j[j.size() / 2], j.empty() ? 0.0 : j.back(),
            c.n > 0 && c.maxAbs <= 5.0 ? "met" : "MISSED",
            b.maxAbs > 0 ? c.maxAbs / b.maxAbs : 0.0);
        std::vector<double> e = nominal[k].err;
        std::sort(e.begin(), e.end());
        std::printf("          errors ms:");
        for (double x : e)
            std::printf(" %+.1f", x);
        std::printf("\n");
    }
    std::fflush(stdout);

    // Idle: the cycle ticking on its 3 ms re-armed timer, no edge, no frame.
    std::fprintf(stderr, "idle load, %d ms each...\n", idleMs);
    runFor(300);
    const LoopLoad cycleIdle = loopLoad(idleMs, [&] { return qio.polls; });
    live.reset();
    runFor(100);
    // Baseline: an empty event loop with one 3 ms re-armed precise timer doing nothing.
    long emptyTicks = 0;
    QTimer empty;
    empty.setTimerType(Qt::PreciseTimer);
    empty.setSingleShot(true);
    QObject::connect(&empty, &QTimer::timeout, [&] {
        ++emptyTicks;
        empty.start(3);
    });
    empty.start(3);
    const LoopLoad emptyIdle = loopLoad(idleMs, [&] { return emptyTicks; });
    empty.stop();
    std::printf(
        "\nGUI thread while idle (CLOCK_THREAD_CPUTIME_ID; target: cycle under 5 %% of a "
        "core)\n");
    reportLoad("event loop + idle cycle (Run re-armed 3 ms)", cycleIdle);
    reportLoad("event loop + empty 3 ms re-armed QTimer", emptyIdle);
    std::printf(
        "cycle / empty: %.2fx CPU share, %.2fx per tick; cycle adds %.2f %% of a core "
        "(%.1f us per tick); target %s\n",
        emptyIdle.share() > 0 ? cycleIdle.share() / emptyIdle.share() : 0.0,
        emptyIdle.usPerTick() > 0 ? cycleIdle.usPerTick() / emptyIdle.usPerTick() : 0.0,
        100.0 * (cycleIdle.share() - emptyIdle.share()),
        cycleIdle.usPerTick() - emptyIdle.usPerTick(), cycleIdle.share() < 0.05 ? "met" : "MISSED");
    return 0;
}
