/*
 * Draws the simulated camera frames of a moulding machine. Each camera keeps one scene and a cache
 * of one gray picture per kind, and both are rebuilt when a different size is asked for. kindFor
 * turns the machine phase and the planted fault into a kind, and only the camera that faultCamera
 * picks for the cycle shows the fault. state() first reads the followed file, at most once per
 * poll interval, under m_stateMutex. render then draws the cached picture for that state into the
 * caller's buffer.
 */
#include "simulatedmould.h"

#include "mouldscene.h"

#include <algorithm>
#include <fstream>
#include <opencv2/imgproc.hpp>

SimulatedMould::SimulatedMould(int cameras) {
    // At least one camera is made even for a count of zero or less, so cameras() - 1 in the clamps
    // below is never negative.
    for (int c = 0; c < std::max(cameras, 1); ++c)
        m_cameras.push_back(std::make_unique<Camera>());
}

SimulatedMould::~SimulatedMould() = default;

mouldscene::SceneOptions SimulatedMould::sceneOptions(int camera, cv::Size size) {
    mouldscene::SceneOptions o;
    o.size = size;
    o.cavities = 4 + (camera % 3) * 2;  // 4, 6 or 8 cavities
    // Camera 0 gets seed 101 and camera 1 gets 102, so each camera draws its own mould, and the
    // same camera draws the same mould at every size.
    o.seed = 101 + static_cast<std::uint64_t>(camera);
    return o;
}

int SimulatedMould::faultCamera(std::uint64_t cycle, int cameras) {
    // With cycle 7 and 3 cameras, camera 1 shows the fault. A count of zero or less gives 0
    // instead of dividing by zero.
    return cameras > 0 ? static_cast<int>(cycle % static_cast<std::uint64_t>(cameras)) : 0;
}

SimulatedMould::Kind SimulatedMould::kindFor(int camera, const MachineState& s) const {
    const bool mine = camera == faultCamera(s.cycle, cameras());
    switch (s.phase) {
        case MachinePhase::Closed:
            return Closed;
        case MachinePhase::Open:
            return mine && s.fault == MouldFault::ShortShot ? ShortShot : Product;
        case MachinePhase::Ejected:
            return mine && s.fault == MouldFault::PartLeftInCavity ? PartLeft : Empty;
    }
    // Reached only for a phase value outside the three cases above.
    return Closed;
}

cv::Mat SimulatedMould::pictureOf(Camera& cam, int camera, Kind kind, cv::Size size) {
    // The camera lock is held while the scene and picture are built, so two SDK threads drawing
    // the same camera never build them at once.
    std::lock_guard lock(cam.mutex);
    // Every cached picture was drawn at the old size, so a size change rebuilds the scene and
    // drops them all.
    if (!cam.scene || cam.scene->size() != size) {
        cam.scene = std::make_unique<mouldscene::MouldScene>(sceneOptions(camera, size));
        for (cv::Mat& p : cam.pictures)
            p.release();
    }
    cv::Mat& p = cam.pictures[kind];
    if (p.empty()) {
        using F = mouldscene::Fault;
        switch (kind) {
            case Closed:
                p = cam.scene->closed();
                break;
            case Product:
                p = cam.scene->ideal(true, F::None);
                break;
            case ShortShot:
                p = cam.scene->ideal(true, F::ShortShot);
                break;
            case Empty:
                p = cam.scene->ideal(false, F::None);
                break;
            case PartLeft:
                p = cam.scene->ideal(false, F::PartLeft);
                break;
            case kKinds:
                break;
        }
    }
    return p;  // shared; never written once made
}

cv::Mat SimulatedMould::picture(int camera, const MachineState& s, cv::Size size) {
    camera = std::clamp(camera, 0, cameras() - 1);
    // The cached Mat shares its buffer with the cache, so callers get their own copy that they may
    // write.
    return pictureOf(*m_cameras[std::size_t(camera)], camera, kindFor(camera, s), size).clone();
}

void SimulatedMould::setState(const MachineState& s) {
    std::lock_guard lock(m_stateMutex);
    m_state = s;
}

void SimulatedMould::followFile(const QString& path, int pollMs) {
    std::lock_guard lock(m_stateMutex);
    m_file = path.toStdString();
    // Setting m_lastPoll to the epoch makes the next poll read the file at once.
    m_pollEvery = std::chrono::milliseconds(std::max(pollMs, 1));
    m_lastPoll = {};
}

void SimulatedMould::poll() {
    std::lock_guard lock(m_stateMutex);
    if (m_file.empty())
        return;
    const auto now = std::chrono::steady_clock::now();
    // With a 20 ms interval, a call 12 ms after the last read returns without opening the file.
    if (now - m_lastPoll < m_pollEvery)
        return;
    // The time is stamped before the read, so a missing or unreadable file is also retried only
    // after the interval.
    m_lastPoll = now;
    std::ifstream in(m_file);
    std::string line;
    // Only the first line is read. A line that does not parse leaves the last state in place.
    if (in && std::getline(in, line))
        if (const auto s = parseMachineState(line))
            m_state = *s;
}

MachineState SimulatedMould::state() {
    poll();
    std::lock_guard lock(m_stateMutex);
    return m_state;
}

void SimulatedMould::render(int camera, std::int64_t n, std::uint8_t* dst, int w, int h,
                            int channels) {
    camera = std::clamp(camera, 0, cameras() - 1);
    const MachineState s = state();
    const cv::Mat gray =
        pictureOf(*m_cameras[std::size_t(camera)], camera, kindFor(camera, s), cv::Size(w, h));
    // A little sensor flicker that changes from frame to frame.
    const cv::Scalar flicker(static_cast<double>(n % 3));
    if (channels == 1) {
        // Wraps dst without copying, so dst must hold w * h bytes.
        cv::Mat out(h, w, CV_8UC1, dst);
        cv::add(gray, flicker, out);
        return;
    }
    // Any channel count other than 1 or 4 is drawn as 3 channels, converted from gray without
    // flicker.
    cv::Mat out(h, w, channels == 4 ? CV_8UC4 : CV_8UC3, dst);
    cv::cvtColor(gray, out, channels == 4 ? cv::COLOR_GRAY2RGBA : cv::COLOR_GRAY2RGB);
}

SimFrameSource SimulatedMould::source(int camera) {
    // The lambda captures this, so the source must not be called after this object is destroyed.
    return [this, camera](std::int64_t n, std::uint8_t* dst, int w, int h, int ch) {
        render(camera, n, dst, w, h, ch);
    };
}
