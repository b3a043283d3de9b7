#pragma once

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QRgb>
#include <QString>
#include <QVector>
#include <opencv2/core.hpp>

class QPainter;
struct RegionView;

// Drawing shared by the camera views and the result images.

// The colours of the views (Qt global colours and the area-square colour).
inline QColor idleRegionColour() {
    return QColor(Qt::darkBlue);
}
inline QColor areaSquareColour() {
    return QColor(0xE9, 0x96, 0x7A);
}

// Outline colour of a region: dark blue while nothing is judged (alarm state 0),
// green when the camera or the region passed, red otherwise.
QColor regionColour(int alarmState, bool cameraOk, bool regionOk);

// Draws the outline of r in the painter's current coordinates (display pixels mapped by
// the painter's transform) with a cosmetic pen of the given colour and width.
void drawRegionOutline(QPainter& p, const RegionView& r, const QColor& colour, qreal width = 2);

// Draws one line of text with its top-left corner at topLeft (device pixels) on a box
// that keeps it readable over any image: light under dark colours, dark under light ones.
void drawBoxedText(QPainter& p, QPointF topLeft, const QString& text, const QColor& colour);

// Draws text at a baseline point with a thin dark halo, readable on bright and dark images.
void drawHaloText(QPainter& p, QPointF baseline, const QString& text, const QColor& colour);

// A QImage over the pixels of an 8-bit gray (with the gray table) or 8-bit 4-channel RGBA
// matrix; it shares the matrix's memory, so the matrix must outlive it.
QImage wrapFrame(const cv::Mat& frame, const QVector<QRgb>& grayTable);
// A QImage over an 8-bit mask: zero pixels transparent, the others in colour. Shares memory.
QImage wrapMask(const cv::Mat& mask, QRgb colour);
// The gray colour table 0..255.
const QVector<QRgb>& defaultGrayTable();
