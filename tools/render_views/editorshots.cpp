// The region editor as the operator sees it: the button column over the camera
// views, on each image source and in an NG alarm. The editor is the real one,
// over a real cycle on fake time whose second camera fails its cavity check.

#include "cameradeck.h"
#include "cammerwidget.h"
#include "colorbutton.h"
#include "cycletimers.h"
#include "display.h"
#include "drawroiwidget.h"
#include "globals.h"
#include "indexbutton.h"
#include "inspect/roiset.h"
#include "inspect/templatelibrary.h"
#include "inspect/vision_globals.h"
#include "inspectioncycle.h"
#include "keyboardhost.h"
#include "operatorprompt.h"
#include "pictures.h"
#include "platform.h"
#include "recordbrowser.h"
#include "regioneditor.h"
#include "regionpanel.h"
#include "regionreplay.h"
#include "replaybox.h"
#include "resultimages.h"
#include "systemparams.h"
#include "viewtools.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QListWidget>
#include <QPainter>
#include <QTemporaryDir>
#include <cmath>
#include <memory>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace {

// Two cameras are staged; index 1, shown to the operator as camera 2, is the one built to fail.
constexpr int kCameras = 2;
constexpr int kFailing = 1;

// A camera whose verdict is fixed: the failing one fails every judgement.
class FixedCamera final : public CycleCamera {
public:
    // judge sets m_ok to the negation of m_fails, so the failing camera reads not-ok after every
    // judgement; resetResults makes it ok again until the next judge.
    explicit FixedCamera(bool fails) : m_fails(fails) {}
    bool takeFrame() override { return true; }
    int brightness() const override { return 96; }
    void judge(int) override { m_ok = !m_fails; }
    bool detectionOk() const override { return m_ok; }
    void setDetectionOk(bool ok) override { m_ok = ok; }
    // No regions are reported to the cycle: a count of 0, every region ok, value 0 and output -1.
    int regionCount(int) const override { return 0; }
    bool regionOk(int, int) const override { return true; }
    int regionValue(int, int) const override { return 0; }
    int regionOutput(int, int) const override { return -1; }
    void resetResults() override { m_ok = true; }

private:
    bool m_fails;
    bool m_ok = true;
};

// The stored regions of camera c, as the views' regions give them.
CameraRoiSet regionSet(int c) {
    // Only detection 1 is filled. Entries are appended in the order regions(c, false) yields them,
    // and the count is post-incremented, so the first region lands in slot 0.
    CameraRoiSet set;
    set.camera = c;
    DetectionRois& det = set.detections[1];
    for (const RegionView& r : regions(c, false)) {
        RoiEntry e;
        e.function = r.function;
        e.shape = r.shape;
        e.minWH = r.minWH;
        e.sensitivity = r.sensitivity;
        e.area = r.area;
        // Only the coordinate fields of the region's shape are set: corners for a rectangle,
        // centre and outer radius for a circle, otherwise the polygon points. Each coordinate is
        // truncated to int.
        if (r.shape == ShapeRect) {
            e.x1 = int(r.rect.left());
            e.y1 = int(r.rect.top());
            e.x2 = int(r.rect.right());
            e.y2 = int(r.rect.bottom());
        } else if (r.shape == ShapeCircle) {
            e.cx = int(r.centre.x());
            e.cy = int(r.centre.y());
            e.outerRadius = int(r.outerRadius);
        } else {
            for (const QPointF& p : r.polygon)
                e.points.emplace_back(int(p.x()), int(p.y()));
        }
        // rebuild runs only after every field above is set, so it sees the finished entry.
        e.rebuild();
        det.rois[std::size_t(det.count++)] = e;
    }
    return set;
}

// The main window in small: views, view tools, the hidden button bar and the
// editor's column, with a cycle that raises an NG alarm on demand.
class EditorStage : public CycleHost {
public:
    explicit EditorStage(const SystemParams& params)
        : m_params(params),
          m_clock(QDateTime(QDate(2026, 3, 14), QTime(9, 26), Qt::UTC)),
          m_timers(m_clock) {
        // deriveModeValues runs after these three assignments, so the values it derives start from
        // them.
        m_params.enable_first_detect = 0;
        m_params.cavity_detect = 10;
        m_params.max_mold_num = 10;
        params::deriveModeValues(m_params);
        m_window.resize(panelW, panelH);
        m_window.setAutoFillBackground(true);
        QPalette pal = m_window.palette();
        pal.setColor(QPalette::Window, Qt::black);
        m_window.setPalette(pal);
        // Eight views are created and hidden; the deck later shows only the first kCameras of
        // them.
        for (int c = 0; c < 8; ++c) {
            m_views[std::size_t(c)] = new CammerWidget(c, &m_window);
            m_views[std::size_t(c)]->setDisplaySpace(QSize(panelW, panelH));
            m_views[std::size_t(c)]->hide();
        }
        auto* tools = new ViewToolBar(&m_window);
        tools->setAnchor(QPoint(12, panelH - 12));
        m_bar = new IndexButton(m_params, true, &m_window);
        m_bar->hide();
        // The panel size and camera count are set before showAll, which lays out the shown views.
        m_deck = std::make_unique<CameraDeck>(m_views, tools, m_bar);
        m_deck->setPanelSize(QSize(panelW, panelH));
        m_deck->setCameraCount(kCameras);
        m_deck->showAll();
        // layOutFiles fills m_rois, m_masks and m_libs, which the editor's parts point at below,
        // so it has to run before the editor is built.
        layOutFiles();

        m_cycle = std::make_unique<InspectionCycle>(&m_params, m_io, *this, m_timers, m_clock);
        std::vector<CycleCamera*> raw;
        RegionEditor::Parts parts;
        parts.dir = m_dir.path();
        parts.params = &m_params;
        parts.cycle = m_cycle.get();
        for (int c = 0; c < kCameras; ++c) {
            // The camera at index kFailing is built failing. The same object goes to the cycle
            // through raw and to the editor through ec.cycle, so both see one verdict.
            m_cams.push_back(std::make_unique<FixedCamera>(c == kFailing));
            raw.push_back(m_cams.back().get());
            EditorCamera ec;
            ec.rois = &m_rois[std::size_t(c)];
            ec.masks = &m_masks[std::size_t(c)];
            for (int d = 0; d < 2; ++d)
                ec.libs[std::size_t(d)] = m_libs[std::size_t(c)][std::size_t(d)].get();
            ec.cycle = m_cams.back().get();
            parts.cameras.push_back(ec);
        }
        // The cycle gets its cameras only after the loop has built all of them.
        m_cycle->setCameras(raw);
        parts.prompt = &m_prompt;
        parts.record = [](const QString&) {};
        RegionEditor::Hooks& h = parts.hooks;
        // m_column and m_panel are created only after the editor, so refreshPanel guards m_panel
        // against null.
        h.showEditor = [this](bool on) {
            if (on)
                m_column->SlotChangePage();
            else
                m_column->hide();
        };
        h.layoutChanged = [this] { m_column->SlotChangePage(); };
        h.refreshViews = [this] { refreshViews(); };
        h.showCamera = [this](int c) { ChangeCammer(c); };
        h.refreshPanel = [this] {
            if (m_panel)
                m_panel->SlotRefresh();
        };
        m_editor = std::make_unique<RegionEditor>(std::move(parts));
        m_column = new DrawROIWidget(*m_editor, QSize(panelW, panelH), &m_window);
        m_keys = new KeyboardHost(&m_window);
        m_panel = new RegionPanel(*m_editor, *m_keys, QSize(panelW, panelH), &m_window);
        // The cycle is started and set detecting before the window is shown, so the first paint
        // already has a running cycle.
        m_cycle->start();
        m_cycle->StartDetect();
        m_window.show();
    }

    RegionEditor& editor() { return *m_editor; }
    RegionPanel& panel() { return *m_panel; }
    QWidget& window() { return m_window; }

    // A cycle whose cavity check fails on camera 2.
    void raiseAlarm() {
        // Input 0 is pulsed high on fake time, then time is advanced so the cycle runs to its
        // judgement without real waiting. The failing FixedCamera then produces the NG alarm.
        m_io.setInput(0, true);
        m_timers.advance(200);
        m_io.setInput(0, false);
        m_timers.advance(3000);
    }

    bool save(const QString& path, QWidget* box = nullptr) {
        // Pending events are processed first, so queued layouts and paints are in the grab.
        QApplication::processEvents();
        QPixmap shot = m_window.grab();
        if (box) {
            // a box is a window of its own: drawn over the main window where it stands
            QPainter p(&shot);
            // Top-level geometries are in screen coordinates, so the offset is their difference. A
            // window at (100, 50) and a box at (400, 300) put the box at (300, 250) in the shot.
            p.drawPixmap(box->geometry().topLeft() - m_window.geometry().topLeft(), box->grab());
        }
        return shot.save(path);
    }

    QString dir() const { return m_dir.path(); }

    // Camera 1's newer cavity pictures with their camera frames: five empty
    // moulds and two with a part left in cavity 4 (the older ones have none).
    void storeFrames() {
        // the guide pin's dark ring stays within the spot region's area limit
        m_rois[0].detections[1].rois[4].area = 3000;
        // Seven pictures: i = 0 to 4 are OK and i = 5 and 6 are NG. The number is 100200 + i, and
        // i is also the last digit of the minute field, so names differ and sort in order.
        for (int i = 0; i < 7; ++i) {
            const bool ok = i < 5;
            const ResultKind kind = ok ? kOkImage : kNgImage;
            QDir().mkpath(frameFolder(dir(), 0, 1, kind));
            const cv::Mat f = mouldPicture(0, false, !ok);
            const QImage img(f.data, f.cols, f.rows, int(f.step), QImage::Format_Grayscale8);
            const QString name =
                QStringLiteral("%1_2026-03-14_10.0%2.12.250.jpg").arg(100200 + i).arg(i);
            // Each picture is written twice: as the stored result JPEG and as its camera frame,
            // carrying the OK flag.
            writeJpeg(img, resultFolder(dir(), 0, 1, kind) + u'/' + name);
            writeFrame(img, ok, frameFileOf(frameFolder(dir(), 0, 1, kind), name));
        }
    }

    // CycleHost
    void ChangeCammer(int shown) override {
        // Any index at or past kCameras means all cameras. With two cameras, 2 shows both.
        if (shown >= kCameras)
            m_deck->showAll();
        else
            m_deck->showCamera(shown);
    }
    void prepareEditorForAlarm() override {
        // m_alarm switches refreshViews to draw the failing camera with its failed picture,
        // blinking.
        m_alarm = true;
        m_editor->prepareForAlarm();
    }
    // This reports -1 while the editor does not exist yet.
    int editorSource() const override { return m_editor ? m_editor->source() : -1; }
    bool editorShown() const override { return m_editor && m_editor->isOpen(); }

private:
    // Templates, recent failures and stored result pictures in a scratch folder.
    void layOutFiles() {
        for (int c = 0; c < kCameras; ++c) {
            m_rois[std::size_t(c)] = regionSet(c);
            for (int d = 0; d < 2; ++d) {
                // For each camera and each of the two detections: three templates, two recent
                // failures, an all-zero mask, and three OK plus three NG record pictures. Only
                // detection 0 passes true as mouldPicture's second argument.
                auto lib = std::make_unique<TemplateLibrary>(m_dir.path(), c, d, 10, false);
                QDir(m_dir.path()).mkpath(QStringLiteral("cammer%1%2").arg(c + 1).arg(d + 1));
                lib->storeTemplate(0, mouldPicture(c, d == 0, false));
                lib->storeTemplate(1, mouldPicture(c, d == 0, false));
                lib->storeTemplate(2, mouldPicture(c, d == 0, false));
                lib->storeRecentFailure(mouldPicture(c, false, true));
                lib->storeRecentFailure(mouldPicture(c, false, true));
                m_libs[std::size_t(c)][std::size_t(d)] = std::move(lib);
                m_masks[std::size_t(c)][std::size_t(d)] = cv::Mat::zeros(kImageH, kImageW, CV_8UC1);
                for (bool ok : {true, false}) {
                    const QString folder = RecordBrowser::folder(m_dir.path(), c, d, ok);
                    QDir().mkpath(folder);
                    cv::Mat bgr;
                    // Record pictures are written as BGR JPEGs, named 100120 to 100122 with k also
                    // as the last minute digit. The NG folder gets the failed picture.
                    cv::cvtColor(mouldPicture(c, false, !ok), bgr, cv::COLOR_GRAY2BGR);
                    for (int k = 0; k < 3; ++k)
                        cv::imwrite(QStringLiteral("%1/%2_2026-03-14_09.2%3.41.512.jpg")
                                        .arg(folder)
                                        .arg(100120 + k)
                                        .arg(k)
                                        .toStdString(),
                                    bgr);
                }
            }
            // Only detection 1's mask gets marked: a filled circle of radius 18 at (420, 300).
            cv::circle(m_masks[std::size_t(c)][1], cv::Point(420, 300), 18, cv::Scalar(255),
                       cv::FILLED);
        }
    }

    void refreshViews() {
        for (int c = 0; c < kCameras; ++c) {
            // Each view's state is rebuilt from scratch. Only the failing camera during an alarm
            // gets the failed picture, the failed regions and cameraOk false.
            CameraViewState& s = m_views[std::size_t(c)]->state();
            const bool failed = m_alarm && c == kFailing;
            s.camera = c;
            s.frame = mouldPicture(c, false, failed);
            s.alignedImage = s.frame;
            // Counts are fixed display values: camera 0 shows 3 NG of 1207, camera 1 shows 4.
            s.ngCount = 3 + c;
            s.totalCount = 1207;
            s.fps = 15;
            s.detection = 1;
            s.alarmState = m_cycle->alarmState();
            s.runState = m_cycle->runState();
            s.displayState = m_alarm ? kDisplayJudged : kDisplayIdle;
            s.cameraOk = !failed;
            s.regions = regions(c, failed);
            s.labels.minimumSize = 3;
            s.labels.minimumArea = 100;
            // fillView runs after the state is filled, so the editor's own view data is layered
            // over it.
            m_editor->fillView(c, s);
            // The blinking check starts the blink only once, however often views are refreshed.
            // TimerShowAlarm then forces the red phase, so the shot does not catch the dark phase.
            if (failed && !m_views[std::size_t(c)]->blinking()) {
                m_views[std::size_t(c)]->startAlarmBlink();
                m_views[std::size_t(c)]->TimerShowAlarm();  // the red phase
            }
            m_views[std::size_t(c)]->update();
        }
        // The deck is told the editor's source too, so its alarm display matches what the editor
        // shows.
        m_deck->setAlarmState(m_cycle->alarmState(), m_editor->source());
    }

    SystemParams m_params;
    // Members initialise in declaration order, and m_timers is built from m_clock, so m_clock must
    // stay declared above it.
    FakeClock m_clock;
    FakeTimerSource m_timers;
    // The scratch folder and every file in it go away with the stage.
    QTemporaryDir m_dir;
    MemoryCycleIo m_io;
    FixedAnswerPrompt m_prompt{false};
    QWidget m_window;
    std::array<CammerWidget*, 8> m_views{};
    IndexButton* m_bar = nullptr;
    std::unique_ptr<CameraDeck> m_deck;
    std::array<CameraRoiSet, kCameras> m_rois;
    std::array<std::array<cv::Mat, kDetections>, kCameras> m_masks;
    std::array<std::array<std::unique_ptr<TemplateLibrary>, 2>, kCameras> m_libs;
    std::vector<std::unique_ptr<FixedCamera>> m_cams;
    std::unique_ptr<InspectionCycle> m_cycle;
    std::unique_ptr<RegionEditor> m_editor;
    DrawROIWidget* m_column = nullptr;  // child of the window
    KeyboardHost* m_keys = nullptr;     // child of the window
    RegionPanel* m_panel = nullptr;     // child of the window
    bool m_alarm = false;
};

// Every function enabled and the detail sliders shown: the panel at its fullest.
SystemParams stageParams(SystemParams p) {
    // Chained assignment turns every listed flag on. The copy taken by value leaves the caller's
    // params untouched.
    p.enable_defect_detect = p.enable_spot_detect = p.enable_ignore_area = 1;
    p.enable_manual_edit = p.enable_black_area = p.enable_white_area = 1;
    p.enable_similarity = p.enable_white_number = p.direction_recognition = p.dist_measure = 1;
    p.enable_display_detail = 1;
    return p;
}

}  // namespace

// For two panel sizes and three languages, this builds a fresh stage and walks the editor through
// its states, saving a PNG at each. It returns the number written and adds each failed save to
// *failed.
int renderEditorShots(const QString& out, const SystemParams& params, int* failed) {
    int written = 0;
    // The conditional picks which counter the save adds one to.
    auto save = [&](EditorStage& stage, const QString& name, QWidget* box = nullptr) {
        (stage.save(out + u'/' + name, box) ? written : *failed) += 1;
    };
    for (const QSize panel : {QSize(1280, 800), QSize(1024, 768)}) {
        // The globals are set before any stage is built, because the views and the editor read
        // them.
        panelW = panel.width();
        panelH = panel.height();
        displaySize() = DisplaySize{panelW, panelH};
        SetViewGeometry(kImageW, kImageH, panelW, panelH);
        // A 1280 panel gives names such as editor-0-live.png; a 1024 panel gives
        // small-editor-0-live.png.
        const QString prefix =
            panelW > 1024 ? QStringLiteral("editor") : QStringLiteral("small-editor");
        for (int lang = 0; lang < 3; ++lang) {
            language = lang;
            // Each language gets a new stage, so edits from the previous language do not carry
            // over.
            EditorStage stage(stageParams(params));
            RegionEditor& ed = stage.editor();
            auto name = [&](const char* what) {
                return QStringLiteral("%1-%2-%3.png")
                    .arg(prefix)
                    .arg(lang)
                    .arg(QLatin1String(what));
            };
            ed.openForSetUp(0);
            save(stage, name("template"));
            ed.SlotChangeOp();
            ed.selectRegion(0, 1);
            ed.SlotDrawPloygn();
            save(stage, name("area"));
            ed.SlotChangeOp();
            ed.SlotChangeSource(kSourceLive);
            // kCameras is one past the last camera index; ChangeCammer treats such an index as all
            // cameras.
            ed.SlotChangeCamera(kCameras);
            save(stage, name("live"));
            ed.SlotChangeSource(kSourceRecentNg);
            save(stage, name("recent-ng"));
            ed.SlotChangeSource(kSourceOkRecords);
            save(stage, name("ok-records"));
            ed.SlotChangeSource(kSourceNgRecords);
            ed.SlotTempNext();
            save(stage, name("ng-records"));
            // the parameter panel of every function, next to the region it edits
            ed.SlotChangeCamera(0);
            ed.SlotChangeSource(kSourceTemplate);
            const cv::Rect r0 = regionBounds(ed.edited(0).detections[1].rois[0]);
            // The centre of region 0's bounds; a rectangle at x 100 with width 50 gives x 125.
            const cv::Point2d inside(r0.x + r0.width / 2.0, r0.y + r0.height / 2.0);
            for (int f = 0; f < 10; ++f) {
                RoiEntry& e = ed.edited(0).detections[1].rois[0];
                // The function is set one behind f, for example 9 when f is 0, and nextFunction
                // steps it on under the stage's enabled functions. The tap at the centre then
                // selects the region, so its panel opens.
                e.function = (f + 9) % 10;
                nextFunction(e, stageParams(params));
                ed.touchPressed(0, inside);
                ed.touchReleased(0);
                stage.panel().SlotRefresh();
                save(stage, name(QStringLiteral("panel-f%1").arg(f).toLatin1().constData()));
            }
            ed.SlotMoveAll();
            save(stage, name("panel-move-all"));
            // drawing in progress, one shot per shape
            auto at = [](double fx, double fy) { return cv::Point2d(fx * panelW, fy * panelH); };
            ed.SlotChangeOp();  // the drawing buttons
            ed.SlotDrawRect();
            ed.touchPressed(0, at(0.55, 0.55));
            ed.touchMoved(0, at(0.75, 0.8));
            // The shot is taken while the touch is still held, so the shape is shown mid-draw. The
            // release comes after.
            save(stage, name("draw-rect"));
            ed.touchReleased(0);
            ed.SlotDrawCircle();
            ed.touchPressed(0, at(0.1, 0.6));
            ed.touchMoved(0, at(0.3, 0.9));
            save(stage, name("draw-circle"));
            ed.touchReleased(0);
            ed.SlotDrawPloygn();
            for (const cv::Point2d& p :
                 {at(0.4, 0.1), at(0.6, 0.12), at(0.62, 0.3), at(0.45, 0.35)}) {
                // Each tap adds one polygon corner; four taps give the quadrilateral, and the
                // second SlotDrawPloygn ends it.
                ed.touchPressed(0, p);
                ed.touchReleased(0);
            }
            save(stage, name("draw-polygon"));
            ed.SlotDrawPloygn();  // "End Polygon"
            ed.SlotDrawHand();
            ed.touchPressed(0, at(0.8, 0.15));
            // The press point (0.8, 0.15) is the a = 0 point of this ellipse, centred at (0.8,
            // 0.3) with radii 0.08 and 0.15 of the panel. Forty steps of 0.15 reach 6.0 radians,
            // just short of a full loop.
            for (int i = 1; i <= 40; ++i) {
                const double a = i * 0.15;
                ed.touchMoved(0, at(0.8 + 0.08 * std::sin(a), 0.3 - 0.15 * std::cos(a)));
            }
            save(stage, name("draw-gesture"));
            ed.touchReleased(0);
            save(stage, name("drawn"));
            ed.SlotReturn();
            {
                // the what-if replay before the save question: the region of
                // cavity 4 deleted, so the parts left there would pass
                EditorStage replayStage(stageParams(params));
                // A separate stage keeps the main stage's edits and files apart. Its stored frames
                // include the two parts left in cavity 4, whose region is index 3.
                replayStage.storeFrames();
                RegionEditor& red = replayStage.editor();
                red.openForSetUp(0);
                red.deleteRegion(0, 1, 3);
                RegionReplay replay(replayStage.dir(), red.replaySubjects());
                ReplayBox box(
                    replay, params.system_mode,
                    [&red, &replay](int i) { red.showReplayEntry(replay, i); },
                    &replayStage.window());
                box.show();
                save(replayStage, name("replay-progress"), &box);
                QEventLoop wait;
                bool judged = false;
                QObject::connect(&box, &ReplayBox::judgingDone, &wait, [&] {
                    judged = true;
                    wait.quit();
                });
                box.start();
                // start can report judgingDone before returning. judged records that, so the loop
                // is entered only when the signal is still to come and cannot wait forever.
                if (!judged)
                    wait.exec();
                save(replayStage, name("replay-result"), &box);
                // A row is selected and clicked only when the replay listed any entry.
                if (box.list()->count() > 0) {
                    box.list()->setCurrentRow(0);
                    emit box.list()->itemClicked(box.list()->item(0));
                }
                box.sideButton()->click();  // the left-over part comes into sight
                save(replayStage, name("replay-opened"), &box);
            }
            // The alarm is raised last on the main stage, after every editor shot, so the earlier
            // shots show a run without alarm.
            stage.raiseAlarm();
            save(stage, name("alarm"));
            ed.SlotChangeCamera(kFailing);
            ed.SlotAutoChange();  // the template of the failed camera
            save(stage, name("alarm-template"));
        }
    }
    // The globals are restored to the 1280 by 800 panel, so code running after this sees the
    // default display.
    panelW = 1280;
    panelH = 800;
    displaySize() = DisplaySize{panelW, panelH};
    SetViewGeometry(kImageW, kImageH, panelW, panelH);
    return written;
}
