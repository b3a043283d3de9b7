// bench_drawing [runs]: the region editor's drawing on one camera of 1600 x 1200
// shown at 1280 x 960, on the real editor, detectors, view and parameter panel:
//   slider     one step of a slider of a 300 x 300 spot region until its preview
//              is judged and the view repainted
//   gesture    one finger move of a free-hand region until the view is repainted,
//              along a gesture of 8000 points (median and the slowest, at its end)
//   replay     the what-if replay of 100 stored pictures (50 NG, 50 OK) with
//              their camera frames, judged on one thread with the edited regions,
//              against the same judgements on frames already in memory
#include "cammerwidget.h"
#include "cycletimers.h"
#include "detectorcamera.h"
#include "globals.h"
#include "inspect/detect/detectorset.h"
#include "inspect/roiset.h"
#include "inspect/templatelibrary.h"
#include "inspect/vision_globals.h"
#include "inspectioncycle.h"
#include "keyboardhost.h"
#include "operatorprompt.h"
#include "platform.h"
#include "regioneditor.h"
#include "regionpanel.h"
#include "regionreplay.h"
#include "resultimages.h"
#include "slider.h"
#include "systemparams.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <memory>
#include <opencv2/imgproc.hpp>
#include <vector>

namespace {

// kW x kH is the image size and kShowW x kShowH the view size; 1600 / 1280 = 1.25 is the "image =
// view x 1.25" factor used by the region coordinates below.
constexpr int kW = 1600, kH = 1200, kShowW = 1280, kShowH = 960;

// Takes the vector by value, so sorting leaves the caller's samples untouched. It returns the
// upper median for even counts (4 samples give index 2, the third smallest) and 0 when there are
// no samples.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Textured steel with dark cavities and light specks.
cv::Mat mould(int seed) {
    // The texture comes from a fixed RNG seed, so every call shares the same base; only the noise
    // added later depends on seed.
    cv::Mat f(kH, kW, CV_32F);
    cv::RNG(7).fill(f, cv::RNG::NORMAL, 0, 1);
    cv::GaussianBlur(f, f, cv::Size(0, 0), 2.0);
    cv::Mat out;
    // Scale 40 and offset 120 map the unit normal field to about 80..160 grey, saturated into
    // 0..255.
    f.convertTo(out, CV_8U, 40, 120);
    // Six 360 x 360 cavities at x 100, 580, 1060 and y 150, 650, all inside the 1600 x 1200 frame.
    for (int i = 0; i < 6; ++i)
        cv::rectangle(out, cv::Rect(100 + (i % 3) * 480, 150 + (i / 3) * 500, 360, 360),
                      cv::Scalar(35), cv::FILLED);
    // Integer uniform noise in [-3, 4), so -3..3; the add saturates to 8 bits, which keeps frames
    // with different seeds slightly apart.
    cv::Mat noise(out.size(), CV_8S);
    cv::RNG(std::uint64_t(seed)).fill(noise, cv::RNG::UNIFORM, -3, 4);
    cv::add(out, noise, out, cv::noArray(), CV_8U);
    return out;
}

// The cycle is built before the editor, so until editor is assigned the host reports source -1 and
// not shown.
class Host final : public CycleHost {
public:
    RegionEditor* editor = nullptr;
    int editorSource() const override { return editor ? editor->source() : -1; }
    bool editorShown() const override { return editor && editor->isOpen(); }
};

// CPU time of the calling thread: the replay's cost on one core, whatever
// else the machine runs meanwhile.
double threadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    // Seconds and nanoseconds are folded into one millisecond value, e.g. 2 s + 500000000 ns gives
    // 2500 ms.
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// 100 stored pictures with their frames, replayed with camera 1's edited
// regions (a defect region on every cavity besides the spot region).
bool benchReplay(const QString& dir, const SystemParams& p, RegionEditor& editor,
                 const TemplateLibrary& lib, const std::array<cv::Mat, kDetections>& ignore) {
    constexpr int kPictures = 100;
    // A copy of camera 0's edited set, so the regions added here do not reach the editor.
    CameraRoiSet edited = editor.edited(0);
    DetectionRois& det = edited.detections[1];
    // Resetting the count to 1 keeps only the spot region at index 0; the free-hand region drawn
    // in main sits at index 1 and is overwritten by the first cavity region, leaving 7 regions.
    det.count = 1;
    for (int i = 0; i < 6; ++i) {
        // view pixels: image = view x 1.25
        RoiEntry& r = det.rois[std::size_t(det.count++)];
        r.function = FuncDefect;
        // Each region is the cavity grown by 10 image pixels on every side and then scaled to view
        // pixels with integer arithmetic; for i = 0 that is 90..470 x 140..520 in the image,
        // giving 72, 112, 376, 416.
        r.x1 = (90 + (i % 3) * 480) * 4 / 5;
        r.y1 = (140 + (i / 3) * 500) * 4 / 5;
        r.x2 = (470 + (i % 3) * 480) * 4 / 5;
        r.y2 = (520 + (i / 3) * 500) * 4 / 5;
        r.minWH = 3;
        r.sensitivity = 30;
        r.area = 20;
        r.rebuild();
    }
    std::vector<cv::Mat> frames;
    for (int i = 0; i < kPictures; ++i) {
        // Even pictures are NG and odd ones OK, 50 each.
        const bool ok = i % 2 == 1;
        cv::Mat f = mould(10 + i);
        if (!ok)
            cv::rectangle(f, cv::Rect(200 + (i % 5) * 20, 250, 120, 90), cv::Scalar(210),
                          cv::FILLED);
        const ResultKind kind = ok ? kOkImage : kNgImage;
        const QString pictures = resultFolder(dir, 0, 1, kind);
        const QString frameDir = frameFolder(dir, 0, 1, kind);
        QDir().mkpath(pictures);
        QDir().mkpath(frameDir);
        // Names run from 100100 to 100199; the seconds field is i modulo 60, padded to two digits.
        const QString name = QStringLiteral("%1_2026-03-02_09.00.%2.000.jpg")
                                 .arg(100100 + i)
                                 .arg(i % 60, 2, 10, QLatin1Char('0'));
        // The QImage wraps f's pixels without copying, so f must stay alive through both writes.
        const QImage img(f.data, f.cols, f.rows, int(f.step), QImage::Format_Grayscale8);
        // Each picture is written both as a JPEG in the result folder and as a frame next to it;
        // the first failure ends the bench.
        if (!writeJpeg(img, pictures + u'/' + name) ||
            !writeFrame(img, ok, frameFileOf(frameDir, name))) {
            std::printf("the stored pictures could not be written\n");
            return false;
        }
        frames.push_back(f);
    }
    QElapsedTimer t;
    t.start();
    const double cpu0 = threadCpuMs();
    // Building the replay is inside the timed span, so both the wall and CPU figures include
    // setting it up.
    RegionReplay replay(dir,
                        {ReplaySubject::copyOf(0, 1, p, edited, ignore, lib, cv::Size(kW, kH))});
    for (int i = 0; i < replay.count(); ++i)
        replay.setEntry(i, replay.judge(i));
    const double replayMs = t.nsecsElapsed() / 1e6;
    const double replayCpuMs = threadCpuMs() - cpu0;
    const ReplayTally tally = replay.tally();

    // baseline: the detections alone on the frames in memory, trained alike
    CameraRoiSet copy = edited;
    DetectorInputs in;
    in.params = &p;
    in.rois = &copy;
    // Only detection 1's template library is given, the only detection holding regions here.
    in.templates[1] = &lib;
    in.ignoreMasks = &ignore;
    in.imageSize = cv::Size(kW, kH);
    t.restart();
    const double cpu1 = threadCpuMs();
    DetectorSet det2(in);
    // Positioning is trained before regions, the order used everywhere in these benches, and
    // before any alignImage call.
    det2.trainPositioning(1);
    det2.trainRegions(1);
    for (const cv::Mat& f : frames) {
        // Copying into the detectors' current image stands in for a camera grab; alignment must
        // come before detection.
        f.copyTo(det2.currentImage());
        det2.alignImage(1);
        det2.runDetection(1);
    }
    const double baseMs = t.nsecsElapsed() / 1e6;
    const double baseCpuMs = threadCpuMs() - cpu1;
    // and the frames' reading alone
    t.restart();
    for (int i = 0; i < replay.count(); ++i) {
        bool ok = false;
        // The frames are read and thrown away to time the file reading alone; ok is not checked.
        readFrame(replay.entry(i).frame, &ok);
    }
    const double readMs = t.nsecsElapsed() / 1e6;
    std::printf(
        "replay of %d stored pictures: %.0f ms of CPU on its thread; the judgements alone %.0f ms "
        "of CPU (x%.2f)\n",
        replay.count(), replayCpuMs, baseCpuMs, baseCpuMs > 0 ? replayCpuMs / baseCpuMs : 0.0);
    std::printf(
        "replay of %d stored pictures (%d x %d) on one thread: %.0f ms; the judgements "
        "alone on frames in memory %.0f ms (x%.2f), reading the frames alone %.0f ms; judged %d OK "
        "and %d NG, %d not replayable\n",
        replay.count(), kW, kH, replayMs, baseMs, baseMs > 0 ? replayMs / baseMs : 0.0, readMs,
        tally.ok, tally.ng, tally.notReplayable);
    // Success needs all 100 pictures listed and every one replayable; the OK and NG counts are
    // only printed.
    return replay.count() == kPictures && tally.notReplayable == 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Runs offscreen unless the caller picked a platform, so no display is needed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // A given run count is raised to at least 5 (a non-number reads as 0, so it also gives 5); the
    // default is 101.
    const int runs = argc > 1 ? std::max(5, std::atoi(argv[1])) : 101;
    loadTextTable();
    SetViewGeometry(kW, kH, kShowW, kShowH);
    // Templates, parameter database, frames and pictures all live in this directory, which is
    // removed when main returns.
    QTemporaryDir dir;
    SystemParams p;
    p.enable_defect_detect = 1;
    p.enable_spot_detect = 1;
    p.enable_display_detail = 1;
    p.enable_correct = 0;
    p.location_adge = 40;
    p.min_spot = 1;
    p.minimum_size = 3;
    p.minimum_area = 3;
    p.enable_first_detect = 0;
    p.cavity_detect = 10;
    p.max_mold_num = 10;
    // Derived values are computed only after every parameter above has been set.
    params::deriveModeValues(p);
    {
        // The inner scope drops this handle, but the connection stays registered as "bench" and is
        // fetched again for the editor.
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench"));
        db.setDatabaseName(dir.filePath(QStringLiteral("PARAM.db")));
        db.open();
        QSqlQuery(db).exec(QStringLiteral("create table cammer0 (name text, value text)"));
    }

    // one camera: a 300 x 300 (image pixels) spot region in detection 1
    CameraRoiSet rois;
    RoiEntry& e = rois.detections[1].rois[0];
    e.function = FuncSpot;
    // packLowHigh8 combines the two limits 0 and 60 into the one minWH field.
    e.minWH = packLowHigh8(0, 60);
    e.sensitivity = 20;
    e.area = 5000;
    // View 160..400 x 200..440 becomes image 200..500 x 250..550, the 300 x 300 region the slider
    // figure names.
    e.x1 = 160;  // view pixels: image = view x 1.25
    e.y1 = 200;
    e.x2 = 400;
    e.y2 = 440;
    e.rebuild();
    rois.detections[1].count = 1;
    std::array<std::unique_ptr<TemplateLibrary>, kDetections> libs;
    std::array<cv::Mat, kDetections> ignore;
    DetectorInputs in;
    in.params = &p;
    in.rois = &rois;
    for (int d = 0; d < kDetections; ++d) {
        // Each detection gets a library and an all-zero ignore mask at full image size; the
        // folders come out as cammer11, cammer12 and so on.
        libs[std::size_t(d)] = std::make_unique<TemplateLibrary>(dir.path(), 0, d, 10, false);
        ignore[std::size_t(d)] = cv::Mat::zeros(kH, kW, CV_8UC1);
        in.templates[std::size_t(d)] = libs[std::size_t(d)].get();
        QDir(dir.path()).mkpath(QStringLiteral("cammer1%1").arg(d + 1));
    }
    in.ignoreMasks = &ignore;
    in.imageSize = cv::Size(kW, kH);
    DetectorSet detectors(in);
    // The template must be stored before training, since positioning and regions are trained from
    // library 1.
    libs[1]->storeTemplate(0, mould(1));
    detectors.trainPositioning(1);
    detectors.trainRegions(1);
    cv::Mat frame = mould(2);
    DetectorCamera::Parts cp;
    cp.index = 0;
    cp.detectors = &detectors;
    cp.rois = &rois;
    for (int d = 0; d < kDetections; ++d)
        cp.templates[std::size_t(d)] = libs[std::size_t(d)].get();
    // Every grab copies the same frame; the lambda holds frame by reference, so frame must outlive
    // camera.
    cp.frames = [&frame](cv::Mat& out) {
        frame.copyTo(out);
        return true;
    };
    DetectorCamera camera(std::move(cp));

    // A fake clock and timer source let the cycle run without waiting on wall time.
    FakeClock clock(QDateTime(QDate(2026, 3, 2), QTime(9, 0), Qt::UTC));
    FakeTimerSource timers(clock);
    MemoryCycleIo io;
    Host host;
    InspectionCycle cycle(&p, io, host, timers, clock);
    QWidget window;
    window.resize(kShowW, kShowH);
    CammerWidget view(0, &window);
    view.setGeometry(0, 0, kShowW, kShowH);
    KeyboardHost keys(&window);
    // Both pointers start null because the hooks are built before the editor and panel exist;
    // refreshViews uses editorPtr unchecked, so it must not fire before editorPtr is set below.
    RegionPanel* panel = nullptr;
    RegionEditor* editorPtr = nullptr;
    RegionEditor::Parts parts;
    parts.dir = dir.path();
    parts.params = &p;
    parts.cycle = &cycle;
    EditorCamera ec;
    ec.rois = &rois;
    ec.masks = &ignore;
    for (int d = 0; d < kDetections; ++d)
        ec.libs[std::size_t(d)] = libs[std::size_t(d)].get();
    ec.detectors = &detectors;
    ec.cycle = &camera;
    parts.cameras.push_back(ec);
    cycle.setCameras({&camera});
    FixedAnswerPrompt yes(true);
    parts.prompt = &yes;
    parts.record = [](const QString&) {};
    parts.db = QSqlDatabase::database(QStringLiteral("bench"));
    // what the main window does: copy the state into the view and paint it now
    parts.hooks.refreshViews = [&] {
        editorPtr->fillView(0, view.state());
        view.repaint();
    };
    parts.hooks.refreshPanel = [&] {
        if (panel)
            panel->SlotRefresh();
    };
    RegionEditor editor(std::move(parts));
    editorPtr = &editor;
    host.editor = &editor;
    panel = new RegionPanel(editor, keys, QSize(kShowW, kShowH), &window);
    cycle.start();
    cycle.StartDetect();
    window.show();
    // The bench needs the editor to land on the template picture; anything else ends it with
    // status 1.
    if (!editor.openForSetUp(0) || editor.source() != kSourceTemplate) {
        std::printf("the editor did not open on the template\n");
        return 1;
    }
    // The spot region lives in detection 1, so the editor must be editing that one.
    if (editor.editedDetection() != 1)
        editor.SlotChangeDetect(1);
    QApplication::processEvents();

    // slider step: preview and repaint
    editor.touchPressed(0, {280, 320});
    editor.touchReleased(0);
    if (editor.selectedRegion(0) != 0 || panel->isHidden()) {
        std::printf("the region was not selected\n");
        return 1;
    }
    std::vector<double> step, judgeOnly;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        // Alternating Add and Sub moves the slider back and forth between two values, so each step
        // is a real change and the value cannot run into a limit.
        i % 2 ? panel->slider(1)->Sub() : panel->slider(1)->Add();
        step.push_back(t.nsecsElapsed() / 1e6);
        t.restart();
        // The same preview judgement without the slider, panel or repaint, on the template image.
        detectors.previewRoi(1, 0, editor.edited(0), libs[1]->image(0));
        judgeOnly.push_back(t.nsecsElapsed() / 1e6);
    }
    if (!editor.previewShown()) {
        std::printf("no preview shown\n");
        return 1;
    }
    std::printf(
        "slider step of a 300 x 300 region to preview and repaint: median %.2f ms "
        "(the preview's judgement alone %.2f ms)\n",
        median(step), median(judgeOnly));

    // a long gesture: every move repaints the view with the points so far
    constexpr int kMoves = 8000;
    // The operation change and free-hand mode must both come before the press, which starts the
    // stroke at the view centre.
    editor.SlotChangeOp();
    editor.SlotDrawHand();
    editor.touchPressed(0, {640, 480});
    std::vector<double> moves;
    moves.reserve(kMoves);
    for (int i = 1; i < kMoves; ++i) {
        // A spiral with 0.01 rad per point and a radius growing from 150 to about 470 over 7999
        // moves; at its widest it reaches x 1110 and y 950, still inside the 1280 x 960 view.
        const double a = i * 0.01;
        const cv::Point2d pt(640 + (150 + i * 0.04) * std::cos(a),
                             480 + (150 + i * 0.04) * std::sin(a));
        QElapsedTimer t;
        t.start();
        editor.touchMoved(0, pt);
        moves.push_back(t.nsecsElapsed() / 1e6);
    }
    // The last 500 of the 7999 timed moves show whether moves get slower as the stroke grows.
    const std::vector<double> tail(moves.end() - 500, moves.end());
    std::printf(
        "touch move to repaint along a %d-point gesture: median %.2f ms, last 500 "
        "median %.2f ms, slowest %.2f ms\n",
        kMoves, median(moves), median(tail), *std::max_element(moves.begin(), moves.end()));
    editor.touchReleased(0);
    const int regions = editor.edited(0).detections[1].count;
    std::printf("regions after the gesture: %d\n", regions);
    // Releasing must add exactly one region to the spot region, giving 2; any other count ends the
    // bench with status 1.
    if (regions != 2)
        return 1;
    // The replay reuses the editor, parameters, detection 1's library and ignore masks; its result
    // decides the exit status.
    return benchReplay(dir.path(), p, editor, *libs[1], ignore) ? 0 : 1;
}
