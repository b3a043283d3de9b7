#pragma once

// Cameras on the real inspection engine, taught on a synthetic mould with four
// empty cavities, and a frame feed that hands frames over the way the capture
// threads do (gFrameLock / gFrameReady).

#include "../detect/detect_support.h"
#include "detectorcamera.h"
#include "globals.h"

#include <QMutexLocker>
#include <opencv2/imgproc.hpp>

namespace cycle_test {

inline const cv::Size kSceneSize(320, 240);

inline std::array<cv::Rect, 4> sceneCavities() {
    return {cv::Rect(40, 40, 80, 60), cv::Rect(200, 40, 80, 60), cv::Rect(40, 140, 80, 60),
            cv::Rect(200, 140, 80, 60)};
}

// The open mould: textured steel with four dark, empty cavities; with
// partLeft a moulded part stays in the given cavity.
inline cv::Mat mouldFrame(std::uint64_t noiseSeed, int partLeft = -1) {
    cv::Mat f(kSceneSize, CV_32F);
    cv::RNG rng(7);
    rng.fill(f, cv::RNG::NORMAL, 0, 1);
    cv::GaussianBlur(f, f, cv::Size(0, 0), 2.0);
    cv::Mat out;
    f.convertTo(out, CV_8U, 50, 120);
    for (const cv::Rect& r : sceneCavities())
        cv::rectangle(out, r, cv::Scalar(35), cv::FILLED);
    if (partLeft >= 0) {
        const cv::Rect r = sceneCavities()[std::size_t(partLeft)];
        cv::rectangle(out, cv::Rect(r.x + 15, r.y + 12, r.width - 30, r.height - 24),
                      cv::Scalar(210), cv::FILLED);
    }
    cv::Mat noise(kSceneSize, CV_8S);
    cv::RNG(noiseSeed).fill(noise, cv::RNG::UNIFORM, -3, 4);
    cv::Mat noisy;
    cv::add(out, noise, noisy, cv::noArray(), CV_8U);
    return noisy;
}

// The newest frame of one camera position, handed over under its frame lock.
class FrameFeed {
public:
    explicit FrameFeed(int camera) : m_camera(camera) {}
    void publish(const cv::Mat& frame) {
        QMutexLocker lock(&gFrameLock[std::size_t(m_camera)]);
        frame.copyTo(m_buffer);
        gFrameReady[std::size_t(m_camera)] = 1;
    }
    DetectorCamera::FrameSource source() {
        return [this](cv::Mat& out) {
            QMutexLocker lock(&gFrameLock[std::size_t(m_camera)]);
            if (!gFrameReady[std::size_t(m_camera)])
                return false;
            m_buffer.copyTo(out);
            gFrameReady[std::size_t(m_camera)] = 0;
            return true;
        };
    }

private:
    int m_camera;
    cv::Mat m_buffer;
};

inline SystemParams engineParams() {
    SystemParams p = detect_test::allOn();
    p.enable_network() = 0;
    p.system_mode = kModeStandard;
    p.ng_max_num = 100;
    p.ok_record_max_num = 50;
    p.save_ok_record = 1;
    return p;
}

// One camera position: the engine's camera taught on the empty mould (detection
// 1, a defect region around every cavity) and the cycle's camera over it.
struct TaughtCamera {
    TaughtCamera(int index, const SystemParams& params, ResultImageSlots* imageSlots,
                 const QString& workDir = {})
        : engine(kSceneSize, params), feed(index) {
        for (const cv::Rect& r : sceneCavities())
            engine.add(1, detect_test::rectRoi(FuncDefect, r + cv::Point(-6, -6) + cv::Size(12, 12),
                                               3, 30, 3));
        engine.libs[1]->storeTemplate(0, mouldFrame(1));
        engine.detectors->trainPositioning(1);
        for (int s = 1; s < 4; ++s)
            engine.libs[1]->storeTemplate(s, engine.align(1, mouldFrame(100 + s)));
        engine.detectors->trainRegions(1);
        DetectorCamera::Parts parts;
        parts.index = index;
        parts.detectors = engine.detectors.get();
        parts.rois = &engine.rois;
        for (int d = 0; d < 8; ++d)
            parts.templates[std::size_t(d)] = engine.libs[std::size_t(d)].get();
        parts.frames = feed.source();
        parts.imageSlots = imageSlots;
        parts.workDir = workDir;
        camera = std::make_unique<DetectorCamera>(std::move(parts));
    }

    detect_test::Camera engine;
    FrameFeed feed;
    std::unique_ptr<DetectorCamera> camera;
};

}  // namespace cycle_test
