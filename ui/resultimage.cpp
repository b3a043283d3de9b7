/*
 * Draws detection results onto images. annotateResultImage converts the aligned frame to a 32-bit
 * RGB QImage and writes the verdict, plus the safety-door title when set, at a fixed spot. It then
 * draws each region's alarm rectangles if it failed, its outline and its label, and records the
 * first failing region. stampReleaseText later overlays an alarm-release text beside the verdict
 * and returns the code that follows.
 */
#include "resultimage.h"

#include "cameraviewstate.h"
#include "display.h"
#include "globals.h"
#include "regionpainter.h"
#include "viewtexts.h"

#include <QPainter>

namespace {
constexpr int kMsgSafetyDoorTitle = 1381;
constexpr int kVerdictPx = 26, kLabelPx = 16;
}  // namespace

ResultImage annotateResultImage(const cv::Mat& aligned, const QVector<RegionView>& regions, bool ok,
                                bool safetyDoor, const LabelSettings& labels, QSizeF displayToImage,
                                bool large) {
    ResultImage out;
    out.image = wrapFrame(aligned, defaultGrayTable()).convertToFormat(QImage::Format_RGB32);
    // An empty frame gives a null image with firstFailedRegion left at 0.
    if (out.image.isNull())
        return out;
    QPainter p(&out.image);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    p.setFont(pixelFont(kTextFont, kVerdictPx));
    const QColor verdict = ok ? QColor(Qt::green) : QColor(Qt::red);
    drawHaloText(p, QPointF(5, large ? 80 : 70), ok ? QStringLiteral("OK") : QStringLiteral("NG"),
                 verdict);
    if (safetyDoor)
        drawHaloText(p, QPointF(5, large ? 110 : 100), tx(kMsgSafetyDoorTitle), verdict);

    p.setFont(pixelFont(kTextFont, kLabelPx));
    const int count = static_cast<int>(regions.size());
    for (int k = 0; k < count; ++k) {
        const RegionView& r = regions[k];
        const QColor colour = r.ok ? QColor(Qt::green) : QColor(Qt::red);
        if (!r.ok) {
            // Set only once and 1-based: with regions 0 and 2 failing it holds 1.
            if (out.firstFailedRegion == 0)
                out.firstFailedRegion = k + 1;
            p.setPen(QPen(colour, 1));
            p.setBrush(Qt::NoBrush);
            // Alarm rectangles are drawn unscaled, in image pixels.
            for (const QRect& a : r.alarmRects)
                p.drawRect(a);
        }
        p.save();
        // Only the outline is scaled by displayToImage; save/restore keeps the scale off the
        // label, which is placed at imageRect's corner.
        p.scale(displayToImage.width(), displayToImage.height());
        drawRegionOutline(p, r, colour, 1);
        p.restore();
        drawBoxedText(p, r.imageRect.topLeft(), regionLabel(k, count, r, labels), colour);
    }
    return out;
}

int stampReleaseText(QImage& image, int code, bool large) {
    const ReleaseStamp stamp = releaseStamp(code);
    // Without a text, or on a null image, nothing is drawn, but the next code is still returned.
    if (stamp.text.isEmpty() || image.isNull())
        return stamp.nextCode;
    QPainter p(&image);
    p.setFont(pixelFont(kTextFont, kVerdictPx));
    // x = 55 places the text to the right of the verdict.
    drawHaloText(p, QPointF(55, large ? 80 : 70), stamp.text, QColor(Qt::red));
    return stamp.nextCode;
}
