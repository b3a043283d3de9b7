#pragma once

#include "inspect/detect/detectorset.h"
#include "inspect/roiset.h"
#include "systemparams.h"

#include <QImage>
#include <QObject>
#include <QString>
#include <QThread>
#include <array>
#include <atomic>
#include <memory>
#include <opencv2/core.hpp>
#include <vector>

class TemplateLibrary;

// What one camera and detection is judged with in a replay: copies of the
// edited regions, ignore points, parameters and the detection's templates,
// taken on the GUI thread so that the replay shares nothing with the cycle.
struct ReplaySubject {
    int camera = 0;
    int detection = 0;
    SystemParams params;
    CameraRoiSet rois;  // the edited set
    std::array<cv::Mat, kDetections> ignore;
    std::shared_ptr<const TemplateLibrary> templates;  // detached copy of the detection's library
    cv::Size imageSize;
    bool colour = false;  // 32-bit RGBA frames

    // Deep copies of everything the replay reads.
    static ReplaySubject copyOf(int camera, int detection, const SystemParams& params,
                                const CameraRoiSet& edited,
                                const std::array<cv::Mat, kDetections>& ignore,
                                const TemplateLibrary& templates, cv::Size imageSize);
};

// One stored result picture of a replay.
struct ReplayEntry {
    enum State { Waiting, Same, Flipped, NotReplayable };
    int subject = 0;
    int camera = 0, detection = 0;
    QString picture;       // absolute path of the stored picture
    QString frame;         // absolute path of its camera frame; empty when none was kept
    bool storedOk = true;  // the verdict it was stored under
    bool nowOk = true;     // the verdict of the edited regions
    State state = Waiting;
};

// Counts of a replay: judged pictures per stored verdict, their flips, and the
// pictures that could not be judged (no frame, or a frame that does not fit).
struct ReplayTally {
    int ok = 0, okFlipped = 0;
    int ng = 0, ngFlipped = 0;
    int notReplayable = 0;
    int waiting = 0;
    bool operator==(const ReplayTally&) const = default;
};

// A what-if replay of edited regions: the newest stored OK and NG pictures of
// every changed camera and detection are judged again, on the camera frames
// kept beside them, with the full detection (alignment and regions) of the
// edited set, and compared with the verdict they were stored under.
// Plain and synchronous: the owner decides the thread (one at a time).
class RegionReplay {
public:
    static constexpr int kPicturesPerKind = 50;

    // Lists the pictures (newest first, NG folder then OK folder per subject).
    RegionReplay(const QString& dir, std::vector<ReplaySubject> subjects);
    ~RegionReplay();
    RegionReplay(const RegionReplay&) = delete;
    RegionReplay& operator=(const RegionReplay&) = delete;

    int count() const { return int(m_entries.size()); }
    int subjectCount() const { return int(m_subjects.size()); }
    const ReplaySubject& subject(int s) const { return m_subjects[std::size_t(s)]; }
    const ReplayEntry& entry(int i) const { return m_entries[std::size_t(i)]; }
    // Takes the outcome a worker reported for entry i.
    void setEntry(int i, const ReplayEntry& e) { m_entries[std::size_t(i)] = e; }
    ReplayTally tally() const;

    // Judges entry i with the edited regions (the subject's detectors are
    // trained on first use) and returns its outcome.
    ReplayEntry judge(int i);

    // Entry i's frame judged with the edited regions, for showing: the aligned
    // frame and every region's result. False when the entry is not replayable.
    struct Judged {
        cv::Mat aligned;
        std::vector<RoiResult> results;
        cv::Mat alarm;  // alarm pixels, image size
        bool ok = true;
    };
    bool judged(int i, Judged& out);

private:
    struct Engine;
    Engine* engine(int s);
    bool run(int i, bool* ok);

    std::vector<ReplaySubject> m_subjects;
    std::vector<std::unique_ptr<Engine>> m_engines;
    std::vector<ReplayEntry> m_entries;
};

// Runs a replay on one thread of its own: entries are judged in order, each
// outcome comes back to the receiver's thread as a queued signal. The replay
// belongs to the worker until finished() (or the worker's destruction, which
// cancels and waits).
class ReplayWorker : public QObject {
    Q_OBJECT
public:
    explicit ReplayWorker(RegionReplay& replay, QObject* parent = nullptr);
    ~ReplayWorker() override;
    void start();
    // Stops after the entry in work; finished(true) follows.
    void cancel() { m_cancel = true; }
    bool running() const;

signals:
    void judged(int index, const ReplayEntry& entry);
    void finished(bool cancelled);

private:
    class Thread;
    RegionReplay& m_replay;
    std::atomic<bool> m_cancel{false};
    std::unique_ptr<Thread> m_thread;
};

Q_DECLARE_METATYPE(ReplayEntry)
