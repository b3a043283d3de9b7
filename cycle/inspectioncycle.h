#pragma once

#include "cycleseams.h"
#include "resultimages.h"

#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class Clock;
class CycleTimer;
class TimerSource;
struct SystemParams;

// The inspection cycle of the monitor without any screen: it turns input edges
// into detections after their delays, judges every camera, forms the verdict,
// drives the permission and alarm outputs, re-detects, raises and releases the
// alarm, keeps the handling state of every result and the production counters.
// The main window forwards its slots (Run, TimerUp0..7, ...) to the methods of
// the same names; tests drive it with fake timers.
//
// Wiring in the monitor: QtTimerSource, SystemClock, IoBoardCycleIo over the
// IoBoard, one DetectorCamera per camera position (setCameras), a CycleHost
// implemented by the main window; then start() and StartDetect(). The cycle
// owns its timers (Run, TimerUp0..7, TimerCheckInput0..7, InCheck, the safety
// door window, SlotFPS, TimerShow and the four OutTimer...), so the window
// needs no QTimer of its own for them; the slot methods stay public for the
// buttons and the editor.
class InspectionCycle {
public:
    static constexpr int kCameras = 8;
    static constexpr int kDetections = 8;
    static constexpr int kNone = -1;
    // While a camera's models of a detection are being trained, its judgement is retried
    // this often (ms).
    static constexpr int kModelWaitMs = 10;

    enum RunState { kDetecting = 1, kResampling = 2, kStopped = 3 };
    enum AlarmState { kNoAlarm = 0, kVerdictShown = 1, kAlarm = 2, kEditorOpen = 3 };
    enum DisplayState { kCounting = 1, kJudged = 2, kIdle = 3 };

    // params: the live record (external_trigger is switched temporarily by the
    // alarm and the acquisition switch); cameras: one per camera position in use.
    InspectionCycle(SystemParams* params, CycleIo& io, CycleHost& host, TimerSource& timers,
                    Clock& clock);
    ~InspectionCycle();
    InspectionCycle(const InspectionCycle&) = delete;
    InspectionCycle& operator=(const InspectionCycle&) = delete;

    void setParams(SystemParams* params) { m_params = params; }
    const SystemParams& params() const { return *m_params; }
    // The cameras in position order (not owned); their count is the camera count.
    void setCameras(std::vector<CycleCamera*> cameras);
    int cameraCount() const { return static_cast<int>(m_cameras.size()); }

    // Starts the tick (5 ms) and the frame-rate timer; the owner calls
    // StartDetect afterwards, as at start-up.
    void start();
    // At the monitor's start: clamping and ejection stay prohibited until a
    // judged verdict grants them, and a mould already standing open when the
    // board first reports its inputs is judged as an opening.
    void withholdUntilJudged() { m_guardClamp = m_guardEject = m_openingCheck = true; }
    // Copies external_trigger as the configured trigger mode (start-up and parameter save).
    void takeConfiguredTriggerMode();

    // --- slots of the cycle ---
    void Run();
    void TimerUp(int d);
    void TimerCheckInput(int i);
    void InCheck();
    void StartDetect();
    void StopDetect();
    void SetStopDetect();
    void ResetRun();
    void SlotStartStop();
    void SlotStartSkipDetect();
    void SlotManualTrig(int r);
    void SlotReTrain();
    void CheckArea(bool fromResample = true);
    void BackTrain();
    void CameraChangeTrig();
    void SlotFPS();
    void SlotTImerSafeDoor();
    void RunAlgorithm(int camera, int d);
    void CheckNG();
    void ReCheck();
    void TimerShow();
    void OutTimerNotAllowClose();
    void OutTimerNotAllowThimble();
    void OutTimerOutNG();
    void OutTimerSysFunc4Output();

    // The editor's re-detect (its "Re-detected" button and the safety door
    // during an alarm): re-judges the current detection on every enabled camera
    // the operator did not release and evaluates the verdict.
    void OperatorReCheck();
    // The editor's "Don't Detect" for all cameras: every camera's NG of the
    // current detection is released as not detected and the verdict evaluated.
    void DontDetectAll();
    // One camera of the current detection released by the operator ("Don't
    // Detect" 4, "Add As Temp" 5); the re-check that follows skips it.
    void releaseCamera(int camera, int code);
    // The alarm output goes inactive (the editor left the live image); the
    // machine stays stopped.
    void silenceAlarm();
    // The safety door opened since the current detection started.
    bool safetyDoorOpened() const;
    // Counts raised alarms: an answer to a question about one alarm is void
    // once another has been raised.
    int alarmSerial() const { return m_alarmSerial; }

    // Judges every camera of detection d at once (on several threads, say); it
    // must call judge(d) of each camera given. Without it every camera is judged
    // in turn inside RunAlgorithm. The bookkeeping stays in camera order.
    using JudgeAll = std::function<void(const std::vector<CycleCamera*>&, int d)>;
    void setJudgeAll(JudgeAll judgeAll) { m_judgeAll = std::move(judgeAll); }
    // Called at the start of every tick (the service watchdog is fed from it);
    // it must cost next to nothing.
    void setTickObserver(std::function<void()> observer) { m_tickObserver = std::move(observer); }

    // --- what the editor and the camera layer set ---
    void setHandling(int camera, int d, int state) { m_handling[camera][d] = state; }
    void setCameraWatch(bool on) { m_cameraWatch = on; }
    void setOpenedForRegionCheck(bool on) { m_openedForRegionCheck = on; }
    void setSaveAll(bool on) { m_saveAll = on; }
    void setCounters(const ProductionCounters& c) { m_counters = c; }
    // The editor opened for set-up or a check (alarm state 3).
    void editorOpened() {
        if (m_alarmState != kAlarm)
            m_alarmState = kEditorOpen;
    }
    // The editor closed after a check or an alarm (its alarm state 3 ends).
    void editorClosed() {
        if (m_alarmState == kEditorOpen)
            m_alarmState = kNoAlarm;
    }

    // --- read accessors for the views ---
    int runState() const { return m_runState; }
    int alarmState() const { return m_alarmState; }
    int displayState() const { return m_displayState; }
    int currentDetection() const { return m_currentDetection; }
    int shownDetection() const { return m_shownDetection; }
    int sequenceDetection() const { return m_seqDetection; }
    std::uint32_t pendingMask(int d) const { return m_pending[d]; }
    float remainingDelay(int d) const { return m_remaining[d]; }
    bool delayCounting(int d) const;
    int reDetectBudget(int d) const { return m_budget[d]; }
    bool reCheckPending() const { return m_reCheckPending; }
    int handling(int camera, int d) const { return m_handling[camera][d]; }
    int side() const { return m_side; }
    int expectedTrigger() const { return m_expectedTrigger; }
    int cyclePeriod() const { return m_cyclePeriod; }  // 0.1 s
    int framesPerSecond(int c) const { return m_fps[c]; }
    int receivedFrames(int c) const { return m_received[c]; }
    int brightness(int c) const { return m_brightness[c]; }
    bool skipActive() const { return m_skipActive; }
    int skipCounter() const { return m_skipCounter; }
    bool noInputAlarmShown() const { return m_noInputShown; }
    bool okThisCycle(int c) const { return m_okThisCycle[c]; }
    bool lastVerdictNg() const { return m_lastVerdictNg; }
    bool manualNg() const { return m_manualNg; }
    bool safetyDoorJudgement() const { return m_safetyDoorFlag; }
    bool manualJudgement() const { return m_manualFlag; }
    bool openedForRegionCheck() const { return m_openedForRegionCheck; }
    qint64 alarmStartMs() const { return m_alarmStartMs; }
    int resultReportDue() const { return m_reportDue; }
    const ProductionCounters& counters() const { return m_counters; }
    int housekeepingCounter() const { return m_housekeeping; }
    // The record text of an alarm: the NG cameras followed by "Alarm".
    QString alarmText() const;

    // The rule a detection slot follows (0 product, 1 cavity; the sides of the
    // two-mould modes share them) and the slot whose verdict ends a cycle.
    int rule(int d) const;
    int lastDetection() const;

private:
    // Installs the models that are ready; true while a camera still trains detection u.
    bool modelsPending(int u);
    int D() const;
    int fullIndex(int d) const;  // the detection a slot judges (side of the two-mould modes)
    bool multi() const;
    bool twoMould() const;
    bool enabled(int d) const;
    int trigger(int d) const;
    int delayOf(int d) const;
    // Output channel of detection d in "multi-Det": 1-based 2,4,5,6,7,8,9 for d < D-1, 1 for the
    // last.
    int multiOutput(int d) const;
    void setOut(int k, bool active);
    void commit();
    void finishTick();

    bool anyDelayCounting() const;
    bool processInput(int i, bool& endTick, bool& stopInputs);
    void cycleStart(int i);
    void measureCyclePeriod();
    bool startPass(int i);  // false: the tick ends at once
    bool startSlot(int k);  // false: the tick ends at once
    void multiOutputArming(int i);
    int nextSequenceDetection(int after, bool byRow) const;
    void advanceExpectedTrigger();
    void recordAlarm();
    void allCameras(int u);

    SystemParams* m_params;
    CycleIo& m_io;
    CycleHost& m_host;
    Clock& m_clock;
    TimerSource& m_timerSource;
    std::vector<CycleCamera*> m_cameras;
    JudgeAll m_judgeAll;
    std::function<void()> m_tickObserver;
    std::array<bool, kCameras> m_prejudged{};
    // Cameras judged side by side whose views are repainted once the verdict is committed
    // (reading a judged frame may finish its warp; the outputs do not wait for that).
    std::array<bool, kCameras> m_repaintAfterVerdict{};

    // timers
    std::unique_ptr<CycleTimer> m_runTimer, m_inCheck, m_safeDoor, m_fpsTimer, m_showTimer;
    std::unique_ptr<CycleTimer> m_notAllowClose, m_notAllowThimble, m_outNg, m_sysFunc4;
    std::array<std::unique_ptr<CycleTimer>, kDetections> m_upTimers;
    std::array<std::unique_ptr<CycleTimer>, CycleIo::kInputs> m_checkInput;

    // cycle state
    int m_runState = kStopped;
    int m_alarmState = kNoAlarm;
    int m_displayState = kIdle;
    int m_currentDetection = 0;
    int m_shownDetection = 0;
    std::array<std::uint32_t, kDetections> m_pending{};
    std::array<float, kDetections> m_remaining{};
    std::array<qint64, kDetections> m_deadline{};  // timer-source ms at which a delay ends
    qint64 m_delayAccumulator = 0;
    std::array<int, kDetections> m_budget{};
    bool m_reCheckPending = false;
    std::array<std::array<int, kDetections>, kCameras> m_handling{};
    int m_side = 1;
    int m_expectedTrigger = kNone;
    int m_seqDetection = 0;
    int m_pseudoEdge = kNone;
    int m_forcedDetection = kNone;
    int m_manualRequest = kNone;
    int m_reportDue = 0;
    std::array<bool, CycleIo::kInputs> m_confirmed{};
    bool m_safetyDoorFlag = false;
    bool m_manualFlag = false;
    bool m_skipActive = false;
    int m_skipCounter = 0;
    bool m_noInputShown = false;
    int m_cyclePeriod = 0;
    qint64 m_lastCycleStart = 0;
    std::array<int, kCameras> m_received{}, m_prevReceived{}, m_fps{}, m_silent{}, m_brightness{};
    int m_housekeeping = 0;
    bool m_cameraWatch = false;
    std::uint32_t m_triggeredMask = 0;
    int m_configuredTrigger = 0;
    bool m_openedForRegionCheck = false;
    int m_fpsLamp = 0;
    std::array<bool, kCameras> m_delivered{};  // cameras that delivered in this tick

    // verdict state
    std::array<bool, kCameras> m_okThisCycle{};
    bool m_lastVerdictNg = false;
    bool m_manualNg = false;
    std::array<bool, 4> m_delayedPulse{};
    bool m_sysFunc4Waiting = false;
    int m_sysFunc4Output = 0;
    qint64 m_alarmStartMs = 0;
    int m_alarmSerial = 0;
    // permissions withheld until a judged verdict grants them: from the
    // monitor's start and after every IO link loss
    bool m_guardClamp = false;
    bool m_guardEject = false;
    bool m_linkWasLost = false;
    bool m_linkWasQuiet = false;
    bool m_openingCheck = false;  // the mould standing open at start is judged first
    bool m_editorRetrain = false;
    bool m_autoRetrain = false;
    bool m_saveAll = false;
    int m_saveAllCounter = 0;
    ProductionCounters m_counters;
};
