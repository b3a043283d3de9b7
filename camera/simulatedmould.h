#pragma once

#include "machinestate.h"
#include "simcamerasdk.h"

#include <QString>
#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <opencv2/core.hpp>
#include <vector>

namespace mouldscene {
class MouldScene;
struct SceneOptions;
}  // namespace mouldscene

// What the simulated cameras film: the simulated moulding machine, one mould
// per camera drawn by the scenario generator (mouldscene::MouldScene). The
// picture follows the machine state - closed, parts in the cavities, empty
// cavities - and shows the fault planted in a cycle on the camera whose turn
// it is. The state is set directly (tests) or followed from the state file the
// IO board simulator writes. Thread-safe: frames are drawn on SDK threads.
class SimulatedMould {
public:
    explicit SimulatedMould(int cameras);
    ~SimulatedMould();
    SimulatedMould(const SimulatedMould&) = delete;
    SimulatedMould& operator=(const SimulatedMould&) = delete;

    int cameras() const { return static_cast<int>(m_cameras.size()); }

    // The scene of camera c at a size: the same mould wherever it is drawn
    // (the cameras, and the teaching of a fresh working directory).
    static mouldscene::SceneOptions sceneOptions(int camera, cv::Size size);
    // The camera that shows the fault planted in a cycle.
    static int faultCamera(std::uint64_t cycle, int cameras);
    // What camera c sees in state s at a size: 8-bit gray, without flicker.
    cv::Mat picture(int camera, const MachineState& s, cv::Size size);

    void setState(const MachineState& s);
    // The current state; reads the state file first when following one.
    MachineState state();
    // Follows the machine state file; read at most every pollMs while drawing.
    // A missing or unreadable file keeps the last state.
    void followFile(const QString& path, int pollMs = 20);

    // Draws frame n of camera c into dst (w x h, 1, 3 or 4 channels).
    void render(int camera, std::int64_t n, std::uint8_t* dst, int w, int h, int channels);
    // The same as a frame source of the simulated SDK.
    SimFrameSource source(int camera);

private:
    enum Kind { Closed, Product, ShortShot, Empty, PartLeft, kKinds };
    struct Camera {
        std::mutex mutex;
        std::unique_ptr<mouldscene::MouldScene> scene;  // at the size last drawn
        std::array<cv::Mat, kKinds> pictures;           // made on first use
    };
    Kind kindFor(int camera, const MachineState& s) const;
    cv::Mat pictureOf(Camera& cam, int camera, Kind kind, cv::Size size);
    void poll();

    std::vector<std::unique_ptr<Camera>> m_cameras;
    std::mutex m_stateMutex;
    MachineState m_state;
    std::string m_file;
    std::chrono::milliseconds m_pollEvery{20};
    std::chrono::steady_clock::time_point m_lastPoll{};
};
