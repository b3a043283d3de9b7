#pragma once

#include "inspect/templatelibrary.h"
#include "netmessages.h"

#include <functional>
#include <vector>

class CNT_Net;
struct CameraRoiSet;
struct DetectionRois;
struct RoiEntry;

// The plant-link messages beside the cycle's own: the device configuration
// after a parameter save (type 2), a camera's regions after a region save (8),
// template and ignore-point pictures written (6) and templates added or
// deleted (11). The link decides whether each goes out (switch, connection).
class PlantReports final : public TemplateNotifier {
public:
    // facts: counters, serial numbers and language of the moment.
    PlantReports(CNT_Net& net, std::function<net::DeviceFacts()> facts);

    void parametersSaved();
    // One message per detection 0..count-1 of the saved camera.
    void regionsSaved(int camera, const CameraRoiSet& saved, int count);
    void imageWritten(const QString& absolutePath);

    // TemplateNotifier (camera and detection numbers count from 1)
    void templateWritten(const QString& absolutePath) override;
    void templateAdded(int cameraNo, int detectionNo, const QString& fileName) override;
    void templateDeleted(int cameraNo, int detectionNo, const QString& fileName) override;

private:
    CNT_Net& m_net;
    std::function<net::DeviceFacts()> m_facts;
};

// A stored region as the region-configuration message reports it.
net::NetRoi netRoi(const RoiEntry& e, int outputNo);
std::vector<net::NetRoi> netRois(const DetectionRois& d, const CameraRoiSet& set);
