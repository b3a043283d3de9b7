// bench_editor [runs]: the waits of the region editor with 8 cameras of
// 1600 x 1200 and 20 regions each, on the real editor, cycle, detectors,
// template files and parameter store:
//   open       "Area Settings" until the editor shows the template (vs. copying
//              the eight region sets alone; the ignore points are shared until written)
//   next       "Next Picture" through 500 stored NG pictures (vs. decoding one)
//   save       a changed region on every camera: store, record and retrain
//   add        "Add As Temp" in an NG alarm until the alarm output is off
#include "cameraviewstate.h"
#include "cycletimers.h"
#include "detectorcamera.h"
#include "globals.h"
#include "inspect/detect/detectorset.h"
#include "inspect/roiset.h"
#include "inspect/templatelibrary.h"
#include "inspect/vision_globals.h"
#include "inspectioncycle.h"
#include "operatorprompt.h"
#include "platform.h"
#include "recordbrowser.h"
#include "regioneditor.h"
#include "systemparams.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <vector>

namespace {

// Eight cameras, each with 20 regions in detection 1 over 20 cavities.
constexpr int kW = 1600, kH = 1200, kCameras = 8, kRegions = 20;

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

cv::Rect cavity(int i) {
    // A 5 x 4 grid of 220 x 200 cavities; for example i = 7 is column 2, row 1, at (680, 350), and
    // i = 19 ends at 1500, 1110, inside the frame.
    return {80 + (i % 5) * 300, 70 + (i / 5) * 280, 220, 200};
}

// Textured steel with 20 dark cavities; a part left in cavity partLeft (-1: none).
cv::Mat mould(int seed, int partLeft = -1) {
    // The texture has a fixed seed shared by every frame; only the noise depends on seed.
    cv::Mat f(kH, kW, CV_32F);
    cv::RNG(7).fill(f, cv::RNG::NORMAL, 0, 1);
    cv::GaussianBlur(f, f, cv::Size(0, 0), 2.0);
    cv::Mat out;
    f.convertTo(out, CV_8U, 40, 120);
    for (int i = 0; i < kRegions; ++i)
        cv::rectangle(out, cavity(i), cv::Scalar(35), cv::FILLED);
    if (partLeft >= 0)
        cv::rectangle(out, cavity(partLeft) + cv::Point(40, 40) - cv::Size(80, 80), cv::Scalar(210),
                      cv::FILLED);
    cv::Mat noise(out.size(), CV_8S);
    cv::RNG(std::uint64_t(seed)).fill(noise, cv::RNG::UNIFORM, -3, 4);
    cv::add(out, noise, out, cv::noArray(), CV_8U);
    return out;
}

struct Camera {
    // The steps run in order: regions, detectors, template 0 and positioning, two more templates
    // aligned to it, region training, then the camera. Alignment needs positioning trained first,
    // and region training needs all three templates stored.
    Camera(int c, const QString& dir, const SystemParams& params) {
        rois.camera = c;
        DetectionRois& det = rois.detections[1];
        for (int i = 0; i < kRegions; ++i) {
            RoiEntry& e = det.rois[std::size_t(i)];
            // Each region is its cavity grown by 8 on every side; cavity 0 at (80, 70, 220, 200)
            // gives 72, 62, 308, 278.
            const cv::Rect r = cavity(i) + cv::Point(-8, -8) + cv::Size(16, 16);
            e.x1 = r.x;
            e.y1 = r.y;
            e.x2 = r.x + r.width;
            e.y2 = r.y + r.height;
            e.minWH = 3;
            e.sensitivity = 30;
            e.area = 50;
            e.rebuild();
        }
        det.count = kRegions;
        DetectorInputs in;
        in.camera = c;
        in.params = &params;
        in.rois = &rois;
        for (int d = 0; d < kDetections; ++d) {
            libs[std::size_t(d)] = std::make_unique<TemplateLibrary>(dir, c, d, 10, false);
            ignore[std::size_t(d)] = cv::Mat::zeros(kH, kW, CV_8UC1);
            in.templates[std::size_t(d)] = libs[std::size_t(d)].get();
        }
        // Folders are named by camera number plus 1 and detection number, e.g. cammer12 and
        // cammer11 for camera 0.
        QDir(dir).mkpath(QStringLiteral("cammer%1%2").arg(c + 1).arg(2));
        QDir(dir).mkpath(QStringLiteral("cammer%1%2").arg(c + 1).arg(1));
        in.ignoreMasks = &ignore;
        in.imageSize = cv::Size(kW, kH);
        detectors = std::make_unique<DetectorSet>(in);
        libs[1]->storeTemplate(0, mould(1));
        detectors->trainPositioning(1);
        for (int s = 1; s < 3; ++s) {
            mould(100 + s).copyTo(detectors->currentImage());
            detectors->alignImage(1);
            // Templates 1 and 2 are stored already aligned to template 0, so all three share its
            // position.
            libs[1]->storeTemplate(s, detectors->alignedImage());
        }
        detectors->trainRegions(1);
        // A frame with no part left, which the bench expects to judge OK.
        frame = mould(10 + c);
        DetectorCamera::Parts parts;
        parts.index = c;
        parts.detectors = detectors.get();
        parts.rois = &rois;
        for (int d = 0; d < kDetections; ++d)
            parts.templates[std::size_t(d)] = libs[std::size_t(d)].get();
        // Captures this; each Camera is held by unique_ptr, so its address, and thus frame, stays
        // fixed while the vector grows.
        parts.frames = [this](cv::Mat& out) {
            frame.copyTo(out);
            return true;
        };
        camera = std::make_unique<DetectorCamera>(std::move(parts));
    }
    CameraRoiSet rois;
    std::array<std::unique_ptr<TemplateLibrary>, kDetections> libs;
    std::array<cv::Mat, kDetections> ignore;
    std::unique_ptr<DetectorSet> detectors;
    cv::Mat frame;
    std::unique_ptr<DetectorCamera> camera;
};

// The two alarm hooks use editor without a check, so it must be assigned before the cycle raises
// an alarm.
class Host final : public CycleHost {
public:
    RegionEditor* editor = nullptr;
    void prepareEditorForAlarm() override { editor->prepareForAlarm(); }
    void refreshEditor() override { editor->alarmReleased(); }
    int editorSource() const override { return editor ? editor->source() : -1; }
    bool editorShown() const override { return editor && editor->isOpen(); }
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // A given run count is raised to at least 3 (a non-number gives 3); the default is 15.
    const int runs = argc > 1 ? std::max(3, std::atoi(argv[1])) : 15;
    loadTextTable();
    SetViewGeometry(kW, kH, kW, kH);
    QTemporaryDir dir;
    SystemParams p;
    p.enable_defect_detect = 1;
    p.enable_correct = 0;
    p.angle = 0;
    p.location_adge = 40;
    p.min_spot = 1;
    p.minimum_size = 3;
    p.minimum_area = 3;
    p.difference_multiplier = 0;
    p.enable_first_detect = 0;
    p.cavity_detect = 10;
    p.max_mold_num = 10;
    p.ng_max_num = 100;
    p.ok_record_max_num = 50;
    params::deriveModeValues(p);

    {
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench"));
        db.setDatabaseName(dir.filePath(QStringLiteral("PARAM.db")));
        db.open();
        QSqlQuery q(db);
        for (int c = 0; c < kCameras; ++c)
            q.exec(QStringLiteral("create table cammer%1 (name text, value text)").arg(c));
    }
    QSqlDatabase db = QSqlDatabase::database(QStringLiteral("bench"));
    std::vector<std::unique_ptr<Camera>> cams;
    for (int c = 0; c < kCameras; ++c) {
        cams.push_back(std::make_unique<Camera>(c, dir.path(), p));
        // Each camera's regions are stored before the editor exists, so the store starts out
        // matching the in-memory sets.
        saveRois(cams.back()->rois, db);
    }
    FakeClock clock(QDateTime(QDate(2026, 3, 2), QTime(9, 0), Qt::UTC));
    FakeTimerSource timers(clock);
    MemoryCycleIo io;
    Host host;
    InspectionCycle cycle(&p, io, host, timers, clock);
    std::vector<CycleCamera*> raw;
    RegionEditor::Parts parts;
    parts.dir = dir.path();
    parts.params = &p;
    parts.cycle = &cycle;
    for (auto& cam : cams) {
        raw.push_back(cam->camera.get());
        EditorCamera ec;
        ec.rois = &cam->rois;
        ec.masks = &cam->ignore;
        for (int d = 0; d < kDetections; ++d)
            ec.libs[std::size_t(d)] = cam->libs[std::size_t(d)].get();
        ec.detectors = cam->detectors.get();
        ec.cycle = cam->camera.get();
        parts.cameras.push_back(ec);
    }
    cycle.setCameras(raw);
    FixedAnswerPrompt yes(true);
    parts.prompt = &yes;
    parts.record = [](const QString&) {};
    parts.db = db;
    RegionEditor editor(std::move(parts));
    host.editor = &editor;
    cycle.start();
    cycle.StartDetect();

    // open: "Area Settings" and back, against copying the region sets alone
    std::vector<double> open, copy;
    std::vector<CameraRoiSet> sets(kCameras);
    // Each run opens and returns without changes; the eight-set copy stands in for the editor's
    // own work.
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        if (!editor.openForSetUp(0)) {
            std::printf("the editor did not open\n");
            return 1;
        }
        open.push_back(t.nsecsElapsed() / 1e6);
        editor.SlotReturn();
        t.restart();
        for (int c = 0; c < kCameras; ++c)
            sets[std::size_t(c)] = cams[std::size_t(c)]->rois;
        copy.push_back(t.nsecsElapsed() / 1e6);
    }
    std::printf(
        "open with %d cameras: median %.3f ms (copying the eight region sets alone %.3f ms)\n",
        kCameras, median(open), median(copy));

    // next picture through 500 stored NG pictures
    const QString ng = RecordBrowser::folder(dir.path(), 0, 1, false);
    QDir().mkpath(ng);
    cv::Mat bgr;
    // One picture with a part in cavity 7 is encoded once, and the other 499 are file copies of
    // it, giving 500 NG pictures named 100000 to 100499.
    cv::cvtColor(mould(5, 7), bgr, cv::COLOR_GRAY2BGR);
    const QString first = ng + QStringLiteral("/100000_2026-03-02_09.00.00.000.jpg");
    cv::imwrite(first.toStdString(), bgr);
    for (int k = 1; k < 500; ++k)
        QFile::copy(first, ng + QStringLiteral("/%1_2026-03-02_09.00.00.000.jpg").arg(100000 + k));
    editor.openForSetUp(0);
    // The editor has to be open before switching to the NG records as its source.
    editor.SlotChangeSource(kSourceNgRecords);
    std::vector<double> next, decode;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        editor.SlotTempNext();
        next.push_back(t.nsecsElapsed() / 1e6);
        t.restart();
        // Decoding alone includes the same BGR to RGBA conversion, so it compares one step of
        // paging.
        cv::Mat m = cv::imread(first.toStdString(), cv::IMREAD_COLOR);
        cv::cvtColor(m, m, cv::COLOR_BGR2RGBA);
        decode.push_back(t.nsecsElapsed() / 1e6);
    }
    std::printf("next picture of %d: median %.2f ms (decoding one picture alone %.2f ms)\n",
                editor.records().count(), median(next), median(decode));
    editor.SlotReturn();

    // save: one changed region on every camera, stored, recorded, retrained
    std::vector<double> save, retrain;
    for (int i = 0; i < runs; ++i) {
        editor.openForSetUp(0);
        for (int c = 0; c < kCameras; ++c)
            editor.edited(c).detections[1].rois[0].sensitivity = 30 + (i % 2 ? 1 : 2);
        QElapsedTimer t;
        t.start();
        editor.SlotReturn();
        save.push_back(t.nsecsElapsed() / 1e6);
        t.restart();
        for (auto& cam : cams)
            cam->detectors->trainRegions(1);
        retrain.push_back(t.nsecsElapsed() / 1e6);
    }
    std::printf("save of %d cameras: median %.2f ms (their retraining alone %.2f ms)\n", kCameras,
                median(save), median(retrain));

    // add as template in an NG alarm, until the alarm output is off
    std::vector<double> add;
    // At most 5 runs, each placing the part in one more cavity (7 to 11).
    for (int i = 0; i < std::min(runs, 5); ++i) {
        // a part in another cavity each time: the one added before is known now
        cams[3]->frame = mould(40 + i, 7 + i);
        // A 200 ms pulse on input 0, then 3 s of fake time for the cycle to grab and judge; the
        // bench then expects the alarm state with output 2 high.
        io.setInput(0, true);
        timers.advance(200);
        io.setInput(0, false);
        timers.advance(3000);
        if (cycle.alarmState() != InspectionCycle::kAlarm || !io.level(2)) {
            // The diagnostic prints the run state, the alarm state, camera 3's verdict and output
            // 0.
            std::printf("no alarm raised (run %d, alarm state %d, camera ok %d, clamp %d)\n",
                        cycle.runState(), cycle.alarmState(),
                        cams[3]->camera->detectionOk() ? 1 : 0, io.level(0) ? 1 : 0);
            return 1;
        }
        editor.SlotChangeCamera(3);
        QElapsedTimer t;
        t.start();
        // Output 2 must already be low when this call returns, so the time covers the whole
        // release.
        editor.SlotAddTemp();
        const double ms = t.nsecsElapsed() / 1e6;
        if (io.level(2)) {
            std::printf("add as template did not release the alarm\n");
            return 1;
        }
        add.push_back(ms);
        // Restoring the clean frame and letting 3 s pass lets the cycle settle before the next
        // pulse.
        cams[3]->frame = mould(10 + 3);
        timers.advance(3000);
    }
    std::printf("add as template to alarm output off: median %.2f ms, max %.2f ms\n", median(add),
                *std::max_element(add.begin(), add.end()));
    return 0;
}
