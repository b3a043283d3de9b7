/*
 * Builds the CameraSetup that decides which camera families the process probes. makeCameraSetup
 * reads simulation.ini first, which is never honoured on a panel. On a panel it installs the
 * V4l2Family, counting devices through the command runner, and the GigE repair; anywhere else it
 * returns an empty setup. In the simulated branch one SimulatedMould is shared by the setup and
 * every simulated camera's frame source, and it is kept alive through keepAlive.
 */
#include "camerabackends.h"

#include "cameradrivers.h"
#include "gigerepair.h"
#include "platform.h"
#include "simcamerasdk.h"
#include "simulatedmould.h"
#include "v4l2family.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <algorithm>
#include <opencv2/core.hpp>

namespace {

CameraSetup simulatedSetup(const SimulatedCameraSettings& settings) {
    CameraSetup s;
    s.mould = std::make_shared<SimulatedMould>(settings.count);
    if (!settings.stateFile.isEmpty())
        s.mould->followFile(settings.stateFile);
    std::vector<SimCameraConfig> cams;
    // Serials are "SIM-MOULD-0001" up to "SIM-MOULD-0008". Each is 14 characters, so usesSerial
    // picks these cameras by serial. Every camera draws its picture as camera c of the same mould.
    for (int c = 0; c < settings.count; ++c) {
        SimCameraConfig cfg;
        cfg.serial = "SIM-MOULD-000" + std::to_string(c + 1);
        cfg.sensorW = kSimSensorW;
        cfg.sensorH = kSimSensorH;
        cfg.fps = 15;
        cfg.source = s.mould->source(c);
        cams.push_back(cfg);
    }
    auto sdk = std::make_shared<SimCameraSdk>(std::move(cams));
    s.backends.keepAlive.push_back(s.mould);  // the SDK's frame sources draw it
    s.backends.keepAlive.push_back(sdk);
    // GalaxyFamily is given the SDK by reference; the shared_ptr in keepAlive keeps that SDK alive
    // as long as the backends are.
    s.backends.families.push_back(std::make_unique<GalaxyFamily>(*sdk));
    // With gige_repairs at 0, repairGige stays unset. Otherwise the lambda returns the configured
    // count each time it is called.
    if (settings.gigeRepairs > 0)
        s.backends.repairGige = [n = settings.gigeRepairs] { return n; };
    return s;
}

}  // namespace

cv::Mat simulatedFrame(SimulatedMould& mould, int camera, const MachineState& state, cv::Size size,
                       int contrast, std::int64_t n) {
    // n % 3 adds 0, 1 or 2 to every pixel, so frames n, n+1 and n+2 differ; 8-bit addition
    // saturates at 255. The contrast step reads gray.total() bytes into out, so the mould's
    // picture must be single-channel 8-bit of the requested size.
    const cv::Mat gray = mould.picture(camera, state, size) + cv::Scalar(double(n % 3));
    cv::Mat out(size, CV_8UC1);
    SimCameraSdk::contrast(gray.data, out.data, gray.total(), galaxyContrastFactor(contrast));
    return out;
}

bool simulatedCamerasSelected(const QString& workDir) {
    const QString path = QDir(workDir).filePath(QStringLiteral("simulation.ini"));
    // Both conditions must hold: not a panel, and the file exists. A missing key reads as false.
    if (Platform::isPanel() || !QFileInfo::exists(path))
        return false;
    QSettings ini(path, QSettings::IniFormat);
    return ini.value(QStringLiteral("camera/simulated"), false).toBool();
}

SimulatedCameraSettings simulatedCameraSettings(const QString& workDir) {
    const QDir dir(workDir);
    QSettings ini(dir.filePath(QStringLiteral("simulation.ini")), QSettings::IniFormat);
    SimulatedCameraSettings s;
    // The count is clamped to 1..8, so 0 becomes 1 and 12 becomes 8; a missing key gives 2.
    // gige_repairs is clamped to 0..8 in the same way.
    s.count = std::clamp(ini.value(QStringLiteral("camera/count"), 2).toInt(), 1, 8);
    const QString state = ini.value(QStringLiteral("camera/state")).toString();
    // A relative state path is resolved against the working directory and cleaned; an absolute
    // path stays as given.
    if (!state.isEmpty())
        s.stateFile = QDir::cleanPath(dir.absoluteFilePath(state));
    s.gigeRepairs = std::clamp(ini.value(QStringLiteral("camera/gige_repairs"), 0).toInt(), 0, 8);
    return s;
}

CameraSetup makeCameraSetup(Clock& clock, CommandRunner& commands, const QString& workDir) {
    (void)clock;  // the vendor families that wait (uEye) take it once installed
    if (simulatedCamerasSelected(workDir))
        return simulatedSetup(simulatedCameraSettings(workDir));
    CameraSetup s;
    // Off a panel and outside the simulation there is no family at all.
    if (!Platform::isPanel())
        return s;
    // Vendor SDK shims (Galaxy, uEye, MindVision, Hikvision) are added here,
    // in that order, when their libraries are installed on the panel.
    V4l2Config v4l2;
    // The runner is captured by reference, so it must outlive the backends; workDir is captured by
    // copy.
    v4l2.countDevices = [&commands, workDir] { return countInputCameras(commands, workDir); };
    s.backends.families.push_back(std::make_unique<V4l2Family>(v4l2));
    s.backends.repairGige = [] { return repairGigeCameras(); };
    return s;
}
