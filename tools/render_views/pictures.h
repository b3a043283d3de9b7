#pragma once

// The pictures and regions the screenshots show, shared by the views and the
// editor shots.

#include "cameraviewstate.h"

#include <QString>
#include <QVector>
#include <array>
#include <opencv2/core.hpp>

struct SystemParams;

constexpr int kImageW = 1280, kImageH = 960;
// The panel being drawn: 1280 x 800 (large layout) or 1024 x 768 (small).
extern int panelW, panelH;

// Image rectangles of the four cavities of camera c's picture.
std::array<cv::Rect, 4> cavities(int c);
// A mould half seen from above: a steel plate with four cavities, guide pins and ejector
// pins; with parts in the cavities when parts is set, and a left-over part in cavity 3 when
// leftOver is set.
cv::Mat mouldPicture(int c, bool parts, bool leftOver);
// The regions of camera c: a Defect rectangle per cavity, a Spot circle on a guide pin and a
// positioning polygon, with the value of each.
QVector<RegionView> regions(int c, bool failCavity3);

// The region editor on every source and in an NG alarm, on the large and the small panel in
// the three languages; returns the pictures written and counts failures.
int renderEditorShots(const QString& out, const SystemParams& params, int* failed);
