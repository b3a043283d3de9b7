/*
 * One camera view that paints from a CameraViewState copy handed in by setState. On the normal
 * screen it draws the frame or template, alarm and editor masks, region outlines with labels, the
 * status band, the verdict, the brightness and cavity numbers; the record, recent-NG and replay
 * screens replace all of that. displayToWidget maps display coordinates to widget pixels,
 * including the zoom and offset the deck sets, and mouse presses go back through its inverse to
 * the editor. Result images per detection and kind are annotated, stored under gSaveLock, stamped
 * with release codes and passed to m_sink. Alarm blinking runs on a timer that stops itself once
 * the camera is OK.
 */
#include "cammerwidget.h"

#include "display.h"
#include "globals.h"
#include "inspect/roiset.h"
#include "inspect/vision_globals.h"
#include "regionpainter.h"
#include "resultimage.h"
#include "viewtexts.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QMutexLocker>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>
#include <utility>

namespace {
constexpr int kMsgLately = 1104, kMsgAverage = 1105, kMsgMoldNo = 1114;
constexpr int kMsgFilterSize = 1286, kMsgArea = 1287;
constexpr int kMargin = 6;

QFont viewFont(int px) {
    return pixelFont(kTextFont, px);
}

// Top-left corner of a region's outline in display pixels.
QPointF regionTopLeft(const RegionView& r) {
    // A circle uses the bounding square of its outer radius, a polygon its bounding box, and any
    // other shape its rect.
    switch (r.shape) {
        case ShapeCircle:
            return r.centre - QPointF(r.outerRadius, r.outerRadius);
        case ShapePolygon:
            return r.polygon.boundingRect().topLeft();
        default:
            return r.rect.topLeft();
    }
}
}  // namespace

// Pixel sizes of the view's texts, from the view's width: a full-screen view gets the large
// sizes, a tile of eight still gets readable ones.
struct CammerWidget::Fonts {
    int status, verdict, second, label, legend;
    bool large;

    // Example: width 1280 gives status lround(11+17.92)=29, verdict lround(16+38.4)=54, label
    // lround(10+6.4)=16; width 320 gives status 15 and verdict 26. The caps take over only on very
    // wide views, such as status 34 from about 1643 px.
    explicit Fonts(int width) {
        // a base size plus a share of the width: tiles of eight stay readable, a full
        // screen gets the large sizes
        auto sized = [width](double base, double perPixel, int hi) {
            return std::min(static_cast<int>(std::lround(base + width * perPixel)), hi);
        };
        status = sized(11, 0.014, 34);
        second = sized(10, 0.013, 30);
        verdict = sized(16, 0.03, 64);
        label = sized(10, 0.005, 22);
        legend = sized(12, 0.006, 24);
        large = width > 1024;
    }
};

CammerWidget::CammerWidget(int camera, QWidget* parent) : QWidget(parent) {
    m_state.camera = camera;
    // paintEvent fills the whole rect black first, so Qt can skip erasing the background.
    setAttribute(Qt::WA_OpaquePaintEvent, true);
    m_blinkTimer.setInterval(kBlinkMs);
    // The timer is only configured here; startAlarmBlink starts it.
    connect(&m_blinkTimer, &QTimer::timeout, this, &CammerWidget::TimerShowAlarm);
}

void CammerWidget::setState(const CameraViewState& s) {
    m_state = s;
    update();
}

// The explicit display space wins, then the global show size, then the widget's own size, which
// gives a scale of 1.
QSizeF CammerWidget::displaySpace() const {
    if (!m_displaySpace.isEmpty())
        return QSizeF(m_displaySpace);
    if (gShowW > 0 && gShowH > 0)
        return QSizeF(gShowW, gShowH);
    return QSizeF(size());
}

void CammerWidget::setViewTransform(double zoom, QPointF offset) {
    m_zoom = zoom;
    m_offset = offset;
    update();
}

// Points are scaled display-to-widget first, then zoomed, then offset. Example: display 1280×800,
// widget 640×400, zoom 2, offset (-100,0): point (320,200) becomes (160,100), then (320,200), then
// (220,200).
QTransform CammerWidget::displayToWidget() const {
    const QSizeF d = displaySpace();
    QTransform t;
    t.translate(m_offset.x(), m_offset.y());
    t.scale(m_zoom, m_zoom);
    if (d.width() > 0 && d.height() > 0)
        t.scale(width() / d.width(), height() / d.height());
    return t;
}

void CammerWidget::startAlarmBlink() {
    if (!m_blinkTimer.isActive())
        m_blinkTimer.start();
}

void CammerWidget::TimerShowAlarm() {
    // Once the camera is OK, the next tick resets the phase and stops the timer, so a later alarm
    // needs startAlarmBlink again.
    if (m_state.cameraOk) {
        m_blinkPhase = 0;
        m_blinkTimer.stop();
    } else {
        // The phase toggles between 0 and 1; alarm pixels are painted only on phase 1.
        m_blinkPhase = 1 - m_blinkPhase;
    }
    update();
}

void CammerWidget::showHint(const QString& text) {
    m_hint = text;
    update();
    // Lets the deck start its shared timer, which later calls clearHint.
    emit hintShown();
}

void CammerWidget::clearHint() {
    m_hint.clear();
    update();
}

QImage CammerWidget::resultImage(int detect, int kind) const {
    if (detect < 0 || detect >= 8 || kind < 0 || kind > 1)
        return {};
    QMutexLocker lock(&gSaveLock);
    // Returns the image stored by SaveFailImage, where kind 1 is an OK save and 0 a failed one;
    // out-of-range arguments give a null image.
    return m_results[detect][kind];
}

void CammerWidget::SaveFailImage(int detect, int ok) {
    if (detect < 0 || detect >= 8)
        return;
    const int kind = ok ? 1 : 0;
    // The aligned image is preferred and the live frame used when it is empty. toImage converts
    // display to image pixels: a 2560-wide image over 1280 display pixels gives 2.0, and a zero
    // display size falls back to 1.
    const cv::Mat& source = m_state.alignedImage.empty() ? m_state.frame : m_state.alignedImage;
    const QSizeF d = displaySpace();
    const QSizeF toImage(d.width() > 0 ? source.cols / d.width() : 1.0,
                         d.height() > 0 ? source.rows / d.height() : 1.0);
    const ResultImage r =
        annotateResultImage(source, m_state.regions, ok != 0, m_state.safetyDoorTrigger,
                            m_state.labels, toImage, largeLayout());
    {
        QMutexLocker lock(&gSaveLock);
        // A non-zero first failed region already stored for this detection is kept; later saves
        // never overwrite it.
        if (r.firstFailedRegion != 0 && m_state.firstFailedRegion[detect] == 0)
            m_state.firstFailedRegion[detect] = r.firstFailedRegion;
        m_results[detect][kind] = r.image;
    }
    // The sink is called outside the lock, with camera, detection, kind and the image just stored.
    if (m_sink)
        m_sink(camera(), detect, kind, r.image);
}

// The image is copied under the lock and stamped outside it, then written back under the lock. The
// code returned by stampReleaseText is stored for the detection and returned. When the previous
// code has no stamp text or there is no image, nothing is written back or sent, but the code still
// advances.
int CammerWidget::UpdateFailImage(int detect, int kind) {
    if (detect < 0 || detect >= 8 || kind < 0 || kind > 1)
        return 0;
    QImage image;
    {
        QMutexLocker lock(&gSaveLock);
        image = m_results[detect][kind];
    }
    const int code = m_state.releaseCode[detect];
    const int next = stampReleaseText(image, code, largeLayout());
    m_state.releaseCode[detect] = next;
    if (releaseStamp(code).text.isEmpty() || image.isNull())
        return next;
    {
        QMutexLocker lock(&gSaveLock);
        m_results[detect][kind] = image;
    }
    if (m_sink)
        m_sink(camera(), detect, kind, image);
    return next;
}

bool CammerWidget::regionsShown() const {
    const CameraViewState& s = m_state;
    // Regions show while a verdict is on show, while editing the template, during an alarm stop
    // with the live source, or when idle with realtimeRoi set.
    return s.alarmState == kAlarmVerdictShown || s.editorSource == kSourceTemplate ||
           (s.alarmState == kAlarmStopped && s.editorSource == kSourceLive) ||
           (s.alarmState == kAlarmNone && s.realtimeRoi);
}

void CammerWidget::paintImage(QPainter& p, const cv::Mat& image) {
    if (image.empty())
        return;
    const QTransform toWidget = displayToWidget();
    const QRect target = toWidget.mapRect(QRectF(QPointF(0, 0), displaySpace())).toRect();
    // Fast path only when not zoomed in, with an unrotated transform and an image larger than the
    // target on both axes, e.g. a 2560×1600 frame into a 640×400 target. m_reduced is reused as
    // the buffer across paints.
    if (m_zoom <= 1.0 && toWidget.isAffine() && !toWidget.isRotating() && target.width() > 0 &&
        target.height() > 0 && target.width() < image.cols && target.height() < image.rows) {
        // a reduced view: area-average the frame to the view's size once (much
        // cheaper than the painter's smooth scaling) and draw it unscaled
        cv::resize(image, m_reduced, cv::Size(target.width(), target.height()), 0, 0,
                   cv::INTER_AREA);
        p.drawImage(target.topLeft(), wrapFrame(m_reduced, m_grayTable));
        return;
    }
    const QImage img = wrapFrame(image, m_grayTable);
    if (img.isNull())
        return;
    p.save();
    p.setTransform(toWidget);
    // Smooth filtering only when not zoomed in, so magnified pixels stay crisp.
    p.setRenderHint(QPainter::SmoothPixmapTransform, m_zoom <= 1.0);
    p.drawImage(QRectF(QPointF(0, 0), displaySpace()), img);
    p.restore();
}

void CammerWidget::paintFrameAndOverlays(QPainter& p, const Fonts&) {
    const CameraViewState& s = m_state;
    // The template is shown only while editing it; every other source uses the live frame.
    const cv::Mat& image = s.editorSource == kSourceTemplate ? s.templateImage : s.frame;
    paintImage(p, image);
    if (image.empty())
        return;
    const QSizeF d = displaySpace();
    // kx and ky convert image pixels to display pixels for every overlay below.
    const double kx = d.width() / image.cols, ky = d.height() / image.rows;
    const cv::Rect whole(0, 0, image.cols, image.rows);
    auto overlay = [&](const cv::Mat& mask, const QRect& r, QRgb colour) {
        if (mask.empty())
            return;
        // The mask is image-sized and indexed in image pixels, so only the part inside the region
        // rect, the image and the mask is tinted.
        const cv::Rect inside = cv::Rect(r.x(), r.y(), r.width(), r.height()) & whole &
                                cv::Rect(0, 0, mask.cols, mask.rows);
        if (inside.empty())
            return;
        const cv::Mat crop = mask(inside);
        p.drawImage(QRectF(inside.x * kx, inside.y * ky, inside.width * kx, inside.height * ky),
                    wrapMask(crop, colour));
    };
    p.save();
    p.setTransform(displayToWidget());
    // alarm pixels of the failed regions, blinking
    if (s.alarmState == kAlarmStopped && s.editorSource == kSourceLive && m_blinkPhase == 1) {
        for (const RegionView& r : s.regions) {
            if (r.ok || r.alarmPixels.empty())
                continue;
            // alarmPixels has its own size and sits at imageRect's top-left. After clipping to the
            // image, the crop is taken in mask coordinates: with imageRect at x -10 and a mask 100
            // wide, inside starts at x 0 with width 90 and the crop at local x 10.
            const cv::Rect inside =
                cv::Rect(r.imageRect.x(), r.imageRect.y(), r.alarmPixels.cols, r.alarmPixels.rows) &
                whole;
            if (inside.empty())
                continue;
            const cv::Mat crop =
                r.alarmPixels(cv::Rect(inside.x - r.imageRect.x(), inside.y - r.imageRect.y(),
                                       inside.width, inside.height));
            p.drawImage(QRectF(inside.x * kx, inside.y * ky, inside.width * kx, inside.height * ky),
                        wrapMask(crop, qRgb(255, 0, 0)));
        }
    }
    // ignore points and the preview on the template
    if (s.editorSource == kSourceTemplate) {
        // The ignore mask is drawn per region, so only ignored points inside some region show.
        for (const RegionView& r : s.regions)
            overlay(s.ignorePoints, r.imageRect, qRgb(0, 255, 255));
        if (s.preview && s.selectedRegion >= 0 && s.selectedRegion < s.regions.size())
            overlay(s.previewPixels, s.regions[s.selectedRegion].imageRect, qRgb(0, 255, 255));
    }
    p.restore();
}

void CammerWidget::paintLegend(QPainter& p, const Fonts& f) {
    p.setFont(viewFont(f.legend));
    const QFontMetrics fm(p.font());
    const int swatch = fm.height() - 4;
    // Two rows stacked up from the bottom margin, lifted one more row when the template time is
    // drawn at the very bottom.
    int y = height() - kMargin - 2 * (fm.height() + 4);
    if (!m_state.templateTime.isEmpty())
        y -= fm.height() + 4;
    const std::array<std::pair<int, QColor>, 2> rows = {
        {{kMsgFilterSize, QColor(Qt::blue)}, {kMsgArea, areaSquareColour()}}};
    for (const auto& [msg, colour] : rows) {
        const QString text = QStringLiteral("%1 :").arg(tx(msg));
        drawBoxedText(p, QPointF(kMargin, y), text, colour);
        // The swatch follows the text after a 12 px gap, with a side of the font height minus 4.
        p.fillRect(QRect(kMargin + fm.horizontalAdvance(text) + 12, y + 3, swatch, swatch), colour);
        y += fm.height() + 4;
    }
}

void CammerWidget::paintRegions(QPainter& p, const Fonts& f) {
    const CameraViewState& s = m_state;
    const bool templ = s.editorSource == kSourceTemplate;
    const QTransform t = displayToWidget();
    const int count = static_cast<int>(s.regions.size());
    const QSizeF d = displaySpace();
    const cv::Mat& image = templ ? s.templateImage : s.frame;
    // Without an image the scale falls back to 1.
    const double kx = image.empty() ? 1.0 : d.width() / image.cols;
    const double ky = image.empty() ? 1.0 : d.height() / image.rows;
    p.setFont(viewFont(f.label));
    // labels stay below the status rows and clear of the verdict and the brightness
    const TextRows rows = textRows(f);
    const int top = rows.bandBottom;
    QVector<QRectF> placed;
    // The verdict and brightness boxes are seeded as obstacles so labels avoid them.
    if (rows.verdictShown)
        placed << QRectF(rows.verdictBox) << QRectF(rows.averBox);
    for (int k = 0; k < count; ++k) {
        const RegionView& r = s.regions[k];
        // Position regions are drawn only while editing the template.
        if (r.function == FuncPosition && !templ)
            continue;
        const bool selected = k == s.selectedRegion;
        // While a region is selected in the editor, the others are hidden unless moveMode is 2.
        if (templ && s.selectedRegion >= 0 && !selected && s.moveMode != 2)
            continue;
        const QColor colour = regionColour(s.alarmState, s.cameraOk, r.ok);
        p.save();
        p.setTransform(t);
        // scale squares: the smallest defect and the alarm area, next to each other
        if (templ && r.function == FuncDefect && (s.selectedRegion < 0 || selected)) {
            const double side1 = s.labels.displayDetail ? r.minWH : s.labels.minimumSize;
            const double side2 =
                std::sqrt(std::max(0, s.labels.displayDetail ? r.area : s.labels.minimumArea));
            const QRectF ir(r.imageRect);
            const QPointF c = ir.center();
            const QPointF left(c.x() - ir.width() / 4, c.y()), right(c.x() + ir.width() / 4, c.y());
            auto square = [&](QPointF centre, double side, const QColor& col) {
                p.fillRect(QRectF((centre.x() - side / 2) * kx, (centre.y() - side / 2) * ky,
                                  side * kx, side * ky),
                           col);
            };
            square(left, side1, QColor(Qt::blue));
            square(right, side2, areaSquareColour());
        }
        // alarm rectangles of a failed region during the alarm
        if (s.alarmState == kAlarmStopped && s.editorSource == kSourceLive && !r.ok) {
            QPen pen(Qt::red);
            pen.setCosmetic(true);
            pen.setWidthF(1.5);
            p.setPen(pen);
            p.setBrush(Qt::NoBrush);
            for (const QRect& a : r.alarmRects)
                p.drawRect(QRectF(a.x() * kx, a.y() * ky, a.width() * kx, a.height() * ky));
        }
        drawRegionOutline(p, r, colour, 2);
        if (templ && selected && !s.handlePoints.isEmpty()) {
            // the handles a finger grabs; the nudge buttons' one filled
            p.resetTransform();
            for (int h = 0; h < s.handlePoints.size(); ++h) {
                const QPointF v = t.map(s.handlePoints[h]);
                p.setPen(QPen(Qt::cyan, 2));
                p.setBrush(h == s.currentHandle ? QBrush(Qt::cyan) : QBrush(Qt::NoBrush));
                p.drawRect(QRectF(v.x() - 5, v.y() - 5, 10, 10));
            }
            p.setBrush(Qt::NoBrush);
            p.setTransform(t);
        }
        if (templ && selected && r.shape == ShapePolygon && s.selectedVertex >= 0 &&
            s.selectedVertex < r.polygon.size()) {
            QPen pen(Qt::cyan, 2);
            pen.setCosmetic(true);
            p.setPen(pen);
            const QPointF v = t.map(r.polygon[s.selectedVertex]);
            p.resetTransform();
            p.drawEllipse(v, 4.5, 4.5);
            p.setTransform(t);
        }
        if (r.function == FuncDistance && !r.measuredPoints.isEmpty()) {
            QPen pen(Qt::cyan, 4);
            pen.setCosmetic(true);
            p.setPen(pen);
            for (const QPointF& m : r.measuredPoints)
                p.drawEllipse(m, 2.0 / m_zoom, 2.0 / m_zoom);
            if (r.measuredPoints.size() == 2)
                p.drawLine(r.measuredPoints[0], r.measuredPoints[1]);
        }
        p.restore();

        // While editing with a selection, no labels go on the image.
        if (templ && s.selectedRegion >= 0)
            continue;  // the label goes to the templates line
        const QString label = regionLabel(k, count, r, s.labels);
        const QFontMetricsF fm(p.font());
        const QSizeF box(fm.horizontalAdvance(label) + 6, fm.height() + 2);
        // The label sits just above the outline, is clamped into the widget width and kept below
        // the status band.
        QPointF at = t.map(regionTopLeft(r));
        at.ry() -= box.height();  // above the outline
        at.setX(std::clamp(at.x(), 0.0, std::max(0.0, width() - box.width())));
        at.setY(std::max<double>(at.y(), top));
        // step down past labels already placed
        for (int tries = 0; tries < 8; ++tries) {
            const QRectF mine(at, box);
            const auto hit = std::find_if(placed.begin(), placed.end(),
                                          [&](const QRectF& o) { return o.intersects(mine); });
            if (hit == placed.end())
                break;
            at.setY(hit->bottom() + 1);
        }
        placed << QRectF(at, box);
        drawBoxedText(p, at, label, colour);
    }
}

CammerWidget::TextRows CammerWidget::textRows(const Fonts& f) const {
    const CameraViewState& s = m_state;
    TextRows t;
    t.status = statusLine(s);
    t.second = s.editorSource == kSourceTemplate ? templatesLine(s) : counterLine(s);
    t.countdown = countdownText(s);
    const QFontMetrics sfm(viewFont(f.status)), nfm(viewFont(f.second));
    t.row1 = kMargin + sfm.ascent();
    // The second line normally shares the status row, after a countdown slot as wide as "88.88".
    // If it would pass the right margin, it wraps to its own row at the left. bandBottom sits 4 px
    // below the lower of the two rows.
    const int statusEnd = kMargin + sfm.horizontalAdvance(t.status.text);
    t.countdownX = statusEnd + sfm.averageCharWidth() * 2;
    const int reserve = sfm.horizontalAdvance(QStringLiteral("88.88"));
    t.secondX = t.countdownX + reserve + sfm.averageCharWidth() * 2;
    t.secondBase = t.row1;
    if (t.secondX + nfm.horizontalAdvance(t.second) > width() - kMargin) {
        t.secondX = kMargin;
        t.secondBase = t.row1 + sfm.descent() + 4 + nfm.ascent();
    }
    t.bandBottom = std::max(t.row1 + sfm.descent(), t.secondBase + nfm.descent()) + 4;

    const QFontMetrics vfm(viewFont(f.verdict));
    // The verdict appears only when regions are shown and either the verdict state is on or the
    // source is live.
    t.verdictShown =
        regionsShown() && (s.alarmState == kAlarmVerdictShown || s.editorSource == kSourceLive);
    t.verdictBase = t.bandBottom + vfm.ascent() + 2;
    // The box is sized to "NG" and serves as an obstacle for labels.
    t.verdictBox =
        QRect(kMargin, t.bandBottom + 2, vfm.horizontalAdvance(QStringLiteral("NG")), vfm.height());
    t.aver = tx(kMsgAverage).arg(s.brightness);
    const int averW = nfm.horizontalAdvance(t.aver);
    const int secondEnd = t.secondX + nfm.horizontalAdvance(t.second);
    // Brightness goes on the second row, right-aligned, when it fits two character widths after
    // the second text; otherwise it moves down to the verdict row.
    const bool inBand = secondEnd + 2 * nfm.averageCharWidth() + averW <= width() - kMargin;
    const int averBase = inBand ? t.secondBase : t.verdictBase;
    t.averBox = QRect(width() - kMargin - averW, averBase - nfm.ascent(), averW, nfm.height());
    return t;
}

void CammerWidget::paintTexts(QPainter& p, const Fonts& f) {
    const CameraViewState& s = m_state;
    const bool templ = s.editorSource == kSourceTemplate;
    const TextRows t = textRows(f);
    const ColouredText& status = t.status;
    const QString& second = t.second;
    const QString& countdown = t.countdown;
    const QFont statusFont = viewFont(f.status), secondFont = viewFont(f.second);
    const QFontMetrics nfm(secondFont);
    const int row1 = t.row1, countdownX = t.countdownX, secondX = t.secondX;
    const int secondBase = t.secondBase, bandBottom = t.bandBottom;
    // The band is translucent so the image stays visible under the texts.
    p.fillRect(QRect(0, 0, width(), bandBottom), QColor(0, 0, 0, 165));

    p.setFont(statusFont);
    p.setPen(status.colour);
    p.drawText(QPoint(kMargin, row1), status.text);
    if (!countdown.isEmpty()) {
        p.setPen(QColor(Qt::yellow));
        p.drawText(QPoint(countdownX, row1), countdown);
    }
    p.setFont(secondFont);
    p.setPen(QColor(Qt::green));
    p.drawText(QPoint(secondX, secondBase), second);

    // verdict and brightness
    const int verdictBase = t.verdictBase;
    // With no verdict this stays at the margin, so the cavity numbers start near the left edge.
    int verdictEnd = kMargin;
    if (t.verdictShown) {
        p.setFont(viewFont(f.verdict));
        const QString v = s.cameraOk ? QStringLiteral("OK") : QStringLiteral("NG");
        drawHaloText(p, QPointF(kMargin, verdictBase), v,
                     s.cameraOk ? QColor(Qt::green) : QColor(Qt::red));
        verdictEnd = kMargin + QFontMetrics(p.font()).horizontalAdvance(v);
        p.setFont(secondFont);
        drawHaloText(p, QPointF(t.averBox.left(), t.averBox.top() + nfm.ascent()), t.aver,
                     QColor(Qt::green));
    }

    // cavity numbers, on a large single view outside the editor
    if (s.editorSource == kSourceClosed && s.showMoldNo && f.large) {
        const QStringList names = cavityLabels(s);
        p.setFont(secondFont);
        int x = verdictEnd + 3 * nfm.averageCharWidth();
        drawHaloText(p, QPointF(x, verdictBase), tx(kMsgMoldNo), QColor(Qt::green));
        const int first = x + nfm.horizontalAdvance(tx(kMsgMoldNo)) + nfm.averageCharWidth() * 2;
        // Every column is as wide as the widest name plus two characters, so columns align. A name
        // that would pass the right margin starts a new row back at the first column.
        int step = 0;
        for (const QString& n : names)
            step = std::max(step, nfm.horizontalAdvance(n) + 2 * nfm.averageCharWidth());
        x = first;
        int y = verdictBase;
        for (const QString& n : names) {
            if (x + step > width() - kMargin) {
                x = first;
                y += nfm.height() + 4;
            }
            drawHaloText(p, QPointF(x, y), n, QColor(Qt::green));
            x += step;
        }
    }

    if (templ) {
        paintLegend(p, f);
        // The template time takes the bottom row, and the legend was already raised above it.
        if (!s.templateTime.isEmpty()) {
            p.setFont(viewFont(f.legend));
            drawBoxedText(p, QPointF(kMargin, height() - kMargin - QFontMetrics(p.font()).height()),
                          s.templateTime, QColor(Qt::green));
        }
    }
}

void CammerWidget::paintRecords(QPainter& p, const Fonts& f) {
    const CameraViewState& s = m_state;
    // The record image is painted only when records exist; the header band is always drawn.
    if (s.recordCount > 0)
        paintImage(p, s.recordImage);
    p.setFont(viewFont(f.status));
    const QFontMetrics fm(p.font());
    p.fillRect(QRect(0, 0, width(), kMargin + fm.height() + 4), QColor(0, 0, 0, 165));
    p.setPen(QColor(Qt::green));
    p.drawText(QPoint(kMargin, kMargin + fm.ascent()), recordLine(s));
}

void CammerWidget::paintReplay(QPainter& p, const Fonts& f) {
    const CameraViewState& s = m_state;
    paintImage(p, s.replayImage);
    p.setFont(viewFont(f.status));
    const QFontMetrics fm(p.font());
    const QRect band(0, 0, width(), kMargin + fm.height() + 4);
    p.fillRect(band, QColor(0, 0, 0, 165));
    p.setPen(QColor(Qt::yellow));
    // centred: the replay box stands at either edge
    p.drawText(band.adjusted(kMargin, 0, -kMargin, 0), Qt::AlignHCenter | Qt::AlignVCenter,
               fm.elidedText(s.replayLine, Qt::ElideRight, width() - 2 * kMargin));
}

void CammerWidget::paintRecentNg(QPainter& p, const Fonts& f) {
    const CameraViewState& s = m_state;
    paintImage(p, s.recordImage);
    const ColouredText status = statusLine(s);
    p.setFont(viewFont(f.status));
    const QFontMetrics fm(p.font());
    // Filled with the detection label, the 1-based index and the stored count capped at 3.
    const QString lately = tx(kMsgLately)
                               .arg(detectionLabel(s.mode, s.detection))
                               .arg(s.recentIndex + 1)
                               .arg(std::min(s.recentStored, 3));
    const int latelyX = kMargin + fm.horizontalAdvance(status.text) + 4 * fm.averageCharWidth();
    // The second text shares the status row when it fits, otherwise it takes a second row, and the
    // band grows to match.
    const bool oneRow = latelyX + fm.horizontalAdvance(lately) < width() - kMargin;
    const int rows = oneRow ? 1 : 2;
    p.fillRect(QRect(0, 0, width(), kMargin + rows * (fm.height() + 2) + 2), QColor(0, 0, 0, 165));
    p.setPen(status.colour);
    p.drawText(QPoint(kMargin, kMargin + fm.ascent()), status.text);
    p.setPen(QColor(Qt::red));
    p.drawText(oneRow ? QPoint(latelyX, kMargin + fm.ascent())
                      : QPoint(kMargin, kMargin + fm.height() + 2 + fm.ascent()),
               lately);
}

void CammerWidget::paintDrawingAids(QPainter& p) {
    const CameraViewState& s = m_state;
    const QTransform t = displayToWidget();
    QPen pen(Qt::cyan, 2);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // Points are mapped into widget pixels and drawn with the painter untransformed, so the 2 px
    // pen and the 6 px start circle keep their size at any zoom.
    if (s.drawingPoints.size() > 1)
        p.drawPolyline(t.map(s.drawingPoints));
    if (!s.drawingPoints.isEmpty())
        p.drawEllipse(t.map(s.drawingPoints.first()), 6, 6);
    if (!s.drawingRect.isNull()) {
        const QRectF r = t.mapRect(s.drawingRect);
        // For a circle, the ellipse inscribed in the dragged rectangle is drawn.
        if (s.drawingCircle)
            p.drawEllipse(r);
        else
            p.drawRect(r);
    }
}

void CammerWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    // Fonts are recomputed from the width on every paint, so resizing a tile rescales its texts.
    const Fonts f(width());
    const CameraViewState& s = m_state;
    // The screens exclude each other in this priority: replay, then records, then recent NG, then
    // the normal view. A view not in use stays black apart from the hint and the frame.
    if (!s.replayImage.empty()) {
        paintReplay(p, f);
    } else if (s.editorSource == kSourceOkRecords || s.editorSource == kSourceNgRecords) {
        paintRecords(p, f);
    } else if (s.editorSource == kSourceRecentNg) {
        paintRecentNg(p, f);
    } else if (s.inUse) {
        paintFrameAndOverlays(p, f);
        if (regionsShown())
            paintRegions(p, f);
        paintTexts(p, f);
        if (s.editorSource == kSourceTemplate)
            paintDrawingAids(p);
    }
    // The hint is drawn over whichever screen was painted.
    if (!m_hint.isEmpty()) {
        p.setFont(viewFont(f.status));
        const QFontMetrics fm(p.font());
        const QRect box = fm.boundingRect(rect().adjusted(20, 0, -20, 0),
                                          Qt::AlignCenter | Qt::TextWordWrap, m_hint)
                              .adjusted(-12, -8, 12, 8);
        p.fillRect(box, QColor(0, 0, 0, 190));
        p.setPen(QColor(Qt::yellow));
        p.drawText(box, Qt::AlignCenter | Qt::TextWordWrap, m_hint);
    }
    // a thin frame separates the tiles; a failed camera is framed red while its verdict or
    // alarm is on show, so it stands out among eight
    if (!s.cameraOk && (s.alarmState == kAlarmVerdictShown || s.alarmState == kAlarmStopped)) {
        p.setPen(QPen(Qt::red, 4));
        p.drawRect(rect().adjusted(2, 2, -2, -2));
    } else {
        p.setPen(QColor(0x50, 0x50, 0x50));
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}

void CammerWidget::mousePressEvent(QMouseEvent* e) {
    if (m_state.editorSource == kSourceTemplate) {
        // m_editorTouch records whether this gesture began in the editor with an invertible
        // mapping; moves and the release are forwarded only for such gestures. Other sources emit
        // widget-local points, which the deck maps to the parent.
        bool invertible = false;
        const QTransform inv = displayToWidget().inverted(&invertible);
        m_editorTouch = invertible;
        if (invertible)
            emit editorPressed(camera(), inv.map(e->position()));
    } else {
        emit pressed(camera(), e->position().toPoint());
    }
    QWidget::mousePressEvent(e);
}

void CammerWidget::mouseMoveEvent(QMouseEvent* e) {
    bool invertible = false;
    const QTransform inv = displayToWidget().inverted(&invertible);
    // Moves are forwarded only during an editor touch, while the transform is invertible and the
    // template is still the source.
    if (m_editorTouch && invertible && m_state.editorSource == kSourceTemplate)
        emit editorMoved(camera(), inv.map(e->position()));
    QWidget::mouseMoveEvent(e);
}

void CammerWidget::mouseReleaseEvent(QMouseEvent* e) {
    // exchange clears the flag, so the release is emitted once per editor touch, even if the
    // source changed in between.
    if (std::exchange(m_editorTouch, false))
        emit editorReleased(camera());
    QWidget::mouseReleaseEvent(e);
}
