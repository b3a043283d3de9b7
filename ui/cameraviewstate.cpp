/*
 * Fills the display-side region list from stored regions: setFrom copies one entry's geometry and
 * parameters, and setRegionsFrom rebuilds the whole list for a detection, adding the output
 * numbers.
 */
#include "cameraviewstate.h"

#include "inspect/roiset.h"

#include <algorithm>
#include <cstdlib>

void RegionView::setFrom(const RoiEntry& e) {
    function = e.function;
    shape = e.shape;
    minWH = e.minWH;
    sensitivity = e.sensitivity;
    area = e.area;
    // The corners are normalised: x1=50, x2=10 gives left 10 and width 40, so corners stored
    // either way round give the same rect.
    rect = QRectF(std::min(e.x1, e.x2), std::min(e.y1, e.y2), std::abs(e.x2 - e.x1),
                  std::abs(e.y2 - e.y1));
    centre = QPointF(e.cx, e.cy);
    outerRadius = e.outerRadius;
    innerRadius = e.innerRadius;
    // Cleared before refilling so a reused RegionView keeps no old vertices.
    polygon.clear();
    polygon.reserve(static_cast<qsizetype>(e.points.size()));
    for (const cv::Point& p : e.points)
        polygon << QPointF(p.x, p.y);
    imageRect = QRect(e.imageRect.x, e.imageRect.y, e.imageRect.width, e.imageRect.height);
}

void CameraViewState::setRegionsFrom(const DetectionRois& d, const std::array<int, 50>& outputNo) {
    const int n = std::clamp(d.count, 0, kMaxRois);
    regions.resize(n);
    for (int k = 0; k < n; ++k) {
        // Each entry is reset to defaults first, so results of the previous list (ok, value, alarm
        // pixels) never carry over.
        regions[k] = RegionView();
        regions[k].setFrom(d.rois[k]);
        regions[k].outputNo = outputNo[k];
    }
}
