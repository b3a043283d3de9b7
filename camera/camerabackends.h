#pragma once

#include "camerasystem.h"

#include <memory>
#include <opencv2/core.hpp>

class Clock;
class CommandRunner;
class SimulatedMould;
struct MachineState;

// Chooses the camera families of this process, in probing order - the one
// place that knows which devices exist:
// - on a panel: the vendor SDKs that are installed (none can be here), then
//   Video4Linux2, with the GigE address repair before probing;
// - in the simulation (working-directory file "simulation.ini", key
//   camera/simulated=true, never on a panel): camera/count (1..8, default 2)
//   simulated Galaxy cameras filming the simulated machine; with
//   camera/state=FILE (relative to the working directory) the picture
//   follows the machine state the IO board simulator writes there;
// - anywhere else: no family, so the monitor runs its two demonstration
//   cameras and never touches the machine's network or devices.
struct CameraSetup {
    CameraBackends backends;
    std::shared_ptr<SimulatedMould> mould;  // simulation only
};
CameraSetup makeCameraSetup(Clock& clock, CommandRunner& commands,
                            const QString& workDir = QStringLiteral("."));

// True when this process runs the simulated cameras.
bool simulatedCamerasSelected(const QString& workDir);

// The simulated cameras' settings in "simulation.ini".
struct SimulatedCameraSettings {
    int count = 2;      // 1..8
    QString stateFile;  // absolute path of the machine state file; empty: none
    // GigE addresses the probe finds repaired ("camera/gige_repairs"): above 0
    // the probe waits for the cameras to come back, as on a panel after a
    // power cut that changed a camera's address.
    int gigeRepairs = 0;
};
SimulatedCameraSettings simulatedCameraSettings(const QString& workDir);

// The sensor of a simulated camera (worked at 1120 x 840 with size optimisation).
constexpr int kSimSensorW = 1280, kSimSensorH = 1024;

// The gray frame n of simulated camera c in a machine state as its capture
// thread hands it on: the scene with the Galaxy contrast of the camera's
// contrast parameter applied (what templates of the simulation are taught from).
cv::Mat simulatedFrame(SimulatedMould& mould, int camera, const MachineState& state, cv::Size size,
                       int contrast, std::int64_t n = 0);
