#pragma once

#include "cycleseams.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <array>
#include <functional>
#include <memory>
#include <opencv2/core.hpp>
#include <vector>

class AccessLevel;
class CameraDeck;
class CNT_Net;
class CameraDevice;
struct CameraInspection;
class CammerWidget;
class Clock;
class DemoImageSource;
class DetectorCamera;
class IndexButton;
class InspectionCycle;
class IoBoard;
class OperatorPrompt;
class PanelLamps;
class RegionEditor;
class ResStatistics;
class ResultImageSlots;
class TimerSource;
class TrainingWorker;
struct ProductionCounters;
struct SharedBoxes;
struct SystemParams;

// The inspection cycle inside the main window: loads the cameras' inspection,
// runs the cycle on Qt timers against the IO board, and serves the cycle's
// screen side (boxes, record, lamps, views, button bar). The decisions are all
// the cycle's; this class only passes them on.
class MonitorCycle : public QObject, public CycleHost {
    Q_OBJECT
public:
    // What the window lends the cycle.
    struct Window {
        QString dir;
        SystemParams* params = nullptr;
        Clock* clock = nullptr;
        IoBoard* io = nullptr;
        std::array<CameraDevice*, 8> devices{};
        int cameraCount = 0;
        ResultImageSlots* imageSlots = nullptr;
        ProductionCounters* counters = nullptr;
        std::function<void()> countWrite;
        std::function<void(const QString&)> record;
        SharedBoxes* boxes = nullptr;
        OperatorPrompt* prompt = nullptr;
        AccessLevel* access = nullptr;
        PanelLamps* lamps = nullptr;
        std::function<void()> wakeScreen;
        std::array<CammerWidget*, 8> views{};
        CameraDeck* deck = nullptr;
        IndexButton* bar = nullptr;
        std::function<bool()> cameraRestartRequested;
        std::function<void()> restartCameras;
        std::function<void()> saveSerialNumbers;
        // Counts every settled result (null: statistics off).
        ResStatistics* statistics = nullptr;
        // An alarm takes over the screen (full-screen pages close).
        std::function<void()> alarmTakesOver;
        std::function<bool()> paramScreenShown;  // the system parameter screen is up
        std::function<void()> hideParamScreen;
        std::function<void()> hideHelpScreen;  // an NG alarm takes over the display
        std::function<void()> repaintIoBar;    // the status/IO bar, every tick
        CNT_Net* net = nullptr;                // the plant link (null: none)
    };

    explicit MonitorCycle(Window w, QObject* parent = nullptr);
    ~MonitorCycle() override;

    InspectionCycle& cycle() { return *m_cycle; }
    DetectorCamera* camera(int c);
    // The loaded inspection of camera c (regions, templates, detectors).
    CameraInspection* inspection(int c);
    // Where retraining runs, away from the GUI thread; the cycle swaps the models in.
    TrainingWorker& trainer() { return *m_trainer; }
    // The region editor the cycle opens, refreshes and asks (not owned).
    void setEditor(RegionEditor* editor) { m_editor = editor; }
    // Starts the tick, then detection, as at the end of start-up.
    void start();

    // One line per finished cycle or alarm (the simulation prints them).
    void setStatusSink(std::function<void(const QString&)> sink) { m_statusSink = std::move(sink); }
    // Numbers the status lines by the machine's own cycle count when given
    // (the simulated machine knows it); otherwise they count finished cycles.
    void setCycleNumberSource(std::function<qint64()> source) { m_cycleNumber = std::move(source); }
    // The status line of the last verdict (also without a sink).
    const QString& lastStatus() const { return m_lastStatus; }
    int finishedCycles() const { return m_finishedCycles; }
    // The stored region rows the cameras could not read as they stand, one line
    // each in the operator's language (recorded when the cycle was made).
    const QStringList& regionProblems() const { return m_regionProblems; }
    // Bit d set: detection d of camera c is enabled but has no region that judges.
    int unprotectedDetections(int c) const;

    // CycleHost
    void record(const QString& line) override;
    void showWarnBox(const QString& text) override;
    void hideWarnBox() override;
    bool choose(const QString& question) override;
    bool lostComBoxShown() const override;
    void showLostComBox(const QString& text) override;
    void setLostComBoxText(const QString& text) override;
    int passwordCheck() override;
    int passwordDialog() override;
    void ChangeCammer(int shown) override;
    int shownCamera() const override;
    void repaint() override { refreshViews(); }
    void repaintCountdown() override { refreshViews(); }
    void repaintIoBar() override {
        if (m_w.repaintIoBar)
            m_w.repaintIoBar();
    }
    void setStartStopText(const QString& text) override;
    void setSkipText(const QString& text) override;
    void refreshButtonBar() override;
    void showButtonBar(bool on) override;
    void setLamp(int index, int on) override;
    bool screenOff() const override;
    void wakeScreen() override;
    bool cameraRestartRequested() const override;
    void restartCameras() override;
    void saveSerialNumbers() override;
    void loadDemoFrame() override;
    void CountWrite(const ProductionCounters& counters) override;
    void statisticsResult(int hour, bool ok, int camera, int detection) override;
    void verdict(int detection, bool ng) override;
    void activateReCheck(const QString& buttonText) override;
    void openEditorForCheck() override;
    void prepareEditorForAlarm() override;
    void refreshEditor() override;
    void deleteTemplates() override;
    int editorSource() const override;
    bool editorShown() const override;
    bool paramScreenShown() const override {
        return m_w.paramScreenShown && m_w.paramScreenShown();
    }
    void hideHelpScreen() override {
        if (m_w.hideHelpScreen)
            m_w.hideHelpScreen();
    }
    // plant link
    bool networkConnected() const override;
    void sendResult(bool ng) override;
    void sendSummary() override;
    void sendStartStop(bool running) override;
    void sendAlarmRelease(qint64 durationMs) override;
    void clearRegionEntries() override;
    void hideParamScreen() override {
        if (m_w.hideParamScreen)
            m_w.hideParamScreen();
    }

public slots:
    // Copies the cycle's state into every view and repaints the views in use.
    void refreshViews();

private:
    void doorReCheck();
    void showJudgement(int c, int d);
    // Puts back what the editor shows on a view the cycle just filled.
    void keepEditorView(int c);
    QString statusLine(qint64 cycleNo) const;
    void recordLoadProblems();

    Window m_w;
    std::unique_ptr<TimerSource> m_timers;
    std::unique_ptr<CycleIo> m_io;
    std::unique_ptr<TrainingWorker> m_trainer;  // outlives the cameras' pending trainings
    std::vector<std::unique_ptr<CameraInspection>> m_cams;
    std::unique_ptr<InspectionCycle> m_cycle;
    std::unique_ptr<DemoImageSource> m_demo;  // stored pictures for manual snapshots
    QTimer m_refresh;
    QTimer m_reCheck;
    QTimer m_statisticsSave;  // writes one cycle's counted results in one transaction  // the
                              // safety door's re-detection, after the tick that saw the door
    RegionEditor* m_editor = nullptr;
    // verdict per camera of every detection in the cycle so far (-1 not judged)
    std::array<std::array<int, 8>, 8> m_judged{};
    std::function<void(const QString&)> m_statusSink;
    std::function<qint64()> m_cycleNumber;
    bool m_cycleJudged = false;  // m_judgedCycle holds the cycle of this round
    qint64 m_judgedCycle = 0;
    QString m_lastStatus;
    int m_finishedCycles = 0;
    QStringList m_regionProblems;
};
