/*
 * Runs one camera's detections. It trains models from snapshots of templates and regions, either
 * synchronously or on a TrainingWorker, and installs them on the calling thread. alignImage
 * locates the trained shape, warps only the regions that runDetection will read, and leaves the
 * rest of the frame to AlignRest, which can complete it on any thread. runDetection then judges
 * each region by its function, writes the alarm image and the alarm rectangles, and can collect
 * ResultRecords. For each detection, alignImage must come before runDetection; runCameras drives
 * that pair for several cameras over a small thread pool.
 */
#include "inspect/detect/detectorset.h"

#include <glog/logging.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <opencv2/imgproc.hpp>
#include <thread>

#include "inspect/caliper.h"
#include "inspect/detect/trainingworker.h"
#include "inspect/image_ops.h"
#include "inspect/templatelibrary.h"

// Buffers of one region, reused from run to run so a run allocates nothing
// once the sizes have settled.
struct DetectorSet::Work {
    cv::Mat b;       // result image B
    cv::Mat a;       // opened alarm image A
    cv::Mat eff;     // effective mask
    cv::Mat kernel;  // opening kernel
    // A value of -1 means no kernel is cached yet; ellipseKernel rebuilds the kernel whenever the
    // requested size differs from this.
    int kernelSize = -1;
    cv::Mat closeKernel;
    int closeSize = -1;
    // The output map of the similarity model's Match.
    cv::Mat surfMap;
    cv::Mat boxBuffer;  // Direction: one contour's box is a view of its top-left corner
    std::vector<std::vector<cv::Point>> contours;
};

// The aligned frame while only its regions are warped: headers of the frame and the aligned
// frame, the warp and the parts made. Shared with work handed to other threads.
struct DetectorSet::AlignRest {
    // Guards every field below, because complete may run on another thread while warpRegions or
    // drop is called.
    std::mutex lock;
    cv::Mat current, aligned;
    RegionWarp warp;
    // The rectangles already warped; complete warps only what lies outside them.
    std::vector<cv::Rect> done;
    bool pending = false;

    bool isPending() {
        std::lock_guard<std::mutex> guard(lock);
        return pending;
    }
    // After completing, it releases its headers so it no longer references either frame.
    void complete() {
        std::lock_guard<std::mutex> guard(lock);
        if (!pending)
            return;
        for (const cv::Rect& r : RectsOutside(done, aligned.size()))
            warp.apply(current, aligned, r);
        pending = false;
        current.release();
        aligned.release();
    }
    // Discards the pending rest without warping it, so outside the warped regions the aligned
    // frame stays unwritten.
    void drop() {
        std::lock_guard<std::mutex> guard(lock);
        pending = false;
        current.release();
        aligned.release();
    }
};

namespace {

// Gives an empty rectangle when r lies wholly outside the image.
cv::Rect clipToImage(const cv::Rect& r, cv::Size s) {
    return r & cv::Rect(0, 0, s.width, s.height);
}

// The cache and cachedSize belong to the caller's Work, so each region keeps its own kernel. Sizes
// below 1 become 1.
const cv::Mat& ellipseKernel(int size, cv::Mat& cache, int& cachedSize) {
    size = std::max(size, 1);
    if (cachedSize != size) {
        cache = cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(size, size));
        cachedSize = size;
    }
    return cache;
}

// Any code not listed, such as Ignore Area or Position, counts as switched off.
bool functionOn(const SystemParams& p, int f) {
    switch (f) {
        case FuncDefect:
            return p.enable_defect_detect != 0;
        case FuncSpot:
            return p.enable_spot_detect != 0;
        case FuncBlackArea:
            return p.enable_black_area != 0;
        case FuncWhiteArea:
            return p.enable_white_area != 0;
        case FuncSimilarity:
            return p.enable_similarity != 0;
        case FuncWhiteNumber:
            return p.enable_white_number != 0;
        case FuncDirection:
            return p.direction_recognition != 0;
        case FuncDistance:
            return p.dist_measure != 0;
        default:
            return false;
    }
}

// Converts a box relative to region R into image coordinates with inclusive right and bottom
// edges. Box (2,3,4,5) in R at (10,20) gives (12,23,15,27).
AlarmRect toAlarmRect(const cv::Rect& box, const cv::Rect& R) {
    return {box.x + R.x, box.y + R.y, box.x + R.x + box.width - 1, box.y + R.y + box.height - 1};
}

}  // namespace

DetectorSet::DetectorSet(const DetectorInputs& in)
    : m_in(in), m_rest(std::make_shared<AlignRest>()) {
    // Slots are left empty and created on first use in judge. Every detection starts out passing.
    m_work.resize(kDetections * kMaxRois);
    m_detectionOk.fill(1);
    m_alarmSet.reserve(kMaxRois);
}

DetectorSet::~DetectorSet() = default;

bool DetectorSet::functionEnabled(int f) const {
    return functionOn(*m_in.params, f);
}

// Requires continuous 8-bit RGBA input. The flag chooses a gray or a hue plane as the
// single-channel output.
void DetectorSet::convertColour(const cv::Mat& rgba, cv::Mat& out, bool grayChannel) {
    CV_Assert(rgba.type() == CV_8UC4 && rgba.isContinuous());
    out.create(rgba.size(), CV_8UC1);
    if (grayChannel)
        RGBA2Gray(out.data, rgba.data, rgba.cols, rgba.rows);
    else
        RGBA2Hue(out.data, rgba.data, rgba.cols, rgba.rows);
}

// Codes -1, -2 and -3 come from runDetection's checks on a region. The line goes to glog and, if
// one is set, to the sink.
void DetectorSet::logError(int d, int code) {
    const QString line =
        QStringLiteral("REG RUN ERROR = %1, %2, %3").arg(m_in.camera).arg(d).arg(code);
    LOG(INFO) << line.toStdString();
    if (m_logSink)
        m_logSink(line);
}

// Swapping hands over the records and leaves m_records empty for the next run.
std::vector<ResultRecord> DetectorSet::takeRecords() {
    std::vector<ResultRecord> out;
    out.swap(m_records);
    return out;
}

// --- training ---------------------------------------------------------------------------
//
// Training reads a snapshot of its inputs (parameters, the detection's regions, the template
// images and the ignore points, all shared read-only: their owners replace images, never write
// into them) and builds a Models record; installing it on the GUI thread swaps the models in.
// The same steps serve the immediate trainPositioning/trainRegions and the training on a
// TrainingWorker.

struct DetectorSet::Snapshot {
    int camera = 0;
    int d = 0;
    bool positioning = false;
    bool regions = false;
    SystemParams params;
    DetectionRois rois;
    std::vector<cv::Mat> templates;  // per slot, empty where invalid
    // The most templates build adds per region, counted over valid slots only.
    int templateCount = 0;
    bool library = false;
    cv::Mat ignore;
    cv::Size imageSize;
    bool colour = false;
};

struct DetectorSet::Models {
    bool positioning = false;
    bool regions = false;
    FindShape position;
    bool refCentreSet = false;
    cv::Point refCentre;
    // The search window for the shape; it stays empty when the grown area falls outside the
    // reference image.
    cv::Rect window;
    // Nonzero where a pixel may be judged: the inverse of the ignore mask.
    cv::Mat validity;
    std::array<GrayMatch, kMaxRois> defect;
    std::array<SURF, kMaxRois> similarity;
    std::array<cv::Mat, kMaxRois> ignoreArea;  // new mask of an Ignore Area region, else empty
    // The reference edges measured on the first template; install copies them into the region's
    // result.
    struct Distance {
        bool set = false;
        int value = 0;
        int count = 0;
        std::array<cv::Point2d, 2> points{};
    };
    std::array<Distance, kMaxRois> distance;
};

// One training request shared between the GUI thread and the worker: the worker owns `in`
// until it sets `done`; afterwards the GUI thread owns `out`.
struct DetectorSet::Pending {
    bool positioning = false;
    std::unique_ptr<Snapshot> in;
    std::unique_ptr<Models> out;
    // Read by the worker without the lock; a cancelled job skips building but still reports done.
    std::atomic<bool> cancelled{false};
    std::mutex lock;
    std::condition_variable finished;
    bool done = false;  // under lock
};

// Taken on the calling thread, so later edits to parameters or regions do not reach a training
// already queued. Template images are held as cv::Mat headers.
std::unique_ptr<DetectorSet::Snapshot> DetectorSet::snapshot(int d, bool positioning,
                                                             bool regions) const {
    auto s = std::make_unique<Snapshot>();
    s->camera = m_in.camera;
    s->d = d;
    s->positioning = positioning;
    s->regions = regions;
    s->params = *m_in.params;
    s->rois = m_in.rois->detections[d];
    if (const TemplateLibrary* lib = m_in.templates[d]) {
        s->library = true;
        s->templateCount = lib->count();
        // A negative slot count gives no slots.
        s->templates.resize(static_cast<size_t>(std::max(lib->slotCount(), 0)));
        for (int k = 0; k < lib->slotCount(); ++k)
            if (lib->isValid(k))
                s->templates[static_cast<size_t>(k)] = lib->image(k);
    }
    if (m_in.ignoreMasks != nullptr)
        s->ignore = (*m_in.ignoreMasks)[d];
    s->imageSize = m_in.imageSize;
    s->colour = m_in.colour;
    return s;
}

namespace {

// Template `slot` of the snapshot as an 8-bit image (colour templates converted); empty when
// the slot is invalid.
const cv::Mat& snapshotGray(const std::vector<cv::Mat>& templates, const SystemParams& p, int slot,
                            cv::Mat& buf) {
    // The returned reference may point into buf, so it stays valid only until buf is reused.
    static const cv::Mat none;
    if (slot < 0 || slot >= static_cast<int>(templates.size()) ||
        templates[static_cast<size_t>(slot)].empty())
        return none;
    const cv::Mat& img = templates[static_cast<size_t>(slot)];
    if (img.type() == CV_8UC4) {
        DetectorSet::convertColour(img, buf, p.enable_gray_channel != 0);
        return buf;
    }
    return img;
}

}  // namespace

// Reads nothing but the snapshot, which is why the worker can call it off the GUI thread. Template
// slot 0 serves as the reference image.
std::unique_ptr<DetectorSet::Models> DetectorSet::build(const Snapshot& s) {
    auto m = std::make_unique<Models>();
    const SystemParams& p = s.params;
    m->positioning = s.positioning;
    m->regions = s.regions;
    cv::Mat refBuf;
    const cv::Mat& ref = snapshotGray(s.templates, p, 0, refBuf);
    // The shape is trained only when correction is not disabled (-1), the camera is not colour,
    // and a reference exists.
    if (s.positioning && p.enable_correct != -1 && !s.colour && !ref.empty()) {
        const cv::Size is = s.imageSize;
        // By default the pattern is the central half of the image: 640×480 gives
        // (160,120,320,240).
        cv::Rect pr(is.width / 4, is.height / 4, is.width / 2, is.height / 2);
        cv::Mat mask;
        double least = 5;
        // Only the first Position region is used. Its rectangle, mask and minWH replace the
        // defaults only if its mask matches its rectangle's size; either way the search stops
        // there.
        for (int k = 0; k < s.rois.count; ++k) {
            const RoiEntry& e = s.rois.rois[k];
            if (e.function != FuncPosition)
                continue;
            if (e.imageRect.area() > 0 && e.roiMask.size() == e.imageRect.size()) {
                pr = e.imageRect;
                mask = e.roiMask;
                least = e.minWH;
            }
            break;
        }
        pr = clipToImage(pr, ref.size());
        if (pr.area() > 0) {
            if (mask.empty())
                mask = cv::Mat(pr.size(), CV_8UC1, cv::Scalar(255));
            m->refCentreSet = true;
            m->refCentre = {pr.x + pr.width / 2, pr.y + pr.height / 2};
            // An angle of 1 to 180 sets the search range; otherwise enable_correct does. Negative
            // ranges become 0.
            const double range = (p.angle >= 1 && p.angle <= 180) ? p.angle : p.enable_correct;
            m->position.CreateShape(ref(pr), 0.0, 0, std::max(range, 0.0), m->refCentre.x,
                                    m->refCentre.y, false, 255, mask, least, 0);
            // The window grows by location_adge on every side: pr (100,100,50,50) with g=20 gives
            // (80,80,90,90), clipped to the image.
            const int g = p.location_adge;
            const cv::Rect grown(pr.x - g, pr.y - g, pr.width + 2 * g, pr.height + 2 * g);
            const cv::Rect w = clipToImage(grown, ref.size());
            m->window = (w.width > 0 && w.height > 0) ? w : cv::Rect();
        }
    }
    // A positioning-only snapshot builds no region models.
    if (!s.regions)
        return m;

    m->validity = s.ignore.clone();
    cv::Mat& validity = m->validity;
    // Before inversion, the ignore mask under each Ignore Area region that lies wholly inside it
    // is kept as that region's new mask.
    for (int k = 0; k < s.rois.count; ++k) {
        const RoiEntry& e = s.rois.rois[k];
        if (e.function == FuncIgnoreArea && e.imageRect.area() > 0 && !validity.empty()) {
            const cv::Rect R = clipToImage(e.imageRect, validity.size());
            if (R == e.imageRect)
                m->ignoreArea[static_cast<size_t>(k)] = validity(R).clone();
        }
    }
    // From here on, validity is nonzero where pixels are not ignored.
    if (!validity.empty())
        cv::bitwise_not(validity, validity);

    cv::Mat tplBuf;
    for (int k = 0; k < s.rois.count; ++k) {
        const RoiEntry& e = s.rois.rois[k];
        const int f = e.function;
        if (f != FuncDefect && f != FuncSimilarity && f != FuncDistance)
            continue;
        // An Ignore Area region never is one of these, so its rewritten mask plays no part.
        if (!functionOn(p, f) || e.imageRect.area() <= 0 || e.roiMask.empty() || validity.empty())
            continue;
        const cv::Rect R = e.imageRect;
        if (R != clipToImage(R, validity.size()))
            continue;
        cv::Mat eff;
        cv::bitwise_and(e.roiMask, validity(R), eff);
        if (f == FuncDistance) {
            Models::Distance& r = m->distance[static_cast<size_t>(k)];
            // Set even without a reference, so install resets the stored reference to no edges and
            // a value of 0.
            r.set = true;
            if (ref.empty())
                continue;
            const CaliperResult c =
                measureEdges(ref, boxFromRoi(R.x, R.y, R.width, R.height, e.minWH), e.sensitivity);
            const int n = c.found ? static_cast<int>(c.points.size()) : 0;
            // With one edge, the value is its x coordinate. With two or more, the first and last
            // edges count and the value is their distance, truncated.
            if (n == 1) {
                r.points[0] = c.points[0];
                r.count = 1;
                r.value = static_cast<int>(c.points[0].x);
            } else if (n >= 2) {
                r.points = {c.points.front(), c.points.back()};
                r.count = 2;
                r.value = static_cast<int>(cv::norm(c.points.back() - c.points.front()));
            }
            continue;
        }
        GrayMatch& defect = m->defect[static_cast<size_t>(k)];
        SURF& similarity = m->similarity[static_cast<size_t>(k)];
        if (f == FuncSimilarity)
            similarity.Create(R.width, R.height, eff);
        else
            defect.Create(R.width, R.height, eff, 0);
        // Without a library, the model is created but gets no templates and no training.
        if (!s.library)
            continue;
        int added = 0;
        const int slotTotal = static_cast<int>(s.templates.size());
        // Only slots whose image holds the whole region contribute.
        for (int t = 0; t < slotTotal && added < s.templateCount; ++t) {
            const cv::Mat& img = snapshotGray(s.templates, p, t, tplBuf);
            if (img.empty() || R != clipToImage(R, img.size()))
                continue;
            if (f == FuncSimilarity)
                similarity.AddTemp(img(R), 1, 50, static_cast<float>(e.sensitivity));
            else
                defect.AddTemp(img(R));
            ++added;
        }
        if (f == FuncSimilarity)
            similarity.Train(0, 0, 0, 0);
        else
            defect.Train(e.sensitivity, p.difference_multiplier, 100, 150);
    }
    return m;
}

// Must run on the thread that owns the DetectorSet, since it writes models, results and the shared
// region list.
void DetectorSet::install(int d, Models& m) {
    if (m.positioning) {
        m_position[d] = std::move(m.position);
        m_notUnique[d] = 0;
        m_window[d] = m.window;
        if (m.refCentreSet)
            m_refCentre[d] = m.refCentre;
    }
    if (!m.regions)
        return;
    m_validity[d] = m.validity;
    m_defect[d] = std::move(m.defect);
    m_similarity[d] = std::move(m.similarity);
    // The regions may have changed since the snapshot, so a mask is written only where the region
    // is still an Ignore Area of the same size.
    DetectionRois& det = m_in.rois->detections[d];
    for (int k = 0; k < kMaxRois; ++k) {
        const cv::Mat& mask = m.ignoreArea[static_cast<size_t>(k)];
        if (!mask.empty() && k < det.count && det.rois[k].function == FuncIgnoreArea &&
            det.rois[k].imageRect.size() == mask.size())
            det.rois[k].roiMask = mask;
        const Models::Distance& dist = m.distance[static_cast<size_t>(k)];
        if (!dist.set)
            continue;
        RoiResult& r = m_results[d][k];
        r.referenceCount = dist.count;
        r.value = dist.value;
        for (int i = 0; i < dist.count; ++i)
            r.referencePoints[static_cast<size_t>(i)] = dist.points[static_cast<size_t>(i)];
    }
}

void DetectorSet::trainPositioning(int d) {
    // Installs any older pending training first, so that its result cannot overwrite this newer
    // one later.
    finishTraining(d);
    install(d, *build(*snapshot(d, true, false)));
}

void DetectorSet::trainRegions(int d) {
    finishTraining(d);
    install(d, *build(*snapshot(d, false, true)));
}

void DetectorSet::requestTraining(int d, bool positioning, TrainingWorker& worker) {
    // Out-of-range detections are ignored.
    if (d < 0 || d >= kDetections)
        return;
    if (const std::shared_ptr<Pending>& old = m_pending[d]) {
        // the newer request supersedes it, taking over the positioning it was to build
        positioning = positioning || old->positioning;
        // The older job is no longer referenced by m_pending, so even if it finishes,
        // installTrained and finishTraining never install its result.
        old->cancelled = true;
    }
    auto job = std::make_shared<Pending>();
    job->positioning = positioning;
    job->in = snapshot(d, positioning, true);
    m_pending[d] = job;
    // The closure holds the job's shared_ptr, which keeps the job alive until the worker is done
    // with it.
    worker.post([job] {
        std::unique_ptr<Models> out;
        if (!job->cancelled)
            out = build(*job->in);
        // Frees the snapshot's images as soon as they are no longer needed.
        job->in.reset();
        {
            std::lock_guard<std::mutex> lock(job->lock);
            job->out = std::move(out);
            job->done = true;
        }
        job->finished.notify_all();
    });
}

bool DetectorSet::trainingPending(int d) const {
    return d >= 0 && d < kDetections && m_pending[d] != nullptr;
}

bool DetectorSet::trainingPending() const {
    return std::any_of(m_pending.begin(), m_pending.end(),
                       [](const std::shared_ptr<Pending>& p) { return p != nullptr; });
}

// Does not block: jobs still running are left for a later call. Returns how many results were
// installed.
int DetectorSet::installTrained() {
    int installed = 0;
    for (int d = 0; d < kDetections; ++d) {
        std::shared_ptr<Pending>& job = m_pending[d];
        if (!job)
            continue;
        std::unique_ptr<Models> out;
        {
            std::lock_guard<std::mutex> lock(job->lock);
            if (!job->done)
                continue;
            out = std::move(job->out);
        }
        job.reset();
        if (out) {
            install(d, *out);
            ++installed;
        }
    }
    return installed;
}

void DetectorSet::finishTraining(int d) {
    // The local copy keeps the job alive while this thread waits.
    std::shared_ptr<Pending> job = m_pending[d];
    if (!job)
        return;
    std::unique_ptr<Models> out;
    {
        std::unique_lock<std::mutex> lock(job->lock);
        job->finished.wait(lock, [&] { return job->done; });
        out = std::move(job->out);
    }
    m_pending[d].reset();
    if (out)
        install(d, *out);
}

void DetectorSet::alignImage(int d) {
    // Never judge with models older than the regions: a training still running is waited for
    // (the cycle defers its judgement instead, see InspectionCycle::TimerUp).
    finishTraining(d);
    const SystemParams& p = *m_in.params;
    // These are reset before anything else, so a frame that is not aligned reports no shift, no
    // angle and a unique pose.
    m_lastShift = {};
    m_lastAngle = 0.0;
    m_notUnique[d] = 0;
    m_rest->drop();  // a new frame: what was left of the last one is of no use
    // Falls back to copying the frame unchanged when correction is off, no shape is trained, the
    // camera is colour, no window is set or there is no frame.
    const bool plain = p.enable_correct == -1 || !m_position[d].IsValid() || m_in.colour ||
                       m_window[d].area() <= 0 || m_current.empty();
    if (!plain) {
        const cv::Rect w = clipToImage(m_window[d], m_current.size());
        double x = 0, y = 0, score = 0, angle = 0;
        // The shape is searched only when the window lies wholly inside the frame.
        if (w == m_window[d] && m_position[d].Find(m_current(w), 0, x, y, score, angle)) {
            if (!m_position[d].LastUnique()) {
                // Another pose looks nearly as good: judging the regions at either could pass
                // a wrong part, so the detection fails and says why.
                m_notUnique[d] = 1;
                const QString line = QStringLiteral("ALIGN NOT UNIQUE = %1, %2, %3, %4")
                                         .arg(m_in.camera)
                                         .arg(d)
                                         .arg(score, 0, 'f', 1)
                                         .arg(m_position[d].RunnerUpScore(), 0, 'f', 1);
                LOG(INFO) << line.toStdString();
                if (m_logSink)
                    m_logSink(line);
                // The frame is copied unaligned, and runDetection then fails the detection through
                // m_notUnique.
                m_current.copyTo(m_aligned);
                return;
            }
            // The shift is the found position less the window's origin.
            const double dx = x - w.x;
            const double dy = y - w.y;
            m_lastShift = {dx, dy};
            if (p.angle >= 1 && p.angle <= 180) {
                // The part turned by `angle` about its own reference point, which moved by
                // (dx, dy): turn it back about that point and move it home.
                m_lastAngle = angle;
                const cv::Point2d centre(m_refCentre[d].x + dx, m_refCentre[d].y + dy);
                m_rest->warp.setAffine(TransformMatrix({-dx, -dy}, centre, -angle),
                                       m_current.size());
            } else {
                m_rest->warp.setMove(-dx, -dy, m_current.size());
            }
            // The regions are warped now, the rest of the frame when someone looks at it.
            if (m_aligned.data == m_current.data)
                m_aligned = cv::Mat();
            // Outside the regions warped next, the content stays unwritten until the rest is
            // completed.
            m_aligned.create(m_current.size(), m_current.type());
            warpRegions(d);
            return;
        }
    }
    m_current.copyTo(m_aligned);
}

void DetectorSet::warpRegions(int d) {
    // what runDetection of d reads: the rectangle of every region it judges, the caliper's
    // strip with the pixels its interpolation reaches
    const DetectionRois& det = m_in.rois->detections[d];
    const cv::Size size = m_current.size();
    std::vector<cv::Rect> read;
    read.reserve(static_cast<size_t>(std::max(det.count, 0)));
    for (int k = 0; k < det.count && k < kMaxRois; ++k) {
        const RoiEntry& e = det.rois[k];
        if (e.function == FuncIgnoreArea || e.function == FuncPosition ||
            !functionEnabled(e.function))
            continue;
        const cv::Rect R = e.imageRect;
        // A Distance region is grown by 2 pixels on each side for interpolation: R (10,10,20,5)
        // reads (8,8,24,9).
        read.push_back(
            e.function == FuncDistance ? cv::Rect(R.x - 2, R.y - 2, R.width + 4, R.height + 4) : R);
    }
    AlignRest& rest = *m_rest;
    std::lock_guard<std::mutex> lock(rest.lock);
    rest.done = MergeRects(std::move(read), size);
    for (const cv::Rect& r : rest.done)
        rest.warp.apply(m_current, m_aligned, r);
    rest.current = m_current;
    rest.aligned = m_aligned;
    rest.pending = true;
    // Records which detection the warped parts serve; runDetection completes the frame for any
    // other detection.
    m_warpedFor = d;
}

void DetectorSet::completeAlignment() const {
    m_rest->complete();
}

std::function<void()> DetectorSet::alignmentRest() const {
    if (!m_rest->isPending())
        return {};
    // The closure shares ownership of AlignRest, so it can run on another thread. It locks before
    // warping, so it cannot race warpRegions or drop.
    return [rest = m_rest] { rest->complete(); };
}

void DetectorSet::finishBlobs(const cv::Rect& R, const cv::Mat& b, int kernel, Work& wk,
                              RoiResult& r, bool sumArea, int nonZero) {
    // Opening is erosion then dilation with the same kernel and borders. A good part usually
    // leaves nothing to erode, or nothing that survives the erosion: then there is nothing to
    // dilate and no blob to label either.
    bool any = (nonZero >= 0 ? nonZero : cv::countNonZero(b)) != 0;
    if (any) {
        const cv::Mat& se = ellipseKernel(kernel, wk.kernel, wk.kernelSize);
        cv::erode(b, wk.a, se);
        any = cv::countNonZero(wk.a) != 0;
        if (any)
            cv::dilate(wk.a, wk.a, se);
    }
    if (!any) {
        clearAlarm(R);
        // No blobs means no new rectangles, and with sumArea the value is 0.
        m_blobs.Clear();
        if (sumArea)
            r.value = 0;
        return;
    }
    writeAlarm(R, wk.a);
    m_blobs.Compute(wk.a);
    int value = 0;
    const int n = m_blobs.GetNumBlobs();
    for (int i = 0; i < n; ++i) {
        const CBlob& blob = m_blobs.GetBlob(i);
        // The value sums the area of every blob, even when rectangles past kMaxAlarmRects are
        // dropped. New rectangles are appended after any already present.
        value = static_cast<int>(value + blob.Area());
        if (r.rectCount < kMaxAlarmRects)
            r.rects[r.rectCount++] = toAlarmRect(blob.GetBoundingBox(), R);
    }
    if (sumArea)
        r.value = value;
}

bool DetectorSet::judge(int d, int k, const RoiEntry& e, const cv::Mat& w, const cv::Mat& validity,
                        RoiResult& r, bool preview, int& lower, int& upper) {
    const SystemParams& p = *m_in.params;
    const cv::Rect R = e.imageRect;
    // Each detection and region has its own buffers, so kernels and sizes settle independently.
    auto& slot = m_work[d * kMaxRois + k];
    if (!slot)
        slot = std::make_unique<Work>();
    Work& wk = *slot;
    const cv::Mat crop = w(R);
    const bool detail = p.enable_display_detail != 0;
    const int f = e.function;
    // The limits are returned for the result record; they do not affect the verdict.
    lower = 0;
    upper = 0;
    // Gray band select: a pixel belongs to the result when low <= gray <= high and it lies in
    // the effective mask (the region's mask and the valid part of the aligned frame).
    auto band = [&](int low, int high) {
        SelectBand(crop, low, high, e.roiMask, validity(R), wk.b);
    };
    switch (f) {
        case FuncDefect: {
            // a model that matched wrote every pixel of the result and counted those it set;
            // without one nothing differs
            int flagged = -1;
            // A preview never uses the model. Without a match, the result is an all-zero image, so
            // the region passes with a value of 0.
            if (!preview && m_defect[d][k].IsValid())
                flagged = m_defect[d][k].Match(crop, wk.b);
            if (flagged < 0) {
                wk.b.create(R.size(), CV_8UC1);
                wk.b.setTo(0);
                flagged = 0;
            }
            // Display detail switches the kernel size and the area limit from the global
            // parameters to the region's own.
            finishBlobs(R, wk.b, detail ? e.minWH : p.minimum_size, wk, r, true, flagged);
            const int L = detail ? e.area : p.minimum_area;
            lower = 0;
            upper = L;
            // With ng_image, the pass condition flips to an area of at least L.
            return p.ng_image ? r.value >= L : r.value <= L;
        }
        case FuncSpot: {
            // minWH carries two gray limits, taken in either order.
            const int a = low8(e.minWH), b = high8(e.minWH);
            band(std::min(a, b), std::max(a, b));
            finishBlobs(R, wk.b, p.min_spot, wk, r, true);
            lower = e.sensitivity;
            upper = e.area;
            // Passes when the total spot area lies in sensitivity..area, both ends included.
            return !(r.value < e.sensitivity || r.value > e.area);
        }
        case FuncBlackArea:
        case FuncWhiteArea: {
            if (f == FuncBlackArea)
                band(0, low8(e.sensitivity));
            else
                band(low8(e.sensitivity), 255);
            finishBlobs(R, wk.b, p.min_spot, wk, r, true);
            lower = 0;
            upper = e.area;
            return r.value <= e.area;
        }
        case FuncWhiteNumber: {
            band(low8(e.sensitivity), 255);
            const int ks = std::max(e.minWH, 1);
            // Closing joins broken strokes; finishBlobs then opens with the same size, and the
            // blob count is the number found.
            cv::morphologyEx(wk.b, wk.b, cv::MORPH_CLOSE,
                             ellipseKernel(ks, wk.closeKernel, wk.closeSize));
            finishBlobs(R, wk.b, ks, wk, r, false);
            // The count is capped at kMaxAlarmRects; the limits come from the two halves of area,
            // in either order.
            r.value = std::min(m_blobs.GetNumBlobs(), kMaxAlarmRects);
            const int a = low16(e.area), b = high16(e.area);
            lower = std::min(a, b);
            upper = std::max(a, b);
            return r.value >= lower && r.value <= upper;
        }
        case FuncSimilarity: {
            float score = 0.0f;
            if (!preview && m_similarity[d][k].IsValid())
                score = std::max(0.0f, m_similarity[d][k].Match(crop, wk.surfMap));
            r.value = static_cast<int>(score);
            lower = e.sensitivity;
            // An upper limit of -1 marks the similarity score as having no upper bound.
            upper = -1;
            const bool pass = r.value >= e.sensitivity;
            if (!pass && r.rectCount == 0) {
                // the whole region is what differs: show it
                r.rects[r.rectCount++] = toAlarmRect(cv::Rect(cv::Point(), R.size()), R);
                cv::bitwise_and(e.roiMask, validity(R), wk.eff);
                // Only pixels inside both the region's mask and the valid area are marked; the
                // rectangle joins m_alarmSet so that clearAlarm erases it.
                m_alarm(R).setTo(255, wk.eff);
                m_alarmSet.push_back(R);
            }
            return pass;
        }
        case FuncDirection: {
            cv::threshold(crop, wk.b, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
            cv::findContours(wk.b, wk.contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);
            wk.a.create(R.size(), CV_8UC1);
            wk.a.setTo(0);
            const int lo = std::min(e.sensitivity, e.area), hi = std::max(e.sensitivity, e.area);
            int count = 0;
            for (size_t i = 0; i < wk.contours.size(); ++i) {
                const double area = cv::contourArea(wk.contours[i]);
                // Only contours with an area strictly between the two limits are checked.
                if (!(area > lo && area < hi))
                    continue;
                const cv::Rect box = cv::boundingRect(wk.contours[i]);
                // a view of one region-sized buffer: no allocation per contour
                if (wk.boxBuffer.rows < box.height || wk.boxBuffer.cols < box.width)
                    wk.boxBuffer.create(std::max(box.height, R.height),
                                        std::max(box.width, R.width), CV_8UC1);
                cv::Mat boxView = wk.boxBuffer(cv::Rect(0, 0, box.width, box.height));
                boxView.setTo(0);
                cv::drawContours(boxView, wk.contours, static_cast<int>(i), cv::Scalar(255),
                                 cv::FILLED, cv::LINE_8, cv::noArray(), INT_MAX, -box.tl());
                // After inversion, the moments measure the pixels of the box that lie outside the
                // contour.
                cv::bitwise_not(boxView, boxView);
                const cv::Moments m = cv::moments(boxView, true);
                if (m.m00 <= 0)
                    continue;
                const int cx = static_cast<int>(std::lround(m.m10 / m.m00));
                // minWH 0 expects that centroid in the left half and 1 in the right. For example,
                // in a box 20 wide, cx=14 with minWH 0 is wrong.
                const bool wrong = (cx > box.width / 2.0 && e.minWH == 0) ||
                                   (cx < box.width / 2.0 && e.minWH == 1);
                if (!wrong)
                    continue;
                cv::drawContours(wk.a, wk.contours, static_cast<int>(i), cv::Scalar(255),
                                 cv::FILLED);
                ++count;
                if (r.rectCount < kMaxAlarmRects)
                    r.rects[r.rectCount++] = toAlarmRect(box, R);
            }
            writeAlarm(R, wk.a);
            r.value = count;
            // The region passes only when no contour faces the wrong way.
            return count == 0;
        }
        case FuncDistance: {
            const CaliperResult c =
                measureEdges(w, boxFromRoi(R.x, R.y, R.width, R.height, e.minWH), e.sensitivity);
            const int n = c.found ? static_cast<int>(c.points.size()) : 0;
            lower = 0;
            upper = e.area;
            if (n == 0) {
                r.value = 0;
                r.currentCount = 0;
                return false;
            }
            if (n == 1) {
                r.currentPoints[0] = c.points[0];
                r.currentCount = 1;
                r.value = static_cast<int>(c.points[0].x);
                // One edge passes only if the reference also had one edge and the current edge
                // lies within area of it.
                return r.referenceCount == 1 &&
                       cv::norm(c.points[0] - r.referencePoints[0]) <= e.area;
            }
            r.currentPoints = {c.points.front(), c.points.back()};
            r.currentCount = 2;
            const double dist = cv::norm(c.points.back() - c.points.front());
            r.value = static_cast<int>(dist);
            // Two edges pass only if the reference had two and the current distance is at most
            // area; the reference's own distance is not compared.
            return !(dist > e.area || r.referenceCount != 2);
        }
        default:
            return true;
    }
}

void DetectorSet::runDetection(int d) {
    finishTraining(d);
    const SystemParams& p = *m_in.params;
    // A pose that was not unique fails the detection before any region is judged. Every result
    // starts as passing.
    m_detectionOk[d] = m_notUnique[d] ? 0 : 1;
    DetectionRois& det = m_in.rois->detections[d];
    for (int k = 0; k < kMaxRois; ++k)
        m_results[d][k].ok = 1;
    // A colour conversion reads the whole frame, and another detection's warp covered other
    // regions, so both cases need the rest of the frame warped first.
    if ((m_warpedFor != d || m_in.colour) && m_rest->isPending())
        completeAlignment();  // aligned for other regions than these
    const cv::Mat* w = &m_aligned;
    if (m_in.colour) {
        convertColour(m_aligned, m_conversion, p.enable_gray_channel != 0);
        w = &m_conversion;
    }
    clearAlarm();
    // Records are kept only when collection is on and the network is enabled.
    const bool record = m_collect && p.enable_network() != 0;
    for (int k = 0; k < det.count; ++k) {
        const RoiEntry& e = det.rois[k];
        RoiResult& r = m_results[d][k];
        if (e.function == FuncIgnoreArea || e.function == FuncPosition ||
            !functionEnabled(e.function)) {
            r.value = 0;
            r.rectCount = 0;
            continue;
        }
        // The three checks below fail the detection and log a code, but leave the region's own ok
        // at 1.
        if (e.roiMask.empty()) {
            m_detectionOk[d] = 0;
            logError(d, -1);
            continue;
        }
        // An empty validity means no region training has been installed for this detection.
        if (m_validity[d].empty()) {
            m_detectionOk[d] = 0;
            logError(d, -2);
            continue;
        }
        const cv::Rect R = e.imageRect;
        if (R.width <= 0 || R.height <= 0 || R != clipToImage(R, w->size()) ||
            e.roiMask.size() != R.size()) {
            m_detectionOk[d] = 0;
            logError(d, -3);
            continue;
        }
        r.rectCount = 0;
        int lower = 0, upper = 0;
        const bool pass = judge(d, k, e, *w, m_validity[d], r, false, lower, upper);
        if (!pass) {
            r.ok = 0;
            m_detectionOk[d] = 0;
        }
        if (record) {
            // Limits are recorded only for functions up to FuncSimilarity in code order, and for
            // White Number and Distance.
            const bool limits = e.function <= FuncSimilarity || e.function == FuncWhiteNumber ||
                                e.function == FuncDistance;
            m_records.push_back({m_in.camera, d, k, e.function, r.value, limits ? lower : 0,
                                 limits ? upper : 0, pass ? m_detectionOk[d] : 0});
        }
    }
}

void DetectorSet::clearAlarm() {
    // everything a run or preview writes into the alarm image lies in its regions' rectangles
    if (m_alarm.size() != m_in.imageSize || m_alarm.type() != CV_8UC1) {
        m_alarm.create(m_in.imageSize, CV_8UC1);
        m_alarm.setTo(0);
    } else {
        for (const cv::Rect& r : m_alarmSet)
            m_alarm(r).setTo(0);
    }
    m_alarmSet.clear();
}

// Zeroes only the overlaps with rectangles already written; the list keeps them.
void DetectorSet::clearAlarm(const cv::Rect& R) {
    // outside what this run or preview has set, the alarm image is 0 already
    for (const cv::Rect& set : m_alarmSet)
        if (const cv::Rect both = R & set; !both.empty())
            m_alarm(both).setTo(0);
}

void DetectorSet::writeAlarm(const cv::Rect& R, const cv::Mat& a) {
    a.copyTo(m_alarm(R));
    m_alarmSet.push_back(R);
}

// Judges one edited region on a given 8-bit image. It leaves out the functions that need trained
// models, along with Ignore Area and Position.
void DetectorSet::previewRoi(int d, int k, const CameraRoiSet& edited, const cv::Mat& image) {
    clearAlarm();
    RoiResult& r = m_results[d][k];
    r.value = 0;
    r.rectCount = 0;
    const RoiEntry& e = edited.detections[d].rois[k];
    const int f = e.function;
    if (f == FuncDefect || f == FuncIgnoreArea || f == FuncPosition || f == FuncSimilarity)
        return;
    if (image.empty() || image.type() != CV_8UC1 || e.roiMask.empty() || e.imageRect.area() <= 0 ||
        e.roiMask.size() != e.imageRect.size() ||
        e.imageRect != clipToImage(e.imageRect, image.size()))
        return;
    // When the stored validity does not fit the image, every pixel counts as valid.
    const cv::Mat& validity = m_validity[d].size() == image.size()
                                  ? m_validity[d]
                                  : cv::Mat(image.size(), CV_8UC1, cv::Scalar(255));
    int lower = 0, upper = 0;
    // The verdict is discarded; the preview leaves only the result and the alarm image.
    judge(d, k, e, image, validity, r, true, lower, upper);
}

void runCameras(std::span<DetectorSet* const> cameras, int d, int threads,
                std::vector<ResultRecord>* records) {
    const int n = static_cast<int>(cameras.size());
    auto one = [&](int i) {
        cameras[i]->alignImage(d);
        cameras[i]->runDetection(d);
    };
    // The thread count is clamped to 1..n, and the calling thread also works: n=3 with threads=8
    // starts two extra threads.
    threads = std::clamp(threads, 1, std::max(n, 1));
    if (threads == 1) {
        for (int i = 0; i < n; ++i)
            one(i);
    } else {
        // Each thread takes the next camera index from the atomic counter. Align and detect for
        // one camera always run on the same thread, in that order.
        std::atomic<int> next{0};
        std::vector<std::jthread> pool;
        for (int t = 1; t < threads; ++t)
            pool.emplace_back([&] {
                for (int i = next++; i < n; i = next++)
                    one(i);
            });
        for (int i = next++; i < n; i = next++)
            one(i);
        // Clearing the pool joins every jthread, so all cameras are done before records are
        // gathered.
        pool.clear();
    }
    if (records != nullptr)
        for (DetectorSet* c : cameras) {
            std::vector<ResultRecord> r = c->takeRecords();
            records->insert(records->end(), r.begin(), r.end());
        }
}
