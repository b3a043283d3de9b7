#pragma once

#include <QString>
#include <array>
#include <memory>
#include <opencv2/core.hpp>
#include <vector>

class CameraDevice;
class DetectorCamera;
class DetectorSet;
class QSqlDatabase;
class ResultImageSlots;
class TemplateLibrary;
struct CameraRoiSet;
struct RoiProblem;
struct SystemParams;

// One camera's inspection as the monitor loads it from the working directory:
// its regions (from the open parameter store), template libraries and ignore
// points, the detectors trained for every enabled detection, and the cycle's
// camera over them. Without a device the camera takes no frames; without
// result-image slots it keeps no result images.
struct CameraInspection {
    CameraInspection(const QString& dir, int camera, SystemParams& params, cv::Size imageSize,
                     QSqlDatabase paramDb, CameraDevice* device, ResultImageSlots* imageSlots);
    ~CameraInspection();
    CameraInspection(const CameraInspection&) = delete;
    CameraInspection& operator=(const CameraInspection&) = delete;

    std::unique_ptr<CameraRoiSet> rois;
    // stored rows that could not be read as they stand (the start reports them)
    std::vector<RoiProblem> loadProblems;
    std::array<std::unique_ptr<TemplateLibrary>, 8> libs;
    std::array<cv::Mat, 8> ignore;
    std::unique_ptr<DetectorSet> detectors;
    std::unique_ptr<DetectorCamera> camera;
};
