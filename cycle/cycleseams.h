#pragma once

#include <QString>
#include <array>
#include <functional>
#include <utility>

namespace cv {
class Mat;
}

class IoBoard;
struct ProductionCounters;

// What the cycle needs of the IO board: edges and levels of the inputs, output
// levels as active/inactive (the polarity is the board's business).
class CycleIo {
public:
    // Inputs the board reports (bits of its input word); multi-detection rows
    // trigger on inputs up to 8.
    static constexpr int kInputs = 10;

    virtual ~CycleIo() = default;
    virtual bool inputEdge(int i) = 0;         // true once per activation of input i
    virtual bool inputState(int i) const = 0;  // level latched with the last edge read
    virtual void setOutput(int k, bool active) = 0;
    virtual void resetOutputs() = 0;
    virtual void commitOutputs() = 0;
    virtual bool linkLost() const = 0;
    // The board has not answered for a while: well before it counts as lost,
    // its inputs may already be stale.
    virtual bool linkQuiet() const { return linkLost(); }
    virtual void clearSafetyDoorOpened() = 0;
    // The safety door opened since the current detection started.
    virtual bool safetyDoorOpened() const { return false; }
    // The board has reported its inputs at least once.
    virtual bool inputsSeen() const { return true; }
};

// The production adapter over the IO board of the monitor.
class IoBoardCycleIo final : public CycleIo {
public:
    explicit IoBoardCycleIo(IoBoard& board) : m_board(board) {}
    bool inputEdge(int i) override;
    bool inputState(int i) const override;
    void setOutput(int k, bool active) override;
    void resetOutputs() override;
    void commitOutputs() override;
    bool linkLost() const override;
    bool linkQuiet() const override;
    void clearSafetyDoorOpened() override;
    bool safetyDoorOpened() const override;
    bool inputsSeen() const override;

private:
    IoBoard& m_board;
};

// A board kept in memory, for tests, benchmarks and screenshots: the caller
// sets input levels (a rising level latches an edge) and reads the committed
// output levels.
class MemoryCycleIo final : public CycleIo {
public:
    void setInput(int i, bool level) {
        if (level && !m_in[std::size_t(i)])
            m_edge[std::size_t(i)] = true;
        m_in[std::size_t(i)] = level;
    }
    bool inputEdge(int i) override { return std::exchange(m_edge[std::size_t(i)], false); }
    bool inputState(int i) const override { return m_in[std::size_t(i)]; }
    void setOutput(int k, bool active) override { m_pending[std::size_t(k)] = active; }
    void resetOutputs() override { m_pending.fill(false); }
    void commitOutputs() override { m_level = m_pending; }
    bool linkLost() const override { return lost; }
    void clearSafetyDoorOpened() override { door = false; }
    bool safetyDoorOpened() const override { return door; }
    // Committed level of output k (true: active).
    bool level(int k) const { return m_level[std::size_t(k)]; }

    bool lost = false;
    bool door = false;  // the safety door opened since the detection started

private:
    std::array<bool, kInputs> m_in{}, m_edge{};
    std::array<bool, 9> m_pending{}, m_level{};
};

// One camera as the cycle sees it: frame intake, judging, results, kept images.
// The released flags and the waiting-for-sample flags are plain state shared
// with the region editor.
class CycleCamera {
public:
    static constexpr int kDetections = 8;

    virtual ~CycleCamera() = default;

    // Takes the newest frame (under the camera's frame lock) into the working
    // copy; false when no new frame was ready.
    virtual bool takeFrame() = 0;
    // Mean gray level of the working copy, truncated.
    virtual int brightness() const = 0;
    // Aligns the working copy and judges detection d; sets detectionOk and the region results.
    virtual void judge(int d) = 0;
    // What the last judgement left for after the verdict (the rest of the aligned frame) as
    // work for any thread, to run before the camera judges again; once the camera is gone it
    // does nothing. Empty when nothing is left.
    virtual std::function<void()> finishLater() { return {}; }
    virtual bool detectionOk() const = 0;
    virtual void setDetectionOk(bool ok) = 0;
    // Region results of the last judgement of d.
    virtual int regionCount(int d) const = 0;
    virtual bool regionOk(int d, int k) const = 0;
    virtual int regionValue(int d, int k) const = 0;
    virtual int regionOutput(int d, int k) const = 0;  // 0..3 for outputs 5..8, else none
    // detectionOk := 1, every region OK flag := 1 and value := 0 of every detection.
    virtual void resetResults() = 0;
    // Copies the aligned image of d into the next slot of its recent-NG ring.
    virtual void storeRecentNg(int /*d*/) {}

    // Keeps the passed (ok 1) or failed (ok 0) image of detection d.
    virtual void SaveFailImage(int /*d*/, int /*ok*/) {}
    // Stamps the operator's release (handling code) on the kept image of d;
    // returns the code afterwards (see the release stamps of the views).
    virtual int UpdateFailImage(int /*d*/, int /*ok*/, int code) { return code; }
    // Copies the aligned image of the last failed judgement of d into out;
    // false when there is none.
    virtual bool failedImage(int /*d*/, cv::Mat& /*out*/) const { return false; }
    // Hands the kept image of d to the image saver (OK or NG kind).
    virtual void handOffImage(int /*d*/, bool /*ok*/) {}
    // Stores the working copy as a template sample of d.
    virtual void SaveReTrainImage(int /*d*/) {}
    // Rebuilds positioning and region models of d (on a training worker when the camera has
    // one: the new models arrive with a later installModels).
    virtual void retrain(int /*d*/) {}
    // Swaps in models trained away from the GUI thread that are ready; cheap when none are.
    virtual void installModels() {}
    // A training of d has been asked for and its models are not in yet.
    virtual bool modelsPending(int /*d*/) const { return false; }
    // Resampling: empties the template buffer of d and resets the template state.
    virtual void resetTemplates(int /*d*/) {}
    // Save-all: writes the working copy as raw test image counter of detection d.
    virtual void saveRawImage(int /*d*/, int /*counter*/) {}

    virtual void startAlarmBlink() {}
    virtual void reapplyAcquisition() {}
    virtual void checkConnection() {}
    virtual void whiteBalanceOnce() {}
    // Copies the working copy to the display buffer and repaints.
    virtual void displayFrame() {}
    virtual void repaint() {}

    // Set by the editor's "Don't Detect" / "Add As Temp"; cleared when a detection is armed.
    std::array<bool, kDetections> released{};
    // Resampling: the camera still has to deliver a sample of detection d.
    std::array<bool, kDetections> waitingSample{};
};

// Everything on the screen or network side the cycle talks to. Every call has
// a harmless default so tests override only what they check.
class CycleHost {
public:
    virtual ~CycleHost() = default;

    virtual void record(const QString& /*line*/) {}  // operation record (InsertRecord)

    virtual void showWarnBox(const QString& /*text*/) {}
    virtual void hideWarnBox() {}
    virtual bool choose(const QString& /*question*/) { return true; }  // ChooseBox, Yes = true
    virtual bool lostComBoxShown() const { return false; }
    virtual void showLostComBox(const QString& /*text*/) {}
    virtual void setLostComBoxText(const QString& /*text*/) {}
    // Password check: unlock level, 0 refused.
    virtual int passwordCheck() { return 2; }
    // Stop protection dialog: level, -1 cancelled.
    virtual int passwordDialog() { return 2; }

    virtual bool paramScreenShown() const { return false; }
    virtual bool editorShown() const { return false; }
    virtual bool otherScreenShown() const { return false; }  // camera selection, IO names, cavities
    virtual void hideParamScreen() {}
    virtual void hideHelpScreen() {}
    virtual void showButtonBar(bool /*on*/) {}

    // Region editor.
    virtual void openEditorForCheck() {}
    virtual void prepareEditorForAlarm() {}
    virtual void activateReCheck(const QString& /*buttonText*/) {}
    virtual void refreshEditor() {}
    virtual void deleteTemplates() {}
    virtual int editorSource() const { return -1; }

    // Views.
    virtual int shownCamera() const { return 0; }
    virtual void ChangeCammer(int /*shown*/) {}
    virtual void repaint() {}
    virtual void repaintIoBar() {}
    virtual void repaintCountdown() {}
    virtual void setStartStopText(const QString& /*text*/) {}
    virtual void setSkipText(const QString& /*text*/) {}
    virtual void refreshButtonBar() {}
    virtual void setLamp(int /*index*/, int /*on*/) {}
    virtual bool screenOff() const { return false; }
    virtual void wakeScreen() {}

    // Cameras as a whole.
    virtual bool cameraRestartRequested() const { return false; }
    virtual void restartCameras() {}
    virtual void saveSerialNumbers() {}
    // Demonstration mode: loads the next stored picture into the shown camera.
    virtual void loadDemoFrame() {}

    // Plant link.
    virtual bool networkConnected() const { return false; }
    virtual void sendResult(bool /*ng*/) {}
    virtual void sendSummary() {}
    virtual void sendStartStop(bool /*running*/) {}
    virtual void sendAlarmRelease(qint64 /*durationMs*/) {}
    virtual void clearRegionEntries() {}

    // Statistics and counters.
    virtual void statisticsResult(int /*hour*/, bool /*ok*/, int /*camera*/, int /*detection*/) {}
    virtual void CountWrite(const ProductionCounters& /*counters*/) {}

    // Told at the end of every verdict (detection judged, NG or not).
    virtual void verdict(int /*detection*/, bool /*ng*/) {}
};
