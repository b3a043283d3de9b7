/*
 * Runs a machine's inspection cycle as a polling state machine: a single-shot timer calls Run
 * every few milliseconds, and Run takes camera frames, watches the IO board's link and inputs, and
 * turns a processed input into a cycle start and per-detection delays. Each delay timer ends in
 * TimerUp, which judges every camera through RunAlgorithm, and CheckNG turns the combined verdict
 * into clamp, eject and alarm outputs, alarm and re-detection states, kept pictures and counters.
 * Outputs are only staged as levels and reach the board through commit, which also reapplies
 * withheld permissions. Operator slots change the same shared state between ticks.
 */
#include "inspectioncycle.h"

#include "cycletimers.h"
#include "globals.h"
#include "platform.h"
#include "systemparams.h"

#include <glog/logging.h>
#include <QDateTime>
#include <algorithm>
#include <utility>

namespace {

constexpr qint64 kMaxDelay = 864000;  // a day, in the delays' 0.1 s units
// Message ids looked up through tx for the host's records, warning boxes and button texts.
constexpr int kMsgReDetected = 61;
constexpr int kMsgStopDetection = 127;
constexpr int kMsgStartDetection = 136;
constexpr int kMsgAskResample = 137;
constexpr int kMsgResampling = 139;
constexpr int kMsgAskStop = 140;
constexpr int kMsgStoppedManually = 141;
constexpr int kMsgStartedManually = 142;
constexpr int kMsgProdNotEnabled = 145;
constexpr int kMsgCameraN = 151;
constexpr int kMsgAlarm = 152;
constexpr int kMsgNoInput = 335;
constexpr int kMsgStartSkip = 573;
constexpr int kMsgAskSkip = 574;
constexpr int kMsgStopSkip = 576;
constexpr int kMsgSkipped = 577;
constexpr int kMsgAskStopSkip = 578;
constexpr int kMsgIoLost = 589;
constexpr int kMsgIoBack = 590;

// Recorded once per IO link loss, on the tick the link goes from answering to lost.
const QString kIoLostRecord = QStringLiteral("IO通讯异常");
// Put in front of the alarm text by recordAlarm when the alarming NG came from a manual snapshot;
// the flag behind it is cleared after one use.
const QString kManualPrefix = QStringLiteral("手动抓拍导致");

// Output channels (levels before polarity).
constexpr int kClamp = 0, kEject = 1, kAlarmOut = 2;

// Lamps of the status bar.
constexpr int kLampRunning = 4, kLampBeat = 5, kLampOk = 6, kLampNg = 7;

}  // namespace

// Every timer callback captures this, and the timers are held as owned members that stop when
// destroyed, so none can fire into a destroyed cycle; only the per-detection countdowns and the
// FPS beat repeat, the others are single-shot and restarted by whoever needs them.
InspectionCycle::InspectionCycle(SystemParams* params, CycleIo& io, CycleHost& host,
                                 TimerSource& timers, Clock& clock)
    : m_params(params), m_io(io), m_host(host), m_clock(clock), m_timerSource(timers) {
    // Single-shot and restarted at the end of each tick (finishTick, or the camera-restart path),
    // so a slow tick delays the next one instead of letting ticks pile up.
    m_runTimer = timers.create(
        true, [this] { Run(); }, "Run");
    // One repeating countdown per detection; TimerUp(d) both steps the countdown and judges when
    // the deadline is reached.
    for (int d = 0; d < kDetections; ++d)
        m_upTimers[d] = timers.create(
            false, [this, d] { TimerUp(d); }, "TimerUp");
    // Debounce timers: after an edge they wait the shake time and then confirm the input only if
    // it is still active.
    for (int i = 0; i < CycleIo::kInputs; ++i)
        m_checkInput[i] = timers.create(
            true, [this, i] { TimerCheckInput(i); }, "TimerCheckInput");
    m_inCheck = timers.create(
        true, [this] { InCheck(); }, "InCheck");
    m_safeDoor = timers.create(
        true, [this] { SlotTImerSafeDoor(); }, "SafeDoor");
    m_fpsTimer = timers.create(
        false, [this] { SlotFPS(); }, "FPS");
    m_showTimer = timers.create(
        true, [this] { TimerShow(); }, "TimerShow");
    m_notAllowClose = timers.create(
        true, [this] { OutTimerNotAllowClose(); }, "NotAllowClose");
    m_notAllowThimble = timers.create(
        true, [this] { OutTimerNotAllowThimble(); }, "NotAllowThimble");
    m_outNg = timers.create(
        true, [this] { OutTimerOutNG(); }, "OutNG");
    m_sysFunc4 = timers.create(
        true, [this] { OutTimerSysFunc4Output(); }, "SysFunc4");
    // a multi-detection sequence begins as if the last detection had just ended
    m_seqDetection = multi() ? std::max(D() - 1, 0) : 0;
    // The trigger mode as configured; CheckNG switches external_trigger for an alarm and compares
    // against this copy to know whether to switch it back.
    m_configuredTrigger = m_params->external_trigger;
    // a machine with the right mould only starts on the right side
    m_side = m_params->mold_side == 1 ? 0 : 1;
}

InspectionCycle::~InspectionCycle() = default;

// Cameras past kCameras are dropped, so every camera index and every bit in the 32-bit pending
// masks stays below kCameras; the pointers are not owned.
void InspectionCycle::setCameras(std::vector<CycleCamera*> cameras) {
    if (cameras.size() > kCameras)
        cameras.resize(kCameras);
    m_cameras = std::move(cameras);
}

// The first tick runs 5 ms later and from then on each tick schedules the next; the FPS beat runs
// every second.
void InspectionCycle::start() {
    takeConfiguredTriggerMode();
    m_runTimer->start(5);
    m_fpsTimer->start(1000);
}

// Re-reads the configured trigger mode, so an alarm's later switching restores to this value.
void InspectionCycle::takeConfiguredTriggerMode() {
    m_configuredTrigger = m_params->external_trigger;
}

// --- helpers ---

int InspectionCycle::D() const {
    // Detection count held to 1..kDetections, so loops over D() never run empty or past the
    // per-detection timers.
    return std::clamp(m_params->detect_count, 1, kDetections);
}

int InspectionCycle::fullIndex(int d) const {
    // In two-mould modes slots 0 and 1 belong to the current side: side 0 uses stored detections 2
    // and 3, side 1 uses 0 and 1. E.g. d=1 on side 0 gives 3, d=3 on side 1 gives 1.
    if (!twoMould())
        return d;
    return (d > 1 ? d - 2 : d) + (m_side == 0 ? 2 : 0);
}

bool InspectionCycle::multi() const {
    return m_params->system_mode == kModeMultiDetect;
}

bool InspectionCycle::twoMould() const {
    return m_params->system_mode == kModeTwoColor || m_params->system_mode == kModeTurntable;
}

// Folds two-mould detections onto their slot (2 gives 0, 3 gives 1); the result indexes the
// budgets and pending masks.
int InspectionCycle::rule(int d) const {
    return twoMould() ? d % 2 : d;
}

// The detection whose verdict ends a cycle; outside multi-detection mode that is detection 1.
int InspectionCycle::lastDetection() const {
    return multi() ? D() - 1 : 1;
}

bool InspectionCycle::enabled(int d) const {
    return d >= 0 && d < kDetections && m_params->detect_enable[d] != 0;
}

// Returns kNone for an out-of-range index, so callers may probe past D() without checking.
int InspectionCycle::trigger(int d) const {
    return d >= 0 && d < kDetections ? m_params->detect_trigger[d] : kNone;
}

// Delays are stored in 0.1 s units in separate fields; d must be below 8, the size of this table.
int InspectionCycle::delayOf(int d) const {
    const SystemParams& p = *m_params;
    const std::array<int, 8> delays{p.finished_product_detect, p.cavity_detect,  p.neutron_detect,
                                    p.fourth_detect,           p.detect_delay_5, p.detect_delay_6,
                                    p.detect_delay_7,          p.detect_delay_8};
    return delays[d];
}

// Multi-detection output channel: detections 0 to D()-2 get 1, 3, 4 and onward in turn, skipping
// the alarm channel 2, while the last detection and a negative d share the clamp channel. E.g.
// with D()=4, d=1 gives 3 and d=3 gives the clamp.
int InspectionCycle::multiOutput(int d) const {
    static constexpr std::array<int, 7> kChannels{1, 3, 4, 5, 6, 7, 8};
    if (d >= D() - 1 || d < 0)
        return kClamp;
    return kChannels[d];
}

// Only stages a level; nothing reaches the board until commit.
void InspectionCycle::setOut(int k, bool active) {
    m_io.setOutput(k, active);
}

// commitOutputs is called only here, so any guard still set is forced onto its channel on every
// commit, whatever was staged since.
void InspectionCycle::commit() {
    // a permission that no judged verdict has granted since the start or the
    // last IO link loss stays withheld, whatever else resets the outputs
    if (m_guardClamp)
        m_io.setOutput(kClamp, true);
    // The eject guard applies only outside multi-detection with detection 0 in use; it is cleared
    // only by a slot-0 or last-detection verdict in CheckNG.
    if (m_guardEject && !multi() && enabled(0))
        m_io.setOutput(kEject, true);
    m_io.commitOutputs();
}

bool InspectionCycle::delayCounting(int d) const {
    return d >= 0 && d < kDetections && m_upTimers[d]->isActive();
}

// Only the first D() countdowns are looked at; any one running closes the input gate in Run.
bool InspectionCycle::anyDelayCounting() const {
    for (int d = 0; d < D(); ++d)
        if (m_upTimers[d]->isActive())
            return true;
    return false;
}

// One text per failing camera, numbered from 1; the last character of the joined texts is chopped
// before the alarm suffix is appended.
QString InspectionCycle::alarmText() const {
    QString text;
    for (int c = 0; c < cameraCount(); ++c)
        if (!m_cameras[c]->detectionOk())
            text += tx(kMsgCameraN).arg(c + 1);
    text.chop(1);
    return text + tx(kMsgAlarm);
}

void InspectionCycle::recordAlarm() {
    QString text = alarmText();
    if (m_manualNg) {
        text.prepend(kManualPrefix);
        m_manualNg = false;
    }
    m_host.record(text);
}

// Cycle period in 0.1 s units from wall-clock time; e.g. two cycle starts 12.3 s apart give 123.
void InspectionCycle::measureCyclePeriod() {
    const qint64 now = m_clock.now().toMSecsSinceEpoch() / 100;
    // the first cycle has no period (not the time since 1970)
    m_cyclePeriod = m_lastCycleStart == 0 ? 0 : static_cast<int>(now - m_lastCycleStart);
    m_lastCycleStart = now;
}

// --- the tick ---

void InspectionCycle::Run() {
    // Called first on every tick, before any state of this tick changes.
    if (m_tickObserver)
        m_tickObserver();
    const SystemParams& p = *m_params;
    const int n = cameraCount();
    // models trained away from this thread are swapped in between judgements
    for (CycleCamera* cam : m_cameras)
        cam->installModels();

    // IO link: a quiet board (and a lost one is always quiet) withholds both
    // permissions until a judged verdict grants them again; the board may still
    // listen, so the withheld outputs are committed at once. Every loss is recorded.
    const bool lost = m_io.linkLost();
    const bool quiet = lost || m_io.linkQuiet();
    // Acts only on the transition into quiet, so a board that stays quiet is not recommitted on
    // every tick.
    if (quiet && !m_linkWasQuiet) {
        // the board stopped answering: its inputs may be stale, so nothing
        // stays granted that the machine could use for a cycle never judged;
        // a mould standing open when it answers again is judged first
        m_guardClamp = m_guardEject = true;
        m_openingCheck = true;
        commit();
    }
    m_linkWasQuiet = quiet;
    // m_linkWasLost holds the previous tick's state, so each loss is recorded once.
    if (lost && !m_linkWasLost)
        m_host.record(kIoLostRecord);
    m_linkWasLost = lost;
    // While the box is up its text is set on every tick, so it switches to the back-again text
    // once the link answers and to the lost text if it drops again.
    if (p.io_lost_tips) {
        // a box still up from an earlier loss reads "lost" again, not "back"
        if (!m_host.lostComBoxShown() && lost)
            m_host.showLostComBox(tx(kMsgIoLost));
        else if (m_host.lostComBoxShown())
            m_host.setLostComBoxText(tx(lost ? kMsgIoLost : kMsgIoBack));
    }
    // camera watch
    if (m_cameraWatch && p.camera_lost_tips)
        for (CycleCamera* cam : m_cameras)
            cam->checkConnection();
    // White balance runs once, on the 50th tick after start or after a camera restart, which
    // resets the counter.
    if (++m_housekeeping == 50)
        for (CycleCamera* cam : m_cameras)
            cam->whiteBalanceOnce();
    // camera restart
    if (m_host.cameraRestartRequested()) {
        // This path skips finishTick: the next tick runs only after 3000 ms, and the no-input
        // watch is stopped so the pause is not reported as a missing input.
        m_housekeeping = 0;
        // The clamp output is activated and committed before the cameras restart, withholding the
        // clamp while no frames can be judged.
        setOut(kClamp, true);
        commit();
        m_host.restartCameras();
        m_inCheck->stop();
        m_runTimer->start(3000);
        return;
    }
    // frame intake
    m_delivered.fill(false);
    // m_delivered marks the cameras that brought a new frame this tick, and finishTick shows only
    // those; with external trigger and no alarm each delivering camera also sets its bit in
    // m_triggeredMask.
    for (int c = 0; c < n; ++c) {
        CycleCamera* cam = m_cameras[c];
        if (!cam->takeFrame())
            continue;
        m_brightness[c] = cam->brightness();
        if (p.external_trigger && m_alarmState != kAlarm)
            m_triggeredMask |= 1u << c;
        ++m_received[c];
        m_delivered[c] = true;
    }
    // input edges of every input the board reports (a multi-detection row may
    // trigger on input 8)
    std::array<bool, CycleIo::kInputs> edge{};
    // Every input is read on each tick that gets this far, whether or not the tick goes on to
    // process inputs.
    for (int i = 0; i < CycleIo::kInputs; ++i)
        edge[i] = m_io.inputEdge(i);
    // at start the mould may already stand open: that opening is judged first
    if (m_openingCheck && m_io.inputsSeen() && !quiet) {
        m_openingCheck = false;
        // Only while detecting and outside multi-detection; the flag is cleared on the first
        // answering tick either way, so this is tried once per start or link loss.
        if (m_io.inputState(0) && !edge[0] && m_runState == kDetecting &&
            p.system_mode != kModeMultiDetect)
            edge[0] = true;
    }

    // machine stopped by an NG: only the safety door (or the ejector in
    // semi-automatic mode) leads to the operator's re-check
    if (m_alarmState == kAlarm) {
        // Input 1 or its pseudo edge leads to the operator's re-check; in semi-automatic mode
        // input 2 does too, once the current detection is past the first.
        if (edge[1] || m_pseudoEdge == 1 ||
            (m_currentDetection > 0 && p.semi_auto && (edge[2] || m_pseudoEdge == 2))) {
            m_pseudoEdge = kNone;
            for (CycleCamera* cam : m_cameras)
                cam->released.fill(false);
            // On a turntable the side follows whichever of inputs 0 and 3 is active alone; both or
            // neither leave the side unchanged.
            if (p.system_mode == kModeTurntable) {
                const bool in0 = m_io.inputState(0), in3 = m_io.inputState(3);
                if (in0 && !in3)
                    m_side = 1;
                else if (in3 && !in0)
                    m_side = 0;
            }
            m_host.activateReCheck(tx(kMsgReDetected));
        }
        // In alarm no input starts a cycle and the no-input watch stays stopped.
        m_inCheck->stop();
        finishTick();
        return;
    }
    // automatic re-detection
    if (m_reCheckPending) {
        // Each tick spends one automatic re-detection from the slot's budget. E.g. with a budget
        // of 2 the first NG sets the pending flag, the next tick re-judges with 1 left, and if
        // that is NG too the following tick re-judges with 0 left, whose NG raises the alarm.
        const int r = rule(m_currentDetection);
        if (m_budget[r] > 0) {
            --m_budget[r];
            ReCheck();
        } else {
            m_reCheckPending = false;  // nothing left to re-detect: never hold the tick forever
        }
        m_inCheck->stop();
        finishTick();
        return;
    }
    // safety-door trigger
    if (p.enable_trigger_safety && m_runState != kStopped) {
        // A door edge while m_safeDoor still runs, within 2 s of the last one, is ignored.
        if ((edge[1] || m_pseudoEdge == 1) && !m_safeDoor->isActive()) {
            m_pseudoEdge = kNone;
            m_safeDoor->start(2000);
            for (int c = 0; c < n; ++c) {
                m_cameras[c]->released[1] = false;
                // Detection 1, and 3 on two moulds, is marked unreleased and awaiting a first
                // verdict, so its picture handling starts over.
                m_handling[c][1] = 1;
                if (twoMould()) {
                    m_cameras[c]->released[3] = false;
                    m_handling[c][3] = 1;
                }
            }
            if (p.system_mode == kModeTurntable)
                m_side = m_io.inputState(0) ? 1 : 0;
            // The safety-door cycle's verdict is then left out of the cycle counters in CheckNG.
            m_safetyDoorFlag = true;
            // The last detection is judged at once, without a cycle start or its delay; the tick
            // then goes on below.
            TimerUp(multi() ? D() - 1 : 1);
        }
    }
    // stopped
    if (m_runState == kStopped) {
        // While stopped, two-colour side edges still choose the side, so the next start judges the
        // matching mould.
        if (p.system_mode == kModeTwoColor) {
            if (edge[2] && p.mold_side != 1)
                m_side = 1;
            if (edge[3] && p.mold_side != 0)
                m_side = 0;
        }
        m_inCheck->stop();
        finishTick();
        return;
    }
    // delay gate
    const bool gate = !anyDelayCounting();
    if (!gate)
        m_pseudoEdge = kNone;
    else if (p.timed_capture && m_alarmState != kAlarm)
        m_pseudoEdge = 0;
    // manual snapshot
    if (m_manualRequest != kNone) {
        // The request is taken once; its detection becomes the sequence position and its verdict
        // is reported.
        const int r = m_manualRequest;
        m_manualRequest = kNone;
        m_seqDetection = r;
        m_reportDue = 1;
        // Two-mould modes treat the snapshot as in use when either side's detection is enabled;
        // multi-detection needs an open gate. A request that cannot go now is dropped, not kept
        // for a later tick.
        const bool on = enabled(r) || (twoMould() && enabled(r + 2));
        if (on && (!multi() || gate)) {
            m_manualFlag = true;
            measureCyclePeriod();
            if (r == 0)
                m_delayedPulse.fill(false);
            // Automatic re-detections are cleared, so a manual NG goes straight to its final
            // verdict.
            m_budget[0] = m_budget[1] = 0;
            if (p.system_mode == kModeTurntable)
                m_side = m_io.inputState(0) ? 1 : 0;
            for (int c = 0; c < n; ++c)
                m_handling[c][r] = 1;
            // Judged at once through TimerUp, bypassing startSlot and its delay.
            TimerUp(r);
            // In alarm the snapshot only re-activates the withholding output and ends the tick
            // without input processing.
            if (m_alarmState == kAlarm) {
                if (multi()) {
                    setOut(multiOutput(r), true);
                } else if (!p.prod_ok_ng_pulse) {
                    if (!p.mold_ng_pulse)
                        setOut(kClamp, true);
                    else if (!p.enable_cutoff_ontime && !p.enable_stop_not_alarm)
                        setOut(kEject, true);
                }
                commit();
                finishTick();
                return;
            }
        }
    }
    // hardware trigger: the cycle starts once every camera delivered a triggered frame
    if (p.external_trigger && n > 0 && m_triggeredMask == (n >= 32 ? ~0u : (1u << n) - 1)) {
        // The cycle starts once every camera's bit is set; e.g. with 3 cameras the mask must equal
        // 7. Bits of a partial set stay until the rest arrive.
        m_triggeredMask = 0;
        m_pseudoEdge = 0;
    }
    // input processing
    if (gate) {
        const int shake = p.shake_erase_time;
        // With a shake time in 0.1 s units (e.g. 3 gives 300 ms) an edge only restarts the confirm
        // timer, and the input is processed once TimerCheckInput finds it still active, unless it
        // is the expected trigger or the pseudo edge, which go at once. Without a shake time every
        // edge is processed.
        for (int i = 0; i < CycleIo::kInputs; ++i) {
            bool process;
            if (edge[i]) {
                m_checkInput[i]->stop();
                if (shake > 0) {
                    m_checkInput[i]->start(timerMs(shake, 100));
                    process = m_confirmed[i] || i == m_expectedTrigger || i == m_pseudoEdge;
                } else {
                    process = true;
                }
            } else {
                // Without an edge, a confirmed input, the expected next trigger or the pseudo edge
                // is still processed; processInput clears the confirmation so it is acted on once.
                process = m_confirmed[i] || i == m_expectedTrigger || i == m_pseudoEdge;
            }
            if (!process)
                continue;
            bool endTick = false, stopInputs = false;
            processInput(i, endTick, stopInputs);
            // Lower-numbered inputs take precedence: the loop stops as soon as processInput ends
            // the tick or stops input handling.
            if (endTick || stopInputs)
                break;
        }
    }
    finishTick();
}

// Frames are shown only in free-running mode and when the editor's source selection is -1 or 1;
// every path that reaches here commits and schedules the next tick 3 ms ahead.
void InspectionCycle::finishTick() {
    if (!m_params->external_trigger) {
        const int source = m_host.editorSource();
        if (source == -1 || source == 1)
            for (int c = 0; c < cameraCount(); ++c)
                if (m_delivered[c])
                    m_cameras[c]->displayFrame();
    }
    commit();
    m_host.repaintIoBar();
    m_runTimer->start(3);
}

// Run reads only endTick and stopInputs; the returned value is not used there.
bool InspectionCycle::processInput(int i, bool& endTick, bool& stopInputs) {
    const SystemParams& p = *m_params;
    // Consumes the input's confirmation and any pseudo edge, and sets m_reportDue nonzero so the
    // coming verdict is reported.
    m_confirmed[i] = false;
    m_pseudoEdge = kNone;
    m_reportDue = i + 1;

    bool starts = false;
    // Input 0 starts a cycle in two-colour and auto-parts modes; on a turntable input 0 or 3
    // unless the mould side excludes it; in multi-detection any input when not sequential, else
    // input 0 once no trigger is expected and the last detection has nothing pending; otherwise
    // input 0, or input 2 with separate signals.
    switch (p.system_mode) {
        case kModeTwoColor:
        case kModeAutoParts:
            starts = i == 0;
            break;
        case kModeTurntable:
            starts = (i == 0 && p.mold_side != 1) || (i == 3 && p.mold_side != 0);
            break;
        case kModeMultiDetect:
            starts = p.not_sequential ||
                     (i == 0 && m_expectedTrigger == kNone && m_pending[D() - 1] == 0);
            break;
        default:
            starts = i == 0 || (i == 2 && p.separate_signal);
            break;
    }
    if (starts)
        cycleStart(i);  // a skipped cycle arms nothing

    // Outside multi-detection no delay starts while no camera awaits slot 1, i.e. while
    // m_pending[1] is 0.
    if (!multi()) {
        if (m_pending[1] == 0)
            return true;
        bool second = false;
        // Inputs that open the second detection: 2 in semi-automatic standard or auto-parts mode,
        // 2 or 3 in two-colour mode (also choosing the side), 2 on a turntable. They re-arm
        // m_pending[1] for every camera when that detection is enabled.
        if ((p.system_mode == kModeStandard || p.system_mode == kModeAutoParts) && i == 2 &&
            p.semi_auto) {
            second = true;
        } else if (p.system_mode == kModeTwoColor) {
            if (i == 2 && p.mold_side != 1) {
                m_side = 1;
                second = true;
            } else if (i == 3 && p.mold_side != 0) {
                m_side = 0;
                second = true;
            }
        } else if (p.system_mode == kModeTurntable && i == 2) {
            second = true;
        }
        if (second) {
            m_pending[1] = 0;
            const bool on = enabled(1) || (twoMould() && enabled(3));
            for (int c = 0; c < cameraCount(); ++c) {
                m_cameras[c]->released.fill(false);
                if (on)
                    m_pending[1] |= 1u << c;
            }
            // Outside pulse mode the clamp output goes active for slot 1 when no pre-cut,
            // cut-on-alarm or NG pulse handles it, and is committed at once.
            if (!p.prod_ok_ng_pulse) {
                if (p.pre_cut_time == 0 && !p.cut_clamp_on_alarm && !p.mold_ng_pulse)
                    setOut(kClamp, true);
                commit();
            }
            if (m_pending[1] == 0)
                return true;
        }
    } else {
        // With no expected trigger: not sequential, the first detection triggered by this input
        // becomes current and an input that triggers none ends the tick; sequential, the next
        // detection with a trigger must be triggered by this input, else input handling stops, and
        // past the last detection any input passes. E.g. seq 1, detection 2 without trigger and
        // detection 3 on input 5: input 0 stops.
        if (m_expectedTrigger == kNone) {
            if (p.not_sequential) {
                int first = kNone;
                for (int d = 0; d < kDetections && first == kNone; ++d)
                    if (trigger(d) == i)
                        first = d;
                if (first == kNone) {
                    endTick = true;
                    return false;
                }
                m_seqDetection = first;
            } else {
                int next = m_seqDetection + 1;
                while (next < D() && trigger(next) == kNone)
                    ++next;
                if (!(next >= D() || trigger(next) == i)) {
                    stopInputs = true;
                    return false;
                }
            }
        }
        // Nothing is started once the last detection has no pending camera, or for an input past
        // D().
        if (m_pending[D() - 1] == 0 || i > D())
            return true;
        multiOutputArming(i);
    }
    // A slot that judged at once in multi-detection mode, or whose judgement stopped the run, ends
    // the tick.
    if (!startPass(i)) {
        endTick = true;
        return false;
    }
    return true;
}

// With skipping active each start only counts a skipped cycle and arms nothing; the start that
// reaches skip_count also turns skipping off. E.g. skip_count 3: the third start is recorded as
// skipped and ends skipping, the fourth runs.
void InspectionCycle::cycleStart(int i) {
    const SystemParams& p = *m_params;
    if (m_skipActive) {
        ++m_skipCounter;
        if (m_skipCounter >= p.skip_count) {
            m_skipActive = false;
            m_host.setSkipText(tx(kMsgStartSkip));
        }
        m_host.record(tx(kMsgSkipped).arg(m_skipCounter));
        m_host.repaint();
        return;
    }
    measureCyclePeriod();
    // If the no-input box is up, this start hides it and does not re-arm the timeout this time;
    // otherwise the timeout, given in seconds, restarts, so a missing next start ends in InCheck.
    if (m_noInputShown) {
        m_noInputShown = false;
        m_host.hideWarnBox();
    } else if (p.input_timeout_len > 0) {
        m_inCheck->start(timerMs(p.input_timeout_len, 1000));
    }
    for (int d = 0; d < D(); ++d)
        m_pending[d] = 0;
    m_io.clearSafetyDoorOpened();
    m_delayedPulse.fill(false);
    m_budget[0] = 0;
    // Only slot 1 gets front_auto_check_time automatic re-detections, and none in either pulse
    // mode or in multi-detection.
    m_budget[1] = (!p.prod_ok_ng_pulse && !p.mold_ng_pulse) ? p.front_auto_check_time : 0;
    if (multi())
        m_budget.fill(0);
    // Pending masks hold one bit per camera for each slot still to judge; outside multi-detection
    // detections fold onto slot d % 2, so 0 and 2 share slot 0 and 1 and 3 share slot 1.
    for (int c = 0; c < cameraCount(); ++c) {
        for (int d = 0; d < D(); ++d) {
            if (enabled(d))
                m_pending[multi() ? d : d % 2] |= 1u << c;
            m_cameras[c]->released[d] = false;
            m_handling[c][d] = 1;
        }
        // Cleared by any NG verdict in CheckNG; decides whether the cycle counts as NG for that
        // camera.
        m_okThisCycle[c] = true;
    }
    if (!p.prod_ok_ng_pulse && !multi()) {
        bool productCut = true, cavityCut = true;
        // With separate signals in standard mode, input 0 only touches the eject output and input
        // 2 only the clamp; otherwise a start touches both.
        if (p.system_mode == kModeStandard && p.separate_signal) {
            productCut = i == 0;
            cavityCut = i == 2;
        }
        if (p.pre_cut_time == 0 && !p.cut_clamp_on_alarm && cavityCut && !p.mold_ng_pulse)
            setOut(kClamp, true);
        if (m_pending[0]) {
            if (!p.enable_stop_not_alarm && !p.cut_thimble_on_alarm) {
                if (!p.enable_cutoff_ontime && productCut)
                    setOut(kEject, true);
            } else {
                // Under stop-not-alarm or cut-ejector-on-alarm the eject output and the region
                // outputs 4 to 7 are set inactive instead.
                for (int k : {1, 4, 5, 6, 7})
                    setOut(k, false);
            }
        }
        commit();
    }
    // On a turntable input 0 selects side 1 and input 3 side 0.
    if (p.system_mode == kModeTurntable)
        m_side = i == 0 ? 1 : 0;
}

// First detection after the given one that has a row (byRow) or a trigger; kNone when none remains
// below D().
int InspectionCycle::nextSequenceDetection(int after, bool byRow) const {
    for (int d = after + 1; d < D(); ++d) {
        if (byRow ? m_params->detect_row[d] != kNone : trigger(d) != kNone)
            return d;
    }
    return kNone;
}

// Arms multi-detection outputs for the coming detections by the row's cut mode: modes 0 and 4 arm
// every later detection that has any row, modes 1 and 3 only those on the same row, other modes
// none; detection 0 is skipped while the first detection is off.
void InspectionCycle::multiOutputArming(int i) {
    const SystemParams& p = *m_params;
    const int last = D() - 1;
    auto rowOf = [&](int d) { return d >= 0 && d < kDetections ? p.detect_row[d] : kNone; };
    auto arm = [&](int n) {
        const int row = rowOf(n);
        if (row < 0 || row > 7)
            return;  // no row, no cut mode
        const int m = p.row_cut_mode[row];
        for (int k = n; k <= last; ++k) {
            if (k == 0 && !p.enable_first_detect)
                continue;
            const bool all = (m == 0 || m == 4) && rowOf(k) != kNone;
            const bool self = (m == 1 || m == 3) && rowOf(k) == row;
            if (all || self)
                setOut(multiOutput(k), true);
        }
    };
    // Sequential: arms when the next row-bearing detection, wrapping to 0, lies on another row, or
    // when input 0 comes at the last detection. E.g. rows 0, 0, 1 with current 1: the next is 2 on
    // row 1, so detection 2 is armed and becomes current.
    if (!p.not_sequential) {
        const int cur = m_seqDetection;
        int n = nextSequenceDetection(cur, true);
        if (n == kNone)
            n = 0;
        if (rowOf(cur) != rowOf(n) || (i == 0 && cur == last)) {
            arm(n);
            m_seqDetection = n;
        }
    } else if (i == 0 && m_seqDetection == last) {
        arm(m_seqDetection);
    }
}

// Starts the delay of every slot this input triggers (in multi-detection only the first), skipping
// disabled slots and those already counting, then clears the expected trigger; returns false when
// a slot's start ends the tick.
bool InspectionCycle::startPass(int i) {
    const SystemParams& p = *m_params;
    const int mode = p.system_mode;
    // Two-mould modes have only the two slots of the current side; on side 0 the enable flags of
    // detections 2 and 3 decide.
    const int slotCount = twoMould() ? 2 : D();
    bool startedOne = false;
    for (int k = 0; k < slotCount; ++k) {
        const int enableIndex = twoMould() && m_side == 0 ? k + 2 : k;
        if (!enabled(enableIndex) || m_upTimers[k]->isActive())
            continue;
        const int t = trigger(k);
        bool go = false;
        switch (mode) {
            case kModeStandard:
            case kModeAutoParts:
                // A forced detection, set when a slot-0 alarm is released, starts regardless of
                // trigger and pending mask and without accumulated delay.
                if (k == m_forcedDetection) {
                    m_delayAccumulator = 0;
                    m_forcedDetection = kNone;
                    go = true;
                } else {
                    go = t == i && m_pending[k] != 0;
                }
                break;
            case kModeMultiDetect:
                go = !startedOne && t == i && m_pending[k] != 0;
                if (go) {
                    startedOne = true;
                    m_seqDetection = k;
                }
                break;
            case kModeTwoColor:
                // Trigger 255 stands for either side input: 2 or 3 in two-colour mode, 0 or 3 on a
                // turntable.
                go = t == i || (t == 255 && (i == 2 || i == 3));
                break;
            case kModeTurntable:
                go = t == i || (t == 255 && (i == 0 || i == 3));
                break;
            default:
                break;
        }
        if (go && !startSlot(k))
            return false;
    }
    m_expectedTrigger = kNone;
    m_host.repaint();
    return true;
}

// Returns false when the slot was judged at once and either the run stopped or this is
// multi-detection, telling startPass to end the tick.
bool InspectionCycle::startSlot(int k) {
    const SystemParams& p = *m_params;
    // 0.1 s units, added up in 64 bits and held to a day: a stored delay at the
    // edge of its type neither overflows nor waits for ever
    qint64 w = std::clamp<qint64>(delayOf(k), 0, kMaxDelay);
    // Standard or auto-parts, fully automatic, first detection in use: a later slot's delay adds
    // the previous slot's, so both count from the cycle start. E.g. delays 5 and 20 give detection
    // 1 a wait of 25 units, 2.5 s.
    if ((p.system_mode == kModeStandard || p.system_mode == kModeAutoParts) && k > 0 &&
        !p.semi_auto && p.enable_first_detect)
        w = std::min<qint64>(w + m_delayAccumulator, kMaxDelay);
    m_delayAccumulator = w;
    // A delay arms the 100 ms repeating countdown with a deadline on the timer source's clock;
    // e.g. w=25 gives 2.5 s remaining and a deadline 2500 ms ahead.
    if (w > 0) {
        m_remaining[k] = static_cast<float>(w) / 10.0f;
        m_deadline[k] = m_timerSource.nowMs() + w * 100;
        m_upTimers[k]->start(100);
        m_displayState = kCounting;
        return true;
    }
    // No delay: the slot is judged within this call.
    m_remaining[k] = 0.0f;
    TimerUp(k);
    return !(m_runState == kStopped || multi());
}

// --- delays and judging ---

void InspectionCycle::TimerUp(int d) {
    // Called by the countdown, and directly for immediate judgements; with the countdown stopped
    // the stored remaining time decides whether it only steps or judges.
    const SystemParams& p = *m_params;
    if (d < 0 || d >= kDetections)
        return;
    qint64 left = 0;  // ms to the deadline while the delay counts
    if (m_upTimers[d]->isActive()) {
        // The countdown follows the deadline rather than counting ticks, so a
        // tick delayed by a long judgement does not lengthen the delay; the
        // value is the one before this tick's step, as if counted.
        left = m_deadline[d] - m_timerSource.nowMs();
        // E.g. 950 ms left gives 1.05, stepped below to 0.95; 40 ms left gives 0.14, stepped to
        // 0.04 with a 40 ms restart, so the next call lands on the deadline and judges.
        m_remaining[d] = static_cast<float>(std::max<qint64>(left, 0) + 100) / 1000.0f;
    }
    // Pre-cut on the last detection: with pre_cut_time 1 to 99 (0.1 s units) the clamp output goes
    // active once the remaining time is within it, e.g. 5 from 0.5 s left, ahead of the verdict;
    // not in pulse mode.
    if (d == lastDetection() && p.pre_cut_time >= 1 && p.pre_cut_time <= 99 &&
        m_remaining[d] * 10.0f <= static_cast<float>(p.pre_cut_time) + 1e-3f &&
        !p.prod_ok_ng_pulse) {
        setOut(kClamp, true);
        commit();
    }
    // At most 0.11 s remaining, i.e. the deadline within about 10 ms, judges now; anything more
    // only steps the countdown.
    if (m_remaining[d] > 0.11f) {
        m_remaining[d] -= 0.1f;
        // a tick that came late: the last step waits exactly for the deadline
        if (left > 10 && left < 100)
            m_upTimers[d]->start(int(left));
        m_host.repaintCountdown();
        return;
    }
    if (m_runState != kResampling && modelsPending(fullIndex(d))) {
        // A camera's models for this detection are still being trained: judging with the
        // old ones could miss what the new regions guard, so the judgement (and with it
        // every permission it would grant) waits for them a short step at a time.
        m_upTimers[d]->start(kModelWaitMs);
        return;
    }
    m_upTimers[d]->stop();
    // With a judge-all function and more than one camera every camera is judged in parallel first;
    // m_prejudged then makes RunAlgorithm skip its own judgement and defer repaints until after
    // CheckNG. Samples taken while resampling are never judged in parallel.
    if (m_judgeAll && m_runState != kResampling && cameraCount() > 1) {
        m_judgeAll(m_cameras, fullIndex(d));
        m_prejudged.fill(true);
    }
    for (int c = 0; c < cameraCount(); ++c)
        RunAlgorithm(c, d);
    m_prejudged.fill(false);
    CheckNG();
    for (int c = 0; c < cameraCount(); ++c)
        if (std::exchange(m_repaintAfterVerdict[std::size_t(c)], false))
            m_cameras[c]->repaint();
    m_displayState = kJudged;
    // After an all-OK last detection with no alarm and no re-detection pending, each camera stores
    // a sample of detection 1; TimerShow retrains later through m_autoRetrain.
    if (m_alarmState != kAlarm && d == lastDetection() && !m_reCheckPending &&
        p.template_auto_update) {
        bool allOk = true;
        for (CycleCamera* cam : m_cameras)
            allOk = allOk && cam->detectionOk();
        if (allOk) {
            m_autoRetrain = true;
            for (CycleCamera* cam : m_cameras)
                cam->SaveReTrainImage(1);
        }
    }
}

// Finished models are installed first, so a training that has just completed no longer counts as
// pending.
bool InspectionCycle::modelsPending(int u) {
    bool pending = false;
    for (CycleCamera* cam : m_cameras) {
        cam->installModels();
        pending = pending || cam->modelsPending(u);
    }
    return pending;
}

// Judges one camera on detection d and stages the outputs its result asks for, or takes a sample
// while resampling; the camera's pending bit is cleared first, so a mask empties as cameras are
// judged.
void InspectionCycle::RunAlgorithm(int camera, int d) {
    const SystemParams& p = *m_params;
    if (camera < 0 || camera >= cameraCount() || d < 0 || d >= kDetections)
        return;
    CycleCamera* cam = m_cameras[camera];
    const bool sideBySide = m_prejudged[camera];
    const int u = fullIndex(d);
    m_currentDetection = u;
    const int r = rule(u);
    m_pending[r] &= ~(1u << camera);

    // Save-all file numbers run from 0 to 199 and then start over.
    if (m_saveAll) {
        cam->saveRawImage(u, m_saveAllCounter);
        m_saveAllCounter = (m_saveAllCounter + 1) % 200;
    }

    // Each camera waiting for a sample of this detection stores it and reads OK; the sample that
    // leaves no camera waiting on any enabled detection restarts detection.
    if (m_runState == kResampling) {
        if (cam->waitingSample[u]) {
            if (enabled(u))
                cam->SaveReTrainImage(u);
            cam->waitingSample[u] = false;
            cam->setDetectionOk(true);
            // only the sample that completes the set ends the resampling
            bool waiting = false;
            for (CycleCamera* other : m_cameras)
                for (int k = 0; k < kDetections; ++k)
                    waiting = waiting || (other->waitingSample[k] && enabled(k));
            if (!waiting) {
                StartDetect();
                if (!p.prod_ok_ng_pulse) {
                    setOut(kClamp, true);
                    commit();
                }
                // Put back after StartDetect set detecting: the run stays out of judging until
                // CheckArea either opens the region editor, whose BackTrain resumes detecting, or
                // sets detecting when no password is given.
                m_runState = kResampling;
                CheckArea(false);
            }
        }
    } else {
        // Parallel judging already covered this camera; the flag is cleared as it is used.
        if (!std::exchange(m_prejudged[camera], false))
            cam->judge(u);
        const bool ok = cam->detectionOk();
        // Outside pulse mode a failing camera stages its outputs at once: in multi-detection the
        // alarm, except slot 0 under stop-not-alarm; on slot 0 eject, possibly the clamp, and the
        // alarm once no re-detections remain; on slot 1 the clamp when there is no pre-cut or no
        // re-detection left, and the alarm once the budget is spent.
        if (!ok && !p.prod_ok_ng_pulse) {
            if (multi()) {
                if (!(r == 0 && p.enable_stop_not_alarm))
                    setOut(kAlarmOut, true);
            } else if (r == 0) {
                if (!p.enable_cutoff_ontime && !p.enable_stop_not_alarm) {
                    setOut(kEject, true);
                    if (p.pre_cut_time == 0 && !p.cut_clamp_on_alarm && !p.separate_signal)
                        setOut(kClamp, true);
                }
                if (!p.enable_stop_not_alarm && m_budget[0] == 0)
                    setOut(kAlarmOut, true);
            } else if (r == 1 && !p.mold_ng_pulse) {
                if (p.pre_cut_time == 0 || m_budget[1] == 0)
                    setOut(kClamp, true);
                if (m_budget[1] == 0)
                    setOut(kAlarmOut, true);
            }
        }
        if (!ok) {
            // Under stop-not-alarm each failing region's output number 0 to 3 is remembered;
            // CheckNG then activates output 4 plus that number.
            if (r == 0 && p.enable_stop_not_alarm) {
                for (int k = 0; k < cam->regionCount(u); ++k) {
                    const int out = cam->regionOutput(u, k);
                    if (!cam->regionOk(u, k) && out >= 0 && out < 4)
                        m_delayedPulse[out] = true;
                }
            }
            // Only a first verdict with no re-detections left stores the recent NG sample.
            if (m_handling[camera][u] == 1 && m_budget[r] == 0)
                cam->storeRecentNg(u);
        }
        // Committed per camera, so a failure reaches the board before the remaining cameras'
        // results are processed.
        commit();
    }
    const int source = m_host.editorSource();
    if (source == -1 || source == 1) {
        if (sideBySide)
            m_repaintAfterVerdict[std::size_t(camera)] = true;
        else
            cam->repaint();
    }
}

// The expected trigger is set only when the next detection with a trigger shares the current
// detection's input; Run then processes that input again without a fresh edge. E.g. triggers 0, 0,
// 2 with seq 0: detection 1 starts from input 0 on a following open-gate tick.
void InspectionCycle::advanceExpectedTrigger() {
    const int next = nextSequenceDetection(m_seqDetection, false);
    m_expectedTrigger =
        next != kNone && trigger(next) == trigger(m_currentDetection) ? trigger(next) : kNone;
}

// Turns the current detection's combined camera results into outputs, alarm state, picture
// handling and counters; it returns at once while the region editor opened from resampling is
// marked.
void InspectionCycle::CheckNG() {
    const SystemParams& p = *m_params;
    if (m_openedForRegionCheck)
        return;
    const int n = cameraCount();
    const int u = m_currentDetection;
    const int det = rule(u);
    const bool pulse = p.prod_ok_ng_pulse != 0;
    const bool linked = p.enable_network() && m_host.networkConnected();

    bool ng = false;
    for (int c = 0; c < n; ++c) {
        if (!m_cameras[c]->detectionOk()) {
            ng = true;
            m_cameras[c]->startAlarmBlink();
            m_okThisCycle[c] = false;
        }
    }
    m_lastVerdictNg = ng;
    if (ng && m_manualFlag)
        m_manualNg = true;

    // The result is sent only when no automatic re-detection remains for this slot and a report is
    // due; processInput, manual snapshots and operator actions set m_reportDue.
    if (m_budget[det] == 0 && m_reportDue) {
        if (linked)
            m_host.sendResult(ng);
        m_reportDue = 0;
        m_host.clearRegionEntries();
    }

    // a judged verdict may grant again what the start or a link loss withheld
    if (det == 0)
        m_guardEject = false;
    if (det == lastDetection())
        m_guardClamp = m_guardEject = false;

    // Slot 0 alarms unless stop-not-alarm turns its NG into region pulses, slot 1 unless the mould
    // NG is a pulse; detections numbered 2 and up never enter the alarm state through this rule.
    const bool alarming = (det == 0 && !p.enable_stop_not_alarm) || (det == 1 && !p.mold_ng_pulse);
    auto rowCutMode = [&](int d) {
        const int row = d >= 0 && d < kDetections ? p.detect_row[d] : kNone;
        return row >= 0 && row < 8 ? p.row_cut_mode[row] : kNone;
    };

    if (!ng && !pulse) {
        if (multi()) {
            const int out = multiOutput(m_seqDetection);
            setOut(out, false);
            const int m = rowCutMode(m_seqDetection);
            // Cut modes 3 and 4 re-activate the output after mold_pulse in 0.1 s units, e.g. 5
            // gives 500 ms, through OutTimerSysFunc4Output.
            if ((m == 3 || m == 4) && p.mold_pulse > 0) {
                m_sysFunc4Waiting = true;
                m_sysFunc4Output = out;
                m_sysFunc4->start(timerMs(p.mold_pulse, 100));
            }
            // Manual snapshots leave the sequence's expected trigger unchanged.
            if (!m_manualFlag)
                advanceExpectedTrigger();
        } else {
            if (det == 0 && !p.enable_cutoff_ontime && !p.enable_stop_not_alarm)
                setOut(kEject, false);
            // The clamp is not released while an editor retrain waits for TimerShow.
            if (det == 1 && !m_editorRetrain && !p.mold_ng_pulse)
                setOut(kClamp, false);
        }
        m_reCheckPending = false;
        commit();
        // An OK verdict on an alarming slot ends the alarm: the trigger mode is restored, the
        // editor refreshed and the no-input watch restarted before the slot-specific release
        // below.
        if (m_alarmState == kAlarm && alarming) {
            // When the alarm began, a configured external trigger was switched to free run for a
            // live view; it is switched back here.
            if (p.live_on_trigger_alarm && m_configuredTrigger == 1 && p.external_trigger == 0) {
                m_params->external_trigger = 1;
                for (CycleCamera* cam : m_cameras)
                    cam->reapplyAcquisition();
            }
            m_host.refreshEditor();
            if (p.input_timeout_len > 0)
                m_inCheck->start(timerMs(p.input_timeout_len, 1000));
            if (multi()) {
                setOut(kAlarmOut, false);
                commit();
                m_alarmState = kNoAlarm;
                ResetRun();
                m_runState = kDetecting;
            } else if (det == 0) {
                setOut(kAlarmOut, false);
                setOut(kEject, false);
                commit();
                m_alarmState = kNoAlarm;
                ResetRun();
                m_runState = kDetecting;
                if ((p.system_mode == kModeStandard || p.system_mode == kModeAutoParts) &&
                    !p.semi_auto) {
                    // Fully automatic standard or auto-parts: releasing a slot-0 alarm sets a
                    // pseudo edge on input 1, so detection 1 is started on the next processed
                    // input regardless of its trigger.
                    m_forcedDetection = 1;
                    m_pseudoEdge = 1;
                }
            } else {
                StartDetect();
            }
            // The release report carries how long the alarm lasted, in milliseconds.
            if (linked)
                m_host.sendAlarmRelease(m_clock.now().toMSecsSinceEpoch() - m_alarmStartMs);
        }
    }

    // Pulse mode: NG drives clamp and alarm, OK drives eject (clamp and eject swapped by
    // mold_ok_ng_pulse), held for mold_pulse times 100 ms and then cleared by
    // OutTimerNotAllowClose.
    if (pulse) {
        bool clamp = ng, eject = !ng;
        if (p.mold_ok_ng_pulse)
            std::swap(clamp, eject);
        setOut(kClamp, clamp);
        setOut(kEject, eject);
        setOut(kAlarmOut, ng);
        commit();
        if (p.mold_pulse > 0)
            m_notAllowClose->start(timerMs(p.mold_pulse, 100));
    }

    if (ng && !pulse) {
        // Row cut mode 5 activates the detection's output on NG.
        if (multi() && rowCutMode(m_seqDetection) == 5) {
            setOut(multiOutput(m_seqDetection), true);
            commit();
        }
        if (alarming && m_alarmState != kAlarm) {
            // The alarm waits until the slot's automatic re-detections are spent (multi-detection
            // has none); until then the NG only sets m_reCheckPending for the next tick.
            if (m_budget[det] == 0 || multi()) {
                // A configured external trigger is switched to free run for the alarm, so the
                // cameras deliver live frames; the release switches it back.
                if (p.live_on_trigger_alarm && m_configuredTrigger == 1 &&
                    p.external_trigger == 1) {
                    m_params->external_trigger = 0;
                    for (CycleCamera* cam : m_cameras)
                        cam->reapplyAcquisition();
                }
                // A safety-door cycle's NG also withholds the clamp, outside multi-detection.
                if (m_safetyDoorFlag && !multi()) {
                    setOut(kClamp, true);
                    commit();
                }
                if (m_host.screenOff())
                    m_host.wakeScreen();
                // With the run now stopped, the counters below leave this NG verdict out.
                SetStopDetect();
                m_alarmState = kAlarm;
                m_host.ChangeCammer(n);
                m_host.hideHelpScreen();
                m_host.hideParamScreen();
                m_host.showButtonBar(false);
                ++m_alarmSerial;
                LOG(INFO) << "alarm " << m_alarmSerial << " on detection " << u + 1;
                m_host.prepareEditorForAlarm();
                m_reCheckPending = false;
                m_host.setLamp(kLampOk, 0);
                m_host.setLamp(kLampNg, 1);
                recordAlarm();
            } else {
                m_reCheckPending = true;
            }
            // Set on every alarming NG outside an alarm, also one that only schedules a
            // re-detection, so the release report measures from the latest of them.
            m_alarmStartMs = m_clock.now().toMSecsSinceEpoch();
        }
    }

    // verdict display
    if (!(ng && alarming && !pulse)) {
        // The verdict is shown for 2 s until TimerShow, unless an alarm, the region editor or the
        // parameter screen is up; an NG lights red here only in pulse mode.
        if (m_alarmState != kAlarm && m_alarmState != kEditorOpen && !m_host.paramScreenShown()) {
            m_alarmState = kVerdictShown;
            m_showTimer->start(2000);
            m_shownDetection = m_currentDetection;
            m_host.repaint();
            const bool red = ng && pulse;
            m_host.setLamp(kLampOk, red ? 0 : 1);
            m_host.setLamp(kLampNg, red ? 1 : 0);
        }
    }

    // pulses after the verdict
    if (!multi() && det == 1 && !ng && enabled(0) && p.mold_cutoff && !p.enable_cutoff_ontime &&
        !p.enable_stop_not_alarm) {
        // Outside multi-detection, an OK slot-1 verdict with mould cut-off activates eject again
        // when detection 0 is in use and no on-time or stop-not-alarm cut handles it.
        setOut(kEject, true);
        commit();
    }
    // Outside stop-not-alarm on slot 0, an OK verdict with on-time cutting starts the window after
    // which the clamp or eject output is activated again, mold_pulse or thimble_pulse in 0.1 s
    // units.
    if (!(det == 0 && p.enable_stop_not_alarm)) {
        if (!ng && p.is_cut_ontime && det == 1 && p.mold_pulse > 0)
            m_notAllowClose->start(timerMs(p.mold_pulse, 100));
        if (!ng && p.is_cut_ontime_thimble && det == 0 && p.thimble_pulse > 0)
            m_notAllowThimble->start(timerMs(p.thimble_pulse, 100));
        if (ng && p.mold_ng_pulse && det == 1) {
            setOut(kClamp, true);
            commit();
            if (p.mold_pulse > 0)
                m_notAllowClose->start(timerMs(p.mold_pulse, 100));
        }
    } else {
        if (!ng && p.is_cut_ontime_thimble && p.thimble_pulse > 0)
            m_notAllowThimble->start(timerMs(p.thimble_pulse, 100));
        // Under stop-not-alarm an NG activates the remembered region outputs 4 to 7 and eject, all
        // cleared by OutTimerOutNG after thimble_pulse times 100 ms.
        if (ng) {
            for (int k = 0; k < 4; ++k)
                if (m_delayedPulse[k])
                    setOut(4 + k, true);
            if (!p.enable_cutoff_ontime)
                setOut(kEject, true);
            commit();
            if (p.thimble_pulse > 0)
                m_outNg->start(timerMs(p.thimble_pulse, 100));
            if (multi()) {
                if (!m_manualFlag)
                    advanceExpectedTrigger();
                else
                    m_expectedTrigger = kNone;
            }
        }
    }

    // handling states
    const int hour = m_clock.now().time().hour();
    // Handling codes per camera and detection: 1 awaits its first settled verdict, 2 holds an OK
    // picture and 9 an NG picture to hand off, 3 an NG held for the operator, 4 and 5 are release
    // codes, 7 an operator re-judgement, 0 nothing left to do.
    for (int c = 0; c < n; ++c) {
        CycleCamera* cam = m_cameras[c];
        const bool camOk = cam->detectionOk();
        int& v = m_handling[c][u];
        auto statistics = [&] {
            if (p.enable_statistics)
                m_host.statisticsResult(hour, camOk, c, u);
        };
        switch (v) {
            case 1:
                // every settled result is counted, whether or not its image is kept
                if (!camOk) {
                    if (m_budget[det] == 0)
                        statistics();
                    // ng_max_num 0 keeps no NG pictures; while re-detections remain the state
                    // stays 1 so the final judgement decides.
                    if (p.ng_max_num == 0) {
                        v = 0;
                    } else if (m_budget[det] == 0) {
                        // An NG that stops the machine is held as 3 until the operator acts; one
                        // that does not is handed off below as 9.
                        const bool stops = !((p.enable_stop_not_alarm && det == 0) ||
                                             (p.mold_ng_pulse && det == 1) || pulse);
                        v = stops ? 3 : 9;
                        cam->SaveFailImage(u, 0);
                    }
                } else {
                    statistics();
                    if (p.ok_record_max_num == 0 || (det == 0 && !p.save_ok_record)) {
                        v = 0;
                    } else {
                        v = 2;
                        cam->SaveFailImage(u, 1);
                    }
                }
                break;
            case 4:
            case 5:
                // released by the operator: the NG picture is stamped with the
                // way it was released and kept
                cam->UpdateFailImage(u, 0, v);
                cam->handOffImage(u, false);
                v = 0;
                break;
            case 7:
                if (!camOk) {
                    v = 3;
                } else {
                    // cleared and judged again: the stamped NG picture and the
                    // OK picture of the re-detection are both kept
                    const int next = cam->UpdateFailImage(u, 0, v);
                    cam->handOffImage(u, false);
                    v = 0;
                    // The code returned by stamping the NG picture is stamped on the OK picture of
                    // the re-detection.
                    if (p.ok_record_max_num > 0) {
                        cam->SaveFailImage(u, 1);
                        cam->UpdateFailImage(u, 1, next);
                        cam->handOffImage(u, true);
                    }
                }
                break;
            default:
                break;
        }
    }

    // hand-off to the image saver
    if (!ng || pulse || p.enable_stop_not_alarm || p.mold_ng_pulse) {
        // Runs unless this verdict is a stopping NG, and hands off every camera's waiting pictures
        // of all detections, not only the current one.
        for (int c = 0; c < n; ++c) {
            for (int d = 0; d < D(); ++d) {
                int& v = m_handling[c][d];
                if (v == 2) {
                    m_cameras[c]->handOffImage(d, true);
                    v = 0;
                } else if (v == 9) {
                    m_cameras[c]->handOffImage(d, false);
                    v = 0;
                }
            }
        }
    }

    // counters; a verdict that waits for its automatic re-detection is not final
    // yet, so the cycle is counted once, by its last judgement
    if (m_runState != kStopped && !m_reCheckPending) {
        // Counted at the last detection only, except safety-door and manual cycles; a camera
        // counts NG if any of its detections failed this cycle. E.g. two cameras with camera 2
        // failing detection 0: both totals rise, only camera 2's NG count does.
        if (det == lastDetection() && !m_safetyDoorFlag && !m_manualFlag) {
            for (int c = 0; c < n; ++c) {
                ++m_counters.total[c];
                if (!m_okThisCycle[c])
                    ++m_counters.ng[c];
            }
        }
        m_safetyDoorFlag = false;
        m_manualFlag = false;
    }
    // the counters file is written after counting, so it holds this cycle too
    if ((!ng || pulse) && det == lastDetection()) {
        m_host.CountWrite(m_counters);
        if (linked)
            m_host.sendSummary();
    }
    if (p.enable_network())
        m_host.clearRegionEntries();
    m_host.verdict(u, ng);
}

// Automatic re-detection started from Run: withholds the slot's output again, re-arms every
// camera's pending bit, judges all cameras on the current detection without a delay and runs
// CheckNG.
void InspectionCycle::ReCheck() {
    const SystemParams& p = *m_params;
    const int last = lastDetection();
    const int u = rule(m_currentDetection);
    m_pending[u] = 0;
    if (u == last) {
        if ((p.pre_cut_time == 0 || m_budget[u] == 0) && !p.enable_stop_not_alarm)
            setOut(kClamp, true);
    } else if (u == 0) {
        if (!p.enable_cutoff_ontime && !p.enable_stop_not_alarm)
            setOut(kEject, true);
    }
    commit();
    const int current = m_currentDetection;
    if (enabled(current))
        for (int c = 0; c < cameraCount(); ++c)
            m_pending[u] |= 1u << c;
    for (int c = 0; c < cameraCount(); ++c)
        RunAlgorithm(c, current);
    CheckNG();
}

// The operator's re-check re-judges only cameras not released for the current detection; a held NG
// picture (3) becomes 7, so an OK verdict keeps both pictures.
void InspectionCycle::OperatorReCheck() {
    const SystemParams& p = *m_params;
    const int c0 = m_currentDetection;
    const int a = rule(c0);
    ResetRun();
    m_pending[a] = 0;
    if (a == lastDetection() && !p.cut_clamp_on_alarm && !p.mold_ng_pulse)
        setOut(kClamp, true);
    else if (a == 0 && !p.enable_cutoff_ontime && !p.cut_thimble_on_alarm)
        setOut(kEject, true);
    commit();
    std::vector<int> judged;
    for (int c = 0; c < cameraCount(); ++c) {
        // A disabled detection re-judges no camera; with results reset the verdict then reads OK.
        if (m_cameras[c]->released[c0] || !enabled(c0))
            continue;
        m_pending[a] |= 1u << c;
        if (m_handling[c][c0] == 3)
            m_handling[c][c0] = 7;
        judged.push_back(c);
    }
    for (int c : judged)
        RunAlgorithm(c, c0);
    m_reportDue = 1;
    CheckNG();
    LOG(INFO) << "re-detection of detection " << c0 + 1
              << " by the operator: " << (m_lastVerdictNg ? "NG" : "OK") << ", alarm state "
              << m_alarmState;
}

// Releases every camera without judging: results reset to OK, held NG pictures get code 4, and
// CheckNG's OK verdict can then end the alarm.
void InspectionCycle::DontDetectAll() {
    const int u = m_currentDetection;
    ResetRun();
    for (int c = 0; c < cameraCount(); ++c) {
        if (m_handling[c][u] == 3)
            m_handling[c][u] = 4;
        m_cameras[c]->released[u] = true;
    }
    m_reportDue = 1;
    CheckNG();
}

// Marks one camera released for the current detection; the code is stored only over a held NG
// picture (3), which CheckNG then stamps with it.
void InspectionCycle::releaseCamera(int camera, int code) {
    if (camera < 0 || camera >= cameraCount())
        return;
    const int u = m_currentDetection;
    m_cameras[camera]->released[u] = true;
    if (m_handling[camera][u] == 3)
        m_handling[camera][u] = code;
}

void InspectionCycle::silenceAlarm() {
    setOut(kAlarmOut, false);
    commit();
}

bool InspectionCycle::safetyDoorOpened() const {
    return m_io.safetyDoorOpened();
}

// Ends the 2 s verdict display. Outside an alarm it moves on only if nothing newer was shown and
// no re-detection waits, skipping even detections outside multi-detection when the first detection
// is off; e.g. D()=2 with it off: 1 moves to 0 and on to 1. Retraining runs only here, after the
// verdict.
void InspectionCycle::TimerShow() {
    const SystemParams& p = *m_params;
    m_showTimer->stop();
    if (m_alarmState == kAlarm) {
        m_displayState = kIdle;
    } else {
        m_host.setLamp(kLampOk, 1);
        m_host.setLamp(kLampNg, 1);
        if (!m_reCheckPending && m_shownDetection == m_currentDetection) {
            m_currentDetection = (m_currentDetection + 1) % D();
            if (!multi() && m_currentDetection % 2 == 0 && !p.enable_first_detect)
                m_currentDetection = (m_currentDetection + 1) % D();
        }
        m_displayState = kIdle;
        if (m_alarmState == kVerdictShown)
            m_alarmState = kNoAlarm;
        m_host.repaint();
    }
    if (m_editorRetrain) {
        m_editorRetrain = false;
        for (CycleCamera* cam : m_cameras)
            for (int d = 0; d < D(); ++d)
                if (enabled(d))
                    cam->retrain(d);
    } else if (m_autoRetrain) {
        m_autoRetrain = false;
        for (CycleCamera* cam : m_cameras)
            cam->retrain(1);
    }
}

// --- output timers ---

void InspectionCycle::OutTimerNotAllowClose() {
    // End of a timed clamp window: pulse mode clears all three pulse outputs, NG pulse clears the
    // clamp, otherwise a running cycle withholds the clamp again.
    const SystemParams& p = *m_params;
    m_notAllowClose->stop();
    if (p.prod_ok_ng_pulse) {
        setOut(kClamp, false);
        setOut(kEject, false);
        setOut(kAlarmOut, false);
    } else if (p.mold_ng_pulse) {
        setOut(kClamp, false);
    } else if (m_runState != kStopped) {
        setOut(kClamp, true);
    }
    commit();
}

// End of a timed eject window: pulse mode clears clamp and eject, otherwise a running cycle
// activates eject again.
void InspectionCycle::OutTimerNotAllowThimble() {
    const SystemParams& p = *m_params;
    m_notAllowThimble->stop();
    if (p.prod_ok_ng_pulse) {
        setOut(kClamp, false);
        setOut(kEject, false);
    } else if (m_runState != kStopped) {
        setOut(kEject, true);
    }
    commit();
}

// Ends the stop-not-alarm NG pulse started in CheckNG.
void InspectionCycle::OutTimerOutNG() {
    m_outNg->stop();
    if (!m_params->enable_cutoff_ontime)
        setOut(kEject, false);
    for (int k = 4; k < 8; ++k)
        setOut(k, false);
    commit();
}

// Activates the stored output only while still in multi-detection with the waiting flag set, and
// clears the flag.
void InspectionCycle::OutTimerSysFunc4Output() {
    m_sysFunc4->stop();
    if (multi() && m_sysFunc4Waiting) {
        setOut(m_sysFunc4Output, true);
        commit();
        m_sysFunc4Waiting = false;
    }
}

// --- start, stop and the operator's buttons ---

void InspectionCycle::StartDetect() {
    // Resets every output, keeps eject active for mould cut-off or timed ejector, clears alarm,
    // re-detection budgets and camera results, and sets detecting; callers stage further outputs
    // after it.
    const SystemParams& p = *m_params;
    m_io.resetOutputs();
    if (p.mold_cutoff || p.is_cut_ontime_thimble)
        setOut(kEject, true);
    commit();
    m_alarmState = kNoAlarm;
    m_reCheckPending = false;
    m_budget.fill(0);
    ResetRun();
    m_runState = kDetecting;
    m_host.setStartStopText(tx(kMsgStopDetection));
}

void InspectionCycle::ResetRun() {
    for (CycleCamera* cam : m_cameras)
        cam->resetResults();
    m_remaining.fill(0.0f);
}

// In multi-detection the pending masks are cleared and the sequence is put at its last detection,
// so the next sequence starts over from the first.
void InspectionCycle::StopDetect() {
    const SystemParams& p = *m_params;
    m_io.resetOutputs();
    if (p.enable_stop_mold == 1)
        setOut(kClamp, true);
    if (p.stop_thimble_on_stop)
        setOut(kEject, true);
    else if (p.is_cut_ontime_thimble)
        setOut(kEject, false);
    commit();
    if (multi()) {
        m_pending.fill(0);
        m_currentDetection = m_seqDetection = D() - 1;
    }
    SetStopDetect();
    m_host.setStartStopText(tx(kMsgStartDetection));
}

// Also used when an alarm starts: every countdown is stopped so no delay judges while stopped;
// outside multi-detection only the current slot's pending mask is cleared.
void InspectionCycle::SetStopDetect() {
    if (!multi())
        m_pending[rule(m_currentDetection) == 0 ? 0 : 1] = 0;
    for (int d = 0; d < D(); ++d) {
        if (m_upTimers[d]->isActive()) {
            m_upTimers[d]->stop();
            m_remaining[d] = 0.0f;
        }
    }
    m_runState = kStopped;
}

// Stopping needs a password level above 0 and a confirmation; the screens are checked again after
// the dialogs, since either may have opened meanwhile.
void InspectionCycle::SlotStartStop() {
    const SystemParams& p = *m_params;
    if (m_host.paramScreenShown() || m_host.editorShown())
        return;
    if (m_runState == kStopped) {
        StartDetect();
        if (p.is_cut_ontime && p.mold_pulse > 0) {
            setOut(kClamp, true);
            commit();
        }
        m_host.record(tx(kMsgStartedManually));
        m_host.setLamp(kLampRunning, 1);
    } else {
        const int level = (p.stop_pass_protect && !p.is_psw_used) ? m_host.passwordDialog()
                                                                  : m_host.passwordCheck();
        if (level <= 0)
            return;
        if (m_host.choose(tx(kMsgAskStop)) && !m_host.paramScreenShown() && !m_host.editorShown()) {
            StopDetect();
            m_host.record(tx(kMsgStoppedManually));
            m_host.setLamp(kLampRunning, 0);
        }
    }
    m_host.repaint();
    if (p.enable_network() && m_host.networkConnected()) {
        m_host.sendStartStop(m_runState != kStopped);
        m_host.sendSummary();
    }
}

// Toggling skipping, once confirmed, restarts detection from a clean state and resets the skip
// counter.
void InspectionCycle::SlotStartSkipDetect() {
    const SystemParams& p = *m_params;
    if (!p.enable_skip)
        return;
    bool yes = false;
    if (!m_skipActive) {
        if (m_host.choose(tx(kMsgAskSkip).arg(p.skip_count))) {
            m_host.setSkipText(tx(kMsgStopSkip));
            m_skipActive = true;
            yes = true;
        }
    } else if (m_host.choose(tx(kMsgAskStopSkip))) {
        m_host.setSkipText(tx(kMsgStartSkip));
        m_skipActive = false;
        yes = true;
    }
    if (yes) {
        StopDetect();
        StartDetect();
        m_skipCounter = 0;
        m_host.repaint();
    }
}

// Only records the request; the next Run tick performs it. Releases are cleared so every camera is
// judged again, and with camera family 0 a demo frame is loaded.
void InspectionCycle::SlotManualTrig(int r) {
    const SystemParams& p = *m_params;
    if (m_host.paramScreenShown() || m_host.editorShown())
        return;
    if (r < 0 || r >= D())
        return;
    if (r == 0 && !p.enable_first_detect) {
        m_host.showWarnBox(tx(kMsgProdNotEnabled));
        return;
    }
    m_manualRequest = r;
    for (CycleCamera* cam : m_cameras)
        for (int d = 0; d < D(); ++d)
            cam->released[d] = false;
    if (cameraFamily == 0)
        m_host.loadDemoFrame();
}

// Starts resampling: every enabled detection of every camera waits for a new sample, the first
// becoming the reference through resetTemplates; RunAlgorithm takes the samples and ends
// resampling when none waits.
void InspectionCycle::SlotReTrain() {
    const SystemParams& p = *m_params;
    if (m_host.paramScreenShown() || m_host.editorShown() || m_host.otherScreenShown())
        return;
    if (m_host.passwordCheck() <= 0)
        return;
    if (!m_host.choose(tx(kMsgAskResample)))
        return;
    if (m_host.paramScreenShown() || m_host.editorShown() || m_alarmState == kAlarm)
        return;
    m_alarmState = kNoAlarm;
    for (CycleCamera* cam : m_cameras)
        cam->resetResults();
    if (m_runState == kStopped) {
        StartDetect();
        if (p.is_cut_ontime && p.mold_pulse > 0) {
            setOut(kClamp, true);
            commit();
        }
        m_host.setLamp(kLampRunning, 1);
    }
    m_runState = kResampling;
    m_host.deleteTemplates();
    for (CycleCamera* cam : m_cameras) {
        for (int d = 0; d < D(); ++d) {
            if (!enabled(d))
                continue;
            cam->waitingSample[d] = true;
            cam->resetTemplates(d);
        }
    }
    m_host.record(tx(kMsgResampling));
    m_host.saveSerialNumbers();
    m_host.repaint();
}

// With a password the region editor is opened and marked, and CheckNG ignores verdicts while the
// mark is set; otherwise detecting resumes.
void InspectionCycle::CheckArea(bool /*fromResample*/) {
    m_host.hideParamScreen();
    if (m_host.passwordCheck() > 0) {
        m_alarmState = kEditorOpen;
        m_host.showButtonBar(false);
        m_host.openEditorForCheck();
        m_openedForRegionCheck = true;
    } else {
        m_runState = kDetecting;
    }
}

// Back from the editor: the clamp is released, detecting resumes, CheckNG re-evaluates, and
// TimerShow is asked to retrain every enabled detection.
void InspectionCycle::BackTrain() {
    const SystemParams& p = *m_params;
    if (!p.prod_ok_ng_pulse) {
        setOut(kClamp, false);
        if (p.mold_cutoff && enabled(0) && !p.enable_cutoff_ontime && !p.enable_stop_not_alarm &&
            (p.system_mode == kModeStandard || p.system_mode == kModeAutoParts))
            setOut(kEject, true);
        commit();
    }
    m_runState = kDetecting;
    CheckNG();
    m_editorRetrain = true;
}

void InspectionCycle::CameraChangeTrig() {
    // Flips between free run and external trigger and re-applies acquisition on each camera.
    m_params->external_trigger = 1 - m_params->external_trigger;
    m_host.refreshButtonBar();
    for (CycleCamera* cam : m_cameras)
        cam->reapplyAcquisition();
}

// Each second the beat lamp toggles while running; fps is the number of frames received since the
// last call. A free-running camera silent for more than 5 calls in a row gets a connection check
// on the sixth, and its count starts over.
void InspectionCycle::SlotFPS() {
    if (m_runState != kStopped) {
        m_fpsLamp = 1 - m_fpsLamp;
        m_host.setLamp(kLampBeat, m_fpsLamp);
    } else {
        m_host.setLamp(kLampBeat, 1);
    }
    for (int c = 0; c < cameraCount(); ++c) {
        m_fps[c] = m_received[c] - m_prevReceived[c];
        if (!m_params->external_trigger && m_received[c] == m_prevReceived[c]) {
            if (++m_silent[c] > 5) {
                m_cameras[c]->checkConnection();
                m_silent[c] = 0;
            }
        } else {
            m_silent[c] = 0;
        }
        m_prevReceived[c] = m_received[c];
    }
}

// Ends the 2 s window in which further safety-door edges are ignored.
void InspectionCycle::SlotTImerSafeDoor() {
    m_safeDoor->stop();
}

// Confirms a debounced input only if it is still active after the shake time; Run processes it on
// a later tick.
void InspectionCycle::TimerCheckInput(int i) {
    if (i < 0 || i >= CycleIo::kInputs)
        return;
    m_checkInput[i]->stop();
    m_confirmed[i] = m_io.inputState(i);
}

// No cycle start within input_timeout_len seconds: the clamp is withheld, the event recorded and
// warned about, and the next cycle start hides the box.
void InspectionCycle::InCheck() {
    setOut(kClamp, true);
    commit();
    m_inCheck->stop();
    m_host.record(tx(kMsgNoInput));
    m_host.showWarnBox(tx(kMsgNoInput));
    m_noInputShown = true;
}
