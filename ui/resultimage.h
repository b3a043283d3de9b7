#pragma once

#include <QImage>
#include <QSizeF>
#include <QVector>
#include <opencv2/core.hpp>

struct LabelSettings;
struct RegionView;

// An annotated result image and the first failed region it found.
struct ResultImage {
    QImage image;               // 32-bit RGB, image size
    int firstFailedRegion = 0;  // 1-based; 0 when every region passed
};

// Draws the result of one detection on a 32-bit RGB copy of the aligned image: "OK" or "NG",
// the safety-door title, every region's outline (image pixels), its alarm rectangles when it
// failed and its label as in the view. displayToImage: image pixels per display pixel
// (gShowAW, gShowAH). large: the large-screen text positions.
ResultImage annotateResultImage(const cv::Mat& aligned, const QVector<RegionView>& regions, bool ok,
                                bool safetyDoor, const LabelSettings& labels, QSizeF displayToImage,
                                bool large);

// Stamps the alarm-release text of code on a stored result image; returns the code afterwards
// (unchanged, and the image untouched, for codes without a text).
int stampReleaseText(QImage& image, int code, bool large);
