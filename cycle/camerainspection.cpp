/*
 * Builds one camera's inspection in dependency order: regions, ignore masks, eight template
 * libraries, a DetectorSet over them, then the DetectorCamera over everything. DetectorInputs and
 * Parts keep raw pointers into this struct's members. Members are destroyed in reverse order of
 * declaration, so camera and detectors go before the libraries, masks and regions they point into.
 */
#include "camerainspection.h"

#include "detectorcamera.h"
#include "inspect/detect/detectorset.h"
#include "inspect/roiset.h"
#include "inspect/templatelibrary.h"
#include "systemparams.h"

#include <QSqlDatabase>
#include <algorithm>

CameraInspection::CameraInspection(const QString& dir, int c, SystemParams& params,
                                   cv::Size imageSize, QSqlDatabase paramDb, CameraDevice* device,
                                   ResultImageSlots* imageSlots)
    : rois(std::make_unique<CameraRoiSet>()) {
    rois->camera = c;
    // With a closed store, the region set holds only its camera index.
    if (paramDb.isOpen())
        loadRois(*rois, paramDb, {}, &loadProblems);
    ignore = loadIgnoreMasks(dir, c);
    const bool colour = params.enable_color_camera != 0;
    DetectorInputs in;
    in.camera = c;
    in.params = &params;
    in.rois = rois.get();
    for (int d = 0; d < 8; ++d) {
        libs[d] =
            std::make_unique<TemplateLibrary>(dir, c, d, std::max(params.max_mold_num, 3), colour);
        libs[d]->load(imageSize.width, imageSize.height);
        in.templates[d] = libs[d].get();
    }
    in.ignoreMasks = &ignore;
    in.imageSize = imageSize;
    in.colour = colour;
    detectors = std::make_unique<DetectorSet>(in);
    // Only detections with a nonzero enable flag are trained. The others keep untrained models.
    for (int d = 0; d < 8; ++d) {
        if (params.detect_enable[std::size_t(d)] == 0)
            continue;
        detectors->trainPositioning(d);
        detectors->trainRegions(d);
    }
    DetectorCamera::Parts parts;
    parts.index = c;
    parts.detectors = detectors.get();
    parts.rois = rois.get();
    for (int d = 0; d < 8; ++d)
        parts.templates[d] = libs[d].get();
    // Without a device, parts.frames keeps its default.
    if (device)
        parts.frames = DetectorCamera::deviceSource(*device);
    parts.imageSlots = imageSlots;
    parts.workDir = dir;
    camera = std::make_unique<DetectorCamera>(std::move(parts));
}

CameraInspection::~CameraInspection() = default;
