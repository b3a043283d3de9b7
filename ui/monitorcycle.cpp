/*
 * Connects the inspection cycle to the views, the IO board, the statistics and the plant link. The
 * constructor builds one CameraInspection per camera and wires each DetectorCamera's callbacks to
 * its view. It then creates the InspectionCycle with this object as its screen side, and the cycle
 * calls back into verdict, showJudgement and the box, lamp, editor and network methods here.
 * m_judged holds the last result per camera and detection (-1 not judged, 0 NG, 1 OK) until a
 * round ends, and verdict turns it into a status line. A 100 ms timer copies the cycle's state
 * into every view's state.
 */
#include "monitorcycle.h"

#include "cnt_net.h"

#include "access.h"
#include "boxes.h"
#include "cameradeck.h"
#include "camerainspection.h"
#include "camerasystem.h"
#include "cammerwidget.h"
#include "cnt_net.h"
#include "cycletimers.h"
#include "databases.h"
#include "detectorcamera.h"
#include "globals.h"
#include "indexbutton.h"
#include "inspect/detect/detectorset.h"
#include "inspect/detect/trainingworker.h"
#include "inspect/roiset.h"
#include "inspect/templatelibrary.h"
#include "inspect/vision_globals.h"
#include "inspectioncycle.h"
#include "ioboard.h"
#include "operatorprompt.h"
#include "panellamps.h"
#include "passwordbox.h"
#include "regioneditor.h"
#include "resstatistics.h"
#include "resultimages.h"
#include "sharedboxes.h"
#include "systemparams.h"
#include "viewtexts.h"

#include <QSqlDatabase>
#include <QStringList>
#include <QThread>
#include <algorithm>

namespace {
constexpr int kRefreshMs = 100;  // status texts and countdowns of the views
// "Camera %1 %2 has no usable region: this detection is not protected"
constexpr int kMsgUnprotectedRecord = 1914;
// Names of the four IO outputs in the status line, in index order 0 to 3 as passed to
// outputActive.
const char* const kOutputNames[4] = {"Clmp", "Thim", "Alrm", "RSV"};
}  // namespace

MonitorCycle::MonitorCycle(Window w, QObject* parent)
    : QObject(parent), m_w(std::move(w)), m_timers(std::make_unique<QtTimerSource>()) {
    m_io = std::make_unique<IoBoardCycleIo>(*m_w.io);
    m_trainer = std::make_unique<TrainingWorker>();
    std::vector<CycleCamera*> cams;
    // Each camera gets its own CameraInspection, read from the parameter store's named connection
    // without opening it again.
    for (int c = 0; c < m_w.cameraCount; ++c) {
        // regions are read from the parameter store, open under its own connection
        m_cams.push_back(std::make_unique<CameraInspection>(
            m_w.dir, c, *m_w.params, cv::Size(gImageW, gImageH),
            QSqlDatabase::database(QLatin1String(db::paramStore().connection), false),
            m_w.devices[c], m_w.imageSlots));
        DetectorCamera& cam = *m_cams.back()->camera;
        cam.setTrainer(m_trainer.get());  // loading trained at once; retraining on the worker
        CammerWidget* view = m_w.views[c];
        if (view) {
            // Every display request copies the camera's working image into the view state; only a
            // visible view is repainted.
            cam.onDisplayFrame = [this, c] {
                CammerWidget* v = m_w.views[c];
                v->state().frame = m_cams[c]->camera->workingCopy();
                if (v->isVisible())
                    v->update();
            };
            cam.onAlarmBlink = [view] { view->startAlarmBlink(); };
            // For a failing image, the view state is filled first, then the image is saved, then
            // the editor's view is refilled.
            cam.onSaveFailImage = [this, c](int d, int ok) {
                showJudgement(c, d);
                m_w.views[c]->SaveFailImage(d, ok);
                keepEditorView(c);
            };
            cam.onUpdateFailImage = [this, c](int d, int ok, int code) {
                CameraViewState& s = m_w.views[c]->state();
                s.releaseCode[std::size_t(d)] = code;
                return m_w.views[c]->UpdateFailImage(d, ok);
            };
            // The view hands kept images back with a camera index, which is checked against m_cams
            // before use.
            view->setResultSink([this](int cc, int d, int kind, const QImage& img) {
                if (cc >= 0 && cc < int(m_cams.size()))
                    m_cams[cc]->camera->setKeptImage(d, kind == kOkImage, img);
            });
        }
        // m_cycle is created after this loop, so a repaint request before then does nothing;
        // afterwards it shows the cycle's current detection.
        cam.onRepaint = [this, c] {
            if (m_cycle)
                showJudgement(c, m_cycle->currentDetection());
        };
        cams.push_back(&cam);
    }
    // every judged region is kept for the plant link's result message
    if (m_w.net && m_w.net->enabled())
        for (auto& ci : m_cams)
            ci->detectors->setCollectRecords(true);
    m_cycle = std::make_unique<InspectionCycle>(m_w.params, *m_io, *this, *m_timers, *m_w.clock);
    m_cycle->setCameras(cams);
    // the cameras of a detection are judged side by side, each on its own
    // detectors; the verdict is taken here, in camera order, once all are done
    m_cycle->setJudgeAll(parallelJudge(QThread::idealThreadCount()));  // clamped to 1..cameras
    m_cycle->setCounters(*m_w.counters);
    m_cycle->takeConfiguredTriggerMode();
    // -1 marks every camera and detection as not judged in this round.
    for (auto& row : m_judged)
        row.fill(-1);
    m_refresh.setInterval(kRefreshMs);
    m_reCheck.setSingleShot(true);
    connect(&m_reCheck, &QTimer::timeout, this, &MonitorCycle::doorReCheck);
    connect(&m_refresh, &QTimer::timeout, this, &MonitorCycle::refreshViews);
    // the results of one verdict are counted at once and written together
    // when the cycle's tick is over
    m_statisticsSave.setSingleShot(true);
    // A zero-interval single shot runs after the current event handling, so all the counts of one
    // verdict lead to a single save.
    m_statisticsSave.setInterval(0);
    if (ResStatistics* stats = m_w.statistics)
        connect(&m_statisticsSave, &QTimer::timeout, this, [stats] { stats->save(); });
    recordLoadProblems();
}

// A region row that loaded as something else than was taught, or a detection
// left without a judging region, is never passed over in silence.
void MonitorCycle::recordLoadProblems() {
    for (int c = 0; c < int(m_cams.size()); ++c) {
        for (const RoiProblem& problem : m_cams[c]->loadProblems) {
            m_regionProblems << roiProblemText(c, problem);
            record(m_regionProblems.back());
        }
        const int unprotected = unprotectedDetections(c);
        // Bit d of the mask means detection d has no usable region; one line is recorded for each
        // such detection, with the camera numbered from 1.
        for (int d = 0; d < 8; ++d)
            if (unprotected & (1 << d))
                record(tx(kMsgUnprotectedRecord)
                           .arg(c + 1)
                           .arg(detectionLabel(m_w.params->system_mode, d)));
    }
}

// Bit d is set when detection d is enabled but none of its regions is usable; for example,
// detections 0 and 2 give 0b101 = 5. A camera out of range gives 0.
int MonitorCycle::unprotectedDetections(int c) const {
    if (c < 0 || c >= int(m_cams.size()))
        return 0;
    int mask = 0;
    for (int d = 0; d < 8; ++d)
        if (m_w.params->detect_enable[std::size_t(d)] &&
            !hasUsableRegion(m_cams[c]->rois->detections[d]))
            mask |= 1 << d;
    return mask;
}

MonitorCycle::~MonitorCycle() = default;

DetectorCamera* MonitorCycle::camera(int c) {
    return c >= 0 && c < int(m_cams.size()) ? m_cams[c]->camera.get() : nullptr;
}

CameraInspection* MonitorCycle::inspection(int c) {
    return c >= 0 && c < int(m_cams.size()) ? m_cams[c].get() : nullptr;
}

void MonitorCycle::keepEditorView(int c) {
    // With no editor the source is -1; the view is refilled only for sources other than -1 and 1.
    const int source = m_editor ? m_editor->source() : -1;
    if (source != -1 && source != 1 && m_w.views[std::size_t(c)])
        m_editor->fillView(c, m_w.views[std::size_t(c)]->state());
}

void MonitorCycle::start() {
    // nothing is granted at start that no verdict judged (the machine may have
    // been stopped between an opening and its verdict)
    m_cycle->withholdUntilJudged();
    m_cycle->start();
    m_cycle->StartDetect();
    m_cycle->setCameraWatch(true);
    m_refresh.start();
    refreshViews();
}

// --- the views -------------------------------------------------------------

void MonitorCycle::showJudgement(int c, int d) {
    // Out-of-range cameras or detections and cameras without a view are ignored.
    if (c < 0 || c >= int(m_cams.size()) || d < 0 || d >= 8)
        return;
    CameraInspection& ci = *m_cams[c];
    CammerWidget* view = m_w.views[c];
    if (!view)
        return;
    CameraViewState& s = view->state();
    const DetectionRois& rois = ci.rois->detections[d];
    s.setRegionsFrom(rois, ci.rois->outputNo);
    s.detection = d;
    s.cameraOk = ci.camera->detectionOk();
    s.alignedImage = ci.detectors->alignedImage();
    const cv::Mat& alarm = ci.detectors->alarmImage();
    // Each region's result, value and alarm rectangles are copied; each rectangle is built from
    // its two corners.
    for (int k = 0; k < s.regions.size(); ++k) {
        const RoiResult& r = ci.detectors->result(d, k);
        RegionView& rv = s.regions[k];
        rv.ok = r.ok != 0;
        rv.value = r.value;
        rv.alarmRects.clear();
        for (int i = 0; i < r.rectCount; ++i)
            rv.alarmRects.push_back(
                QRect(QPoint(r.rects[i].x1, r.rects[i].y1), QPoint(r.rects[i].x2, r.rects[i].y2)));
        const cv::Rect ir(rv.imageRect.x(), rv.imageRect.y(), rv.imageRect.width(),
                          rv.imageRect.height());
        // Alarm pixels are cut only for an NG region lying wholly inside the alarm image (its
        // intersection with the image equals itself); otherwise they are released so earlier
        // pixels do not stay on screen.
        if (!rv.ok && !alarm.empty() && ir.area() > 0 &&
            (ir & cv::Rect(0, 0, alarm.cols, alarm.rows)) == ir)
            rv.alarmPixels = alarm(ir).clone();
        else
            rv.alarmPixels.release();
    }
    if (view->isVisible())
        view->update();
}

void MonitorCycle::refreshViews() {
    const InspectionCycle& cy = *m_cycle;
    const SystemParams& p = *m_w.params;
    // The lowest detection whose delay is counting wins, and only its remaining delay is shown,
    // the same in every view.
    int counting = -1;
    for (int d = 0; d < 8 && counting < 0; ++d)
        if (cy.delayCounting(d))
            counting = d;
    for (int c = 0; c < int(m_cams.size()); ++c) {
        CammerWidget* view = m_w.views[c];
        if (!view)
            continue;
        CameraViewState& s = view->state();
        s.camera = c;
        s.mode = p.system_mode;
        s.runState = cy.runState();
        s.alarmState = cy.alarmState();
        s.displayState = cy.displayState();
        s.skipActive = cy.skipActive();
        s.skipCounter = cy.skipCounter();
        s.delayRunning = counting >= 0;
        s.remainingDelay = counting >= 0 ? cy.remainingDelay(counting) : 0.0;
        s.ngCount = cy.counters().ng[std::size_t(c)];
        s.totalCount = cy.counters().total[std::size_t(c)];
        s.fps = cy.framesPerSecond(c);
        s.cyclePeriod = cy.cyclePeriod();
        s.brightness = cy.brightness(c);
        s.safetyDoorTrigger = cy.safetyDoorJudgement();
        s.unprotected = unprotectedDetections(c);
        s.realtimeRoi = p.realtime_roi != 0;
        s.showMoldNo = p.show_mold_no != 0;
        s.labels.displayDetail = p.enable_display_detail != 0;
        s.labels.minimumSize = p.minimum_size;
        s.labels.minimumArea = p.minimum_area;
        for (int d = 0; d < 8; ++d)
            s.releaseCode[std::size_t(d)] = cy.handling(c, d);
        if (view->isVisible())
            view->update();
    }
    // The deck gets the alarm state together with the editor source (-1 without an editor).
    if (m_w.deck)
        m_w.deck->setAlarmState(cy.alarmState(), editorSource());
}

// --- status line of a finished cycle ----------------------------------------

QString MonitorCycle::statusLine(qint64 cycleNo) const {
    const InspectionCycle& cy = *m_cycle;
    // Builds, for example, "cycle 12 | det0 OK NG | Clmp=1 Thim=0 Alrm=0 RSV=0 | no alarm". A
    // detection no camera judged is left out, and an unjudged camera shows "-".
    QStringList parts;
    parts << QStringLiteral("cycle %1").arg(cycleNo);
    for (int d = 0; d < 8; ++d) {
        QStringList cams;
        bool any = false;
        for (int c = 0; c < int(m_cams.size()); ++c) {
            const int v = m_judged[c][d];
            any = any || v >= 0;
            cams << (v < 0 ? QStringLiteral("-") : v ? QStringLiteral("OK") : QStringLiteral("NG"));
        }
        if (any)
            parts << QStringLiteral("det%1 %2").arg(d).arg(cams.join(QLatin1Char(' ')));
    }
    QStringList outs;
    for (int k = 0; k < 4; ++k)
        outs << QStringLiteral("%1=%2")
                    .arg(QLatin1String(kOutputNames[k]))
                    .arg(m_w.io->outputActive(k) ? 1 : 0);
    parts << outs.join(QLatin1Char(' '));
    parts << (cy.alarmState() == InspectionCycle::kAlarm ? QStringLiteral("ALARM")
                                                         : QStringLiteral("no alarm"));
    QStringList unprotected;
    for (int c = 0; c < int(m_cams.size()); ++c) {
        const int mask = unprotectedDetections(c);
        for (int d = 0; d < 8; ++d)
            if (mask & (1 << d))
                unprotected << QStringLiteral("cam%1 det%2").arg(c + 1).arg(d);
    }
    if (!unprotected.isEmpty())
        parts << QStringLiteral("UNPROTECTED ") + unprotected.join(QStringLiteral(", "));
    return parts.join(QStringLiteral(" | "));
}

void MonitorCycle::verdict(int detection, bool ng) {
    const InspectionCycle& cy = *m_cycle;
    // A pending re-check drops this verdict without touching m_judged.
    if (cy.reCheckPending())
        return;  // judged again on the next tick
    const bool alarm = cy.alarmState() == InspectionCycle::kAlarm;
    // A round ends at the last detection's rule unless it is an NG during an alarm; an NG during
    // an alarm still produces a status line but keeps the round open.
    const bool ends = cy.rule(detection) == cy.lastDetection() && !(ng && alarm);
    // The round's bookkeeping is taken here, at the verdict: views of cameras judged side by
    // side are repainted only after it, so they may still show the round before.
    if (m_cycleNumber && !m_cycleJudged) {
        // the machine's cycle when the round's first verdict came
        m_cycleJudged = true;
        // The machine's cycle number is taken only at the round's first verdict, so later verdicts
        // in the round keep that number.
        m_judgedCycle = m_cycleNumber();
    }
    if (detection >= 0 && detection < 8)
        for (int c = 0; c < int(m_cams.size()); ++c)
            m_judged[c][detection] = m_cams[c]->camera->detectionOk() ? 1 : 0;
    if (!ends && !(ng && alarm))
        return;
    // Without a cycle-number hook, the line is numbered by finished rounds plus one; for example,
    // after 4 rounds it reads "cycle 5".
    m_lastStatus = statusLine(m_cycleNumber ? m_judgedCycle : m_finishedCycles + 1);
    if (ends) {
        ++m_finishedCycles;
        for (auto& row : m_judged)
            row.fill(-1);
        m_cycleJudged = false;
    }
    if (m_statusSink)
        m_statusSink(m_lastStatus);
}

// --- the screen side of the cycle -------------------------------------------

// The safety door opened during an alarm: the editor's re-detect is pressed
// once the tick that saw the door has ended.
void MonitorCycle::activateReCheck(const QString&) {
    // start(0) delays the re-check until the current tick has returned to the event loop.
    m_reCheck.start(0);
}

void MonitorCycle::doorReCheck() {
    // The door re-check acts only while the alarm is still on: the editor's re-detect when the
    // editor is open, otherwise the cycle's.
    if (m_cycle->alarmState() != InspectionCycle::kAlarm)
        return;
    if (m_editor && m_editor->isOpen())
        m_editor->SlotReCheck();
    else
        m_cycle->OperatorReCheck();
}

void MonitorCycle::openEditorForCheck() {
    if (m_editor)
        m_editor->CheckArea();
}

void MonitorCycle::statisticsResult(int hour, bool ok, int camera, int detection) {
    if (!m_w.statistics)
        return;
    // The result is counted at once, and a save is scheduled only when none is pending.
    m_w.statistics->count(hour, ok, camera, detection);
    if (!m_statisticsSave.isActive())
        m_statisticsSave.start();
}

void MonitorCycle::prepareEditorForAlarm() {
    if (m_w.alarmTakesOver)
        m_w.alarmTakesOver();
    if (m_editor)
        m_editor->prepareForAlarm();
}

void MonitorCycle::refreshEditor() {
    if (m_editor)
        m_editor->alarmReleased();
}

void MonitorCycle::deleteTemplates() {
    if (m_editor)
        m_editor->SlotTempDeleteAll();
}

int MonitorCycle::editorSource() const {
    return m_editor ? m_editor->source() : -1;
}

bool MonitorCycle::editorShown() const {
    return m_editor && m_editor->isOpen();
}

void MonitorCycle::record(const QString& line) {
    if (m_w.record)
        m_w.record(line);
}

void MonitorCycle::showWarnBox(const QString& text) {
    // shown without waiting: the cycle goes on while the warning is up
    m_w.boxes->warn->setText(text);
    m_w.boxes->warn->show();
}

void MonitorCycle::hideWarnBox() {
    m_w.boxes->warn->hide();
}

bool MonitorCycle::choose(const QString& question) {
    return m_w.prompt->ask(question);
}

bool MonitorCycle::lostComBoxShown() const {
    return m_w.boxes->lostCom->pending();
}

void MonitorCycle::showLostComBox(const QString& text) {
    m_w.boxes->lostCom->setText(text);
    m_w.boxes->lostCom->showWhenFree();
}

void MonitorCycle::setLostComBoxText(const QString& text) {
    m_w.boxes->lostCom->setText(text);
}

int MonitorCycle::passwordCheck() {
    // Returns 2 when passwords are not used. Otherwise, at level 0 the modal password box runs
    // first, and the level afterwards is returned, which may still be 0.
    if (m_w.params->is_psw_used == 0)
        return 2;
    if (m_w.access->level() == 0)
        m_w.boxes->password->exec();
    return m_w.access->level();
}

int MonitorCycle::passwordDialog() {
    return passwordCheck();
}

void MonitorCycle::ChangeCammer(int shown) {
    if (!m_w.deck)
        return;
    // A camera index at or beyond the camera count shows all cameras.
    if (shown >= m_w.cameraCount)
        m_w.deck->showAll();
    else
        m_w.deck->showCamera(shown);
}

int MonitorCycle::shownCamera() const {
    if (!m_w.deck)
        return 0;
    const int s = m_w.deck->shownCamera();
    // Returns 0 both when there is no deck and when all cameras are shown.
    return s >= m_w.cameraCount ? 0 : s;
}

// The text is ignored; the bar shows detecting whenever the cycle exists and is not stopped.
void MonitorCycle::setStartStopText(const QString&) {
    if (m_w.bar)
        m_w.bar->setDetecting(m_cycle && m_cycle->runState() != InspectionCycle::kStopped);
}

void MonitorCycle::setSkipText(const QString&) {
    if (m_w.bar)
        m_w.bar->setSkipping(m_cycle && m_cycle->skipActive());
}

void MonitorCycle::refreshButtonBar() {
    if (m_w.bar)
        m_w.bar->updateButtons();
}

void MonitorCycle::showButtonBar(bool on) {
    if (!m_w.bar)
        return;
    if (on)
        m_w.bar->showBar();
    else
        m_w.bar->hide();  // a press on a view brings it back
}

void MonitorCycle::setLamp(int index, int on) {
    m_w.lamps->setLamp(index, on);
}

bool MonitorCycle::screenOff() const {
    return m_w.lamps->isScreenOff();
}

void MonitorCycle::wakeScreen() {
    if (m_w.wakeScreen)
        m_w.wakeScreen();
}

bool MonitorCycle::cameraRestartRequested() const {
    return m_w.cameraRestartRequested && m_w.cameraRestartRequested();
}

void MonitorCycle::restartCameras() {
    if (m_w.restartCameras)
        m_w.restartCameras();
}

void MonitorCycle::saveSerialNumbers() {
    if (m_w.saveSerialNumbers)
        m_w.saveSerialNumbers();
}

// Demonstration cameras: a manual snapshot judges the next stored picture,
// copied into the frame buffer of the shown camera.
void MonitorCycle::loadDemoFrame() {
    // The demo source is created on first use. A picture is published only when it is non-empty,
    // continuous and exactly the device's frame size in bytes; otherwise the snapshot is skipped.
    if (!m_demo)
        m_demo = std::make_unique<DemoImageSource>(m_w.dir);
    const cv::Mat img = m_demo->next(gImageW, gImageH, m_w.params->enable_color_camera != 0);
    CameraDevice* dev = m_w.devices[std::size_t(shownCamera())];
    if (img.empty() || !img.isContinuous() || !dev ||
        dev->frameBytes() != img.total() * img.elemSize())
        return;
    dev->publish(img.data);
}

void MonitorCycle::CountWrite(const ProductionCounters& counters) {
    *m_w.counters = counters;
    if (m_w.countWrite)
        m_w.countWrite();
}

// --- the plant link ----------------------------------------------------------

bool MonitorCycle::networkConnected() const {
    return m_w.net && m_w.net->isConnected();
}

void MonitorCycle::sendResult(bool ng) {
    if (!m_w.net)
        return;
    // the regions judged in this cycle, as the detectors recorded them
    for (auto& ci : m_cams) {
        const DetectorCamera& cam = *ci->camera;
        // Each recorded region becomes one entry. The alarm flag comes from the camera's region
        // verdict and is set only for detections 0 to 7. The result message is sent after all
        // cameras' entries are added.
        for (const ResultRecord& r : ci->detectors->takeRecords()) {
            net::RegionEntry e;
            e.camera = r.camera;
            e.detection = r.detection;
            e.region = r.position;
            e.algorithmType = r.function;
            e.result = r.value;
            e.preMin = r.lower;
            e.preMax = r.upper;
            e.alarm = r.detection >= 0 && r.detection < 8 && !cam.regionOk(r.detection, r.position);
            m_w.net->addRegionEntry(e);
        }
    }
    m_w.net->sendResult(ng);
}

void MonitorCycle::sendSummary() {
    if (m_w.net)
        m_w.net->sendSummary();
}

void MonitorCycle::sendStartStop(bool running) {
    if (m_w.net)
        m_w.net->sendStartStop(running);
}

void MonitorCycle::sendAlarmRelease(qint64 durationMs) {
    if (m_w.net)
        m_w.net->sendAlarmRelease(durationMs);
}

void MonitorCycle::clearRegionEntries() {
    // Records are taken and dropped even without a plant link, and then the link's pending entries
    // are cleared.
    for (auto& ci : m_cams)
        ci->detectors->takeRecords();
    if (m_w.net)
        m_w.net->clearRegionEntries();
}
