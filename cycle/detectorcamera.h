#pragma once

#include "cycleseams.h"
#include "inspectioncycle.h"

#include <QImage>
#include <QString>
#include <array>
#include <functional>
#include <opencv2/core.hpp>

class CameraDevice;
class DetectorSet;
class ResultImageSlots;
class TemplateLibrary;
class TrainingWorker;
struct CameraRoiSet;

// The cycle's camera over the inspection engine: frames come from the camera
// layer (CameraDevice::takeFrame or any source that honours gFrameLock and
// gFrameReady), judging is DetectorSet's alignImage and runDetection.
// The screen-side hooks are plain functions the main window may set.
class DetectorCamera final : public CycleCamera {
public:
    // Takes the newest frame into the image; false when none was ready.
    using FrameSource = std::function<bool(cv::Mat&)>;

    struct Parts {
        int index = 0;
        DetectorSet* detectors = nullptr;  // trained detectors of the camera
        const CameraRoiSet* rois = nullptr;
        std::array<TemplateLibrary*, 8> templates{};
        FrameSource frames;
        ResultImageSlots* imageSlots = nullptr;  // where kept images are handed off
        QString workDir;  // save-all test images go below it ("originalimage"); empty: none
    };

    explicit DetectorCamera(Parts parts);

    // A frame source over a camera device of the camera layer.
    static FrameSource deviceSource(CameraDevice& device);

    bool takeFrame() override;
    int brightness() const override;
    void judge(int d) override;
    std::function<void()> finishLater() override;
    bool detectionOk() const override { return m_ok; }
    void setDetectionOk(bool ok) override { m_ok = ok; }
    int regionCount(int d) const override;
    bool regionOk(int d, int k) const override;
    int regionValue(int d, int k) const override;
    int regionOutput(int d, int k) const override;
    void resetResults() override;
    void storeRecentNg(int d) override;

    void SaveFailImage(int d, int ok) override;
    int UpdateFailImage(int d, int ok, int code) override;
    bool failedImage(int d, cv::Mat& out) const override;
    void handOffImage(int d, bool ok) override;
    void SaveReTrainImage(int d) override;
    void retrain(int d) override;
    void installModels() override;
    bool modelsPending(int d) const override;
    // Retraining runs on this worker (null: at once, on the calling thread).
    void setTrainer(TrainingWorker* worker) { m_trainer = worker; }
    void resetTemplates(int d) override;
    void saveRawImage(int d, int counter) override;

    void startAlarmBlink() override { call(onAlarmBlink); }
    void reapplyAcquisition() override { call(onReapplyAcquisition); }
    void checkConnection() override { call(onCheckConnection); }
    void whiteBalanceOnce() override { call(onWhiteBalance); }
    void displayFrame() override { call(onDisplayFrame); }
    void repaint() override { call(onRepaint); }

    const cv::Mat& workingCopy() const { return m_work; }
    // The image kept by the last SaveFailImage of d (ok 1 passed, 0 failed).
    const QImage& keptImage(int d, int ok) const { return m_kept[d][ok ? 1 : 0]; }
    // The camera frame the kept image of d was judged on (null when none).
    const QImage& keptFrame(int d, int ok) const { return m_keptFrame[d][ok ? 1 : 0]; }
    // Replaces the kept image of d (the screen's annotated version).
    void setKeptImage(int d, bool ok, const QImage& image) {
        if (d >= 0 && d < 8)
            m_kept[d][ok ? 1 : 0] = image;
    }

    // Screen-side hooks; SaveFailImage/UpdateFailImage replace the plain keeping when set.
    std::function<void(int d, int ok)> onSaveFailImage;
    // Stamps the release of code on the kept image; returns the code afterwards.
    std::function<int(int d, int ok, int code)> onUpdateFailImage;
    std::function<void(int d, int counter)> onSaveRawImage;
    std::function<void()> onAlarmBlink, onReapplyAcquisition, onCheckConnection, onWhiteBalance,
        onDisplayFrame, onRepaint;

private:
    static void call(const std::function<void()>& f) {
        if (f)
            f();
    }

    Parts m_parts;
    TrainingWorker* m_trainer = nullptr;
    cv::Mat m_work;
    bool m_ok = true;
    std::array<std::array<unsigned char, 50>, 8> m_regionOk{};
    std::array<std::array<int, 50>, 8> m_regionValue{};
    std::array<std::array<QImage, 2>, 8> m_kept;
    std::array<std::array<QImage, 2>, 8> m_keptFrame;  // the frame each kept image was judged on
    // the buffers of the pictures kept the time before, while the saver still held those
    std::array<std::array<QImage, 2>, 8> m_spare, m_spareFrame;
    std::array<bool, 8> m_resampleNext{};
    std::array<cv::Mat, 8> m_failed;  // aligned image of the last failed judgement
};

// Judges the cameras of one detection on up to `threads` threads (each camera
// on one thread; a camera's detectors are its own). For setJudgeAll.
InspectionCycle::JudgeAll parallelJudge(int threads);
