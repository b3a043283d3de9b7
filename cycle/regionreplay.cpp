/*
 * Re-judges stored result pictures of chosen camera and detection pairs against edited regions, to
 * show which stored verdicts would change. Each ReplaySubject holds its own copies of the
 * parameters, regions, ignore masks and templates, so editing can go on while a replay runs.
 * RegionReplay lists the newest NG and OK pictures of each subject as entries and builds one
 * DetectorSet per subject on first use. judge compares the new verdict of an entry with the stored
 * one. ReplayWorker calls judge for every entry on a low-priority thread, emitting judged after
 * each and finished with the cancel flag.
 */
#include "regionreplay.h"

#include "inspect/detect/detectorset.h"
#include "inspect/templatelibrary.h"
#include "resultimages.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>

namespace {
// The number before the first underscore: "1203_a.jpg" gives 1203; a name without a numeric prefix
// gives -1.
qint64 sequenceOf(const QString& name) {
    bool ok = false;
    const qint64 n = name.section(u'_', 0, 0).toLongLong(&ok);
    return ok ? n : -1;
}

// The newest pictures of a folder, at most n, as absolute paths.
QStringList newestPictures(const QString& folder, int n) {
    QFileInfoList files = QDir(folder).entryInfoList({QStringLiteral("*.jpg")}, QDir::Files);
    // Sorts by sequence, highest first, with the name descending as a tie-break, so "12_a", "9_b",
    // "x" stay in that order and unnumbered pictures come last.
    std::sort(files.begin(), files.end(), [](const QFileInfo& a, const QFileInfo& b) {
        const qint64 x = sequenceOf(a.fileName()), y = sequenceOf(b.fileName());
        return x != y ? x > y : a.fileName() > b.fileName();
    });
    QStringList out;
    for (qsizetype i = 0; i < files.size() && i < n; ++i)
        out << files[i].absoluteFilePath();
    return out;
}

// The frame as the detectors take it; empty when it does not fit the camera.
cv::Mat frameMat(const QImage& img, cv::Size size, bool colour) {
    // The frame is rejected rather than converted when its format or size differs from what the
    // camera's detectors take.
    const QImage::Format want = colour ? QImage::Format_RGBA8888 : QImage::Format_Grayscale8;
    if (img.isNull() || img.format() != want || img.width() != size.width ||
        img.height() != size.height)
        return {};
    const cv::Mat view(img.height(), img.width(), colour ? CV_8UC4 : CV_8UC1,
                       const_cast<uchar*>(img.constBits()), std::size_t(img.bytesPerLine()));
    // The view borrows the QImage's pixels, which belong to the caller's image, so it is cloned
    // before being returned.
    return view.clone();
}
}  // namespace

ReplaySubject ReplaySubject::copyOf(int camera, int detection, const SystemParams& params,
                                    const CameraRoiSet& edited,
                                    const std::array<cv::Mat, kDetections>& ignore,
                                    const TemplateLibrary& templates, cv::Size imageSize) {
    ReplaySubject s;
    s.camera = camera;
    s.detection = detection;
    s.params = params;
    s.rois = edited;
    // A plain cv::Mat copy shares its pixel buffer, so each mask is cloned to keep the editor's
    // later changes out of the replay.
    for (DetectionRois& d : s.rois.detections)
        for (RoiEntry& e : d.rois)
            e.roiMask = e.roiMask.clone();
    for (int d = 0; d < kDetections; ++d)
        s.ignore[std::size_t(d)] = ignore[std::size_t(d)].clone();
    // The subject's templates are shared read-only, from a copy detached from the live library.
    s.templates = std::make_shared<const TemplateLibrary>(templates.detachedCopy());
    s.imageSize = imageSize;
    s.colour = params.enable_color_camera != 0;
    return s;
}

struct RegionReplay::Engine {
    // The inputs point into the subject, so it must stay at one address; m_subjects is not resized
    // after construction. Only the subject's own detection gets templates, and positioning is
    // trained before the regions.
    explicit Engine(ReplaySubject& s) {
        DetectorInputs in;
        in.camera = s.camera;
        in.params = &s.params;
        in.rois = &s.rois;
        in.templates[std::size_t(s.detection)] = s.templates.get();
        in.ignoreMasks = &s.ignore;
        in.imageSize = s.imageSize;
        in.colour = s.colour;
        detectors = std::make_unique<DetectorSet>(in);
        detectors->trainPositioning(s.detection);
        detectors->trainRegions(s.detection);
    }
    std::unique_ptr<DetectorSet> detectors;
};

RegionReplay::RegionReplay(const QString& dir, std::vector<ReplaySubject> subjects)
    : m_subjects(std::move(subjects)) {
    // One engine slot per subject, left empty until the first replay of that subject.
    m_engines.resize(m_subjects.size());
    for (std::size_t s = 0; s < m_subjects.size(); ++s) {
        const ReplaySubject& sub = m_subjects[s];
        for (ResultKind kind : {kNgImage, kOkImage}) {
            const QString frames = frameFolder(dir, sub.camera, sub.detection, kind);
            // For each subject, up to kPicturesPerKind of the newest NG pictures are listed first,
            // then the OK ones.
            for (const QString& picture : newestPictures(
                     resultFolder(dir, sub.camera, sub.detection, kind), kPicturesPerKind)) {
                ReplayEntry e;
                e.subject = int(s);
                e.camera = sub.camera;
                e.detection = sub.detection;
                e.picture = picture;
                // The frame is matched to the picture by file name; when it is missing, the entry
                // can only be reported as not replayable.
                const QString frame = frameFileOf(frames, QFileInfo(picture).fileName());
                if (QFileInfo::exists(frame))
                    e.frame = frame;
                else
                    e.state = ReplayEntry::NotReplayable;  // an older picture: never guessed
                e.storedOk = kind == kOkImage;
                e.nowOk = e.storedOk;
                m_entries.push_back(e);
            }
        }
    }
}

RegionReplay::~RegionReplay() = default;

RegionReplay::Engine* RegionReplay::engine(int s) {
    auto& e = m_engines[std::size_t(s)];
    // Built lazily, so the first replay of each subject pays the cost of training.
    if (!e)
        e = std::make_unique<Engine>(m_subjects[std::size_t(s)]);
    return e.get();
}

bool RegionReplay::run(int i, bool* storedOk) {
    const ReplayEntry& e = m_entries[std::size_t(i)];
    if (e.frame.isEmpty())
        return false;
    const ReplaySubject& sub = m_subjects[std::size_t(e.subject)];
    // readFrame may overwrite storedOk from the frame file; judged passes null because it does not
    // need it.
    const cv::Mat frame = frameMat(readFrame(e.frame, storedOk), sub.imageSize, sub.colour);
    if (frame.empty())
        return false;
    DetectorSet& det = *engine(e.subject)->detectors;
    frame.copyTo(det.currentImage());
    det.alignImage(sub.detection);
    det.runDetection(sub.detection);
    return true;
}

ReplayEntry RegionReplay::judge(int i) {
    // Works on a copy of the entry; the listed entry in m_entries keeps its state.
    ReplayEntry e = m_entries[std::size_t(i)];
    bool storedOk = e.storedOk;
    if (!run(i, &storedOk)) {
        e.state = ReplayEntry::NotReplayable;
        return e;
    }
    e.storedOk = storedOk;  // an OK picture kept beside an NG one says so in its frame
    e.nowOk =
        engine(e.subject)->detectors->detectionOk(m_subjects[std::size_t(e.subject)].detection);
    // Same when the new verdict matches the stored one, Flipped otherwise.
    e.state = e.nowOk == e.storedOk ? ReplayEntry::Same : ReplayEntry::Flipped;
    return e;
}

bool RegionReplay::judged(int i, Judged& out) {
    if (i < 0 || i >= count() || !run(i, nullptr))
        return false;
    const ReplayEntry& e = m_entries[std::size_t(i)];
    const int d = m_subjects[std::size_t(e.subject)].detection;
    // run has succeeded, so the subject's engine is already built.
    const DetectorSet& det = *m_engines[std::size_t(e.subject)]->detectors;
    out.aligned = det.alignedImage().clone();
    out.alarm = det.alarmImage().clone();
    out.ok = det.detectionOk(d);
    out.results.clear();
    // The result count is clamped, so a negative region count yields no results and a larger one
    // stops at kMaxRois.
    const int n = std::clamp(
        m_subjects[std::size_t(e.subject)].rois.detections[std::size_t(d)].count, 0, kMaxRois);
    for (int k = 0; k < n; ++k)
        out.results.push_back(det.result(d, k));
    return true;
}

ReplayTally RegionReplay::tally() const {
    ReplayTally t;
    for (const ReplayEntry& e : m_entries) {
        switch (e.state) {
            case ReplayEntry::Waiting:
                ++t.waiting;
                break;
            case ReplayEntry::NotReplayable:
                ++t.notReplayable;
                break;
            case ReplayEntry::Same:
            case ReplayEntry::Flipped: {
                const bool flipped = e.state == ReplayEntry::Flipped;
                (e.storedOk ? t.ok : t.ng) += 1;
                (e.storedOk ? t.okFlipped : t.ngFlipped) += flipped ? 1 : 0;
                break;
            }
        }
    }
    return t;
}

// --- the worker ------------------------------------------------------------------

class ReplayWorker::Thread final : public QThread {
public:
    explicit Thread(ReplayWorker& w) : m_w(w) {}
    void run() override {
        const int n = m_w.m_replay.count();
        // Cancellation is checked before each entry, so an entry already being judged runs to its
        // end.
        for (int i = 0; i < n && !m_w.m_cancel; ++i) {
            const ReplayEntry e = m_w.m_replay.judge(i);
            emit m_w.judged(i, e);
        }
    }

private:
    ReplayWorker& m_w;
};

ReplayWorker::ReplayWorker(RegionReplay& replay, QObject* parent)
    : QObject(parent), m_replay(replay), m_thread(std::make_unique<Thread>(*this)) {
    qRegisterMetaType<ReplayEntry>();
    ReplayWorker* self = this;
    // finished reports whether the run was cancelled, read once the thread has ended.
    connect(m_thread.get(), &QThread::finished, this,
            [self] { emit self->finished(self->m_cancel.load()); });
}

ReplayWorker::~ReplayWorker() {
    // The current entry still finishes before wait returns.
    m_cancel = true;
    m_thread->wait();
}

void ReplayWorker::start() {
    // Clearing the flag lets a later start run over every entry again from the first.
    m_cancel = false;
    m_thread->start(QThread::LowPriority);
}

bool ReplayWorker::running() const {
    return m_thread->isRunning();
}
