/*
 * Paints region outlines and labels over camera images, and wraps OpenCV matrices as QImages
 * without copying. The colour helpers pick an outline colour from the alarm state, and a text
 * background from how bright the text colour is. The wrappers share the matrix memory, so the
 * matrix must outlive the returned image.
 */
#include "regionpainter.h"

#include "cameraviewstate.h"
#include "inspect/roiset.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

// Before any judgement the alarm state decides alone; after it, one passing flag is enough for
// green, so a failed region inside a passing camera still draws green.
QColor regionColour(int alarmState, bool cameraOk, bool regionOk) {
    if (alarmState == kAlarmNone)
        return idleRegionColour();
    return cameraOk || regionOk ? QColor(Qt::green) : QColor(Qt::red);
}

void drawRegionOutline(QPainter& p, const RegionView& r, const QColor& colour, qreal width) {
    // save/restore keeps the caller's pen and brush; the cosmetic pen keeps the width in device
    // pixels whatever zoom the painter's transform applies.
    p.save();
    QPen pen(colour);
    pen.setWidthF(width);
    pen.setCosmetic(true);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    switch (r.shape) {
        case ShapeRect:
            p.drawRect(r.rect);
            break;
        case ShapeCircle:
            p.drawEllipse(r.centre, r.outerRadius, r.outerRadius);
            // A positive inner radius adds a second circle, giving a ring; any other shape value
            // draws nothing.
            if (r.innerRadius > 0)
                p.drawEllipse(r.centre, r.innerRadius, r.innerRadius);
            break;
        case ShapePolygon:
            p.drawPolygon(r.polygon);
            break;
        default:
            break;
    }
    p.restore();
}

void drawBoxedText(QPainter& p, QPointF topLeft, const QString& text, const QColor& colour) {
    if (text.isEmpty())
        return;
    const QFontMetricsF fm(p.font());
    const QRectF box(topLeft, QSizeF(fm.horizontalAdvance(text) + 6, fm.height() + 2));
    // perceived brightness: blue and dark blue read on light, green and salmon on dark
    const double luma = 0.299 * colour.redF() + 0.587 * colour.greenF() + 0.114 * colour.blueF();
    // Example: red (1,0,0) gives a luma of 0.299, under 0.45, so it gets the translucent white
    // box; yellow gives 0.886 and gets the black one.
    const bool darkText = luma < 0.45;
    p.fillRect(box, darkText ? QColor(255, 255, 255, 190) : QColor(0, 0, 0, 150));
    p.setPen(colour);
    p.drawText(QPointF(box.left() + 3, box.top() + 1 + fm.ascent()), text);
}

void drawHaloText(QPainter& p, QPointF baseline, const QString& text, const QColor& colour) {
    if (text.isEmpty())
        return;
    QPainterPath path;
    path.addText(baseline, p.font(), text);
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    // The 3-pixel dark stroke goes down before the fill, so only its outer half stays visible as
    // the halo.
    p.strokePath(path, QPen(QColor(0, 0, 0, 200), 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.fillPath(path, colour);
    p.restore();
}

const QVector<QRgb>& defaultGrayTable() {
    static const QVector<QRgb> table = [] {
        QVector<QRgb> t;
        t.reserve(256);
        for (int i = 0; i < 256; ++i)
            t << qRgb(i, i, i);
        return t;
    }();
    return table;
}

QImage wrapFrame(const cv::Mat& frame, const QVector<QRgb>& grayTable) {
    if (frame.empty() || frame.depth() != CV_8U)
        return {};
    if (frame.channels() == 1) {
        QImage img(frame.data, frame.cols, frame.rows, static_cast<qsizetype>(frame.step),
                   QImage::Format_Indexed8);
        // A caller's table is used only when it has exactly 256 entries; any other size falls back
        // to the plain gray ramp.
        img.setColorTable(grayTable.size() == 256 ? grayTable : defaultGrayTable());
        return img;
    }
    if (frame.channels() == 4)
        return QImage(frame.data, frame.cols, frame.rows, static_cast<qsizetype>(frame.step),
                      QImage::Format_RGBX8888);
    if (frame.channels() == 3)
        return QImage(frame.data, frame.cols, frame.rows, static_cast<qsizetype>(frame.step),
                      QImage::Format_BGR888);
    return {};
}

QImage wrapMask(const cv::Mat& mask, QRgb colour) {
    if (mask.empty() || mask.type() != CV_8UC1)
        return {};
    QImage img(mask.data, mask.cols, mask.rows, static_cast<qsizetype>(mask.step),
               QImage::Format_Indexed8);
    // Every nonzero value maps to the one colour and index 0 to full transparency, so 0/1 and
    // 0/255 masks draw alike.
    QVector<QRgb> table(256, colour);
    table[0] = qRgba(0, 0, 0, 0);
    img.setColorTable(table);
    return img;
}
