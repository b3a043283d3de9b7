/*
 * Forwards local save events to the plant link. Parameter saves send device facts, region saves
 * send each detection's regions converted to the network form by netRois and netRoi, and image and
 * template changes send paths or file names.
 */
#include "plantreports.h"

#include "cnt_net.h"
#include "inspect/roiset.h"

#include <algorithm>

PlantReports::PlantReports(CNT_Net& net, std::function<net::DeviceFacts()> facts)
    : m_net(net), m_facts(std::move(facts)) {}

void PlantReports::parametersSaved() {
    m_net.sendDeviceConfig(m_facts ? m_facts() : net::DeviceFacts{});
}

void PlantReports::regionsSaved(int camera, const CameraRoiSet& saved, int count) {
    // Only cameras 0..7 are reported. count is clamped to 0..kDetections, and one message is sent
    // per detection.
    if (camera < 0 || camera >= 8)
        return;
    for (int d = 0; d < std::clamp(count, 0, kDetections); ++d)
        m_net.sendRoiConfig(camera, d, netRois(saved.detections[std::size_t(d)], saved));
}

void PlantReports::imageWritten(const QString& absolutePath) {
    m_net.sendTemplateImage(absolutePath);
}

void PlantReports::templateWritten(const QString& absolutePath) {
    m_net.sendTemplateImage(absolutePath);
}

void PlantReports::templateAdded(int cameraNo, int detectionNo, const QString& fileName) {
    // Camera and detection numbers arrive 1-based and are sent 0-based: camera 1, detection 2
    // becomes (0, 1). Additions and deletions send the same message.
    m_net.sendTemplateChange(cameraNo - 1, detectionNo - 1, fileName);
}

void PlantReports::templateDeleted(int cameraNo, int detectionNo, const QString& fileName) {
    m_net.sendTemplateChange(cameraNo - 1, detectionNo - 1, fileName);
}

net::NetRoi netRoi(const RoiEntry& e, int outputNo) {
    net::NetRoi r;
    r.minWH = e.minWH;
    r.sensitivity = e.sensitivity;
    r.area = e.area;
    r.function = e.function;
    r.outputNo = outputNo;
    // Rectangles send two corner points (shape 0), circles send the centre and two radii (shape
    // 1), and polygons send every vertex (shape 2). Any other shape is sent as -1 with no points.
    switch (e.shape) {
        case ShapeRect:
            r.shape = 0;
            r.points = {{e.x1, e.y1}, {e.x2, e.y2}};
            break;
        case ShapeCircle:
            r.shape = 1;
            r.points = {{e.cx, e.cy}};
            r.radius1 = e.outerRadius;
            r.radius2 = e.innerRadius;
            break;
        case ShapePolygon:
            r.shape = 2;
            for (const cv::Point& p : e.points)
                r.points.push_back({p.x, p.y});
            break;
        default:
            r.shape = -1;
            break;
    }
    return r;
}

std::vector<net::NetRoi> netRois(const DetectionRois& d, const CameraRoiSet& set) {
    std::vector<net::NetRoi> out;
    // At most kMaxRois regions are taken. Region k is paired with the set's output number k.
    const int n = std::clamp(d.count, 0, kMaxRois);
    for (int k = 0; k < n; ++k)
        out.push_back(netRoi(d.rois[std::size_t(k)], set.outputNo[std::size_t(k)]));
    return out;
}
