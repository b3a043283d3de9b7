/*
 * Turns a camera view's state into the translated texts and colours drawn on it, all fetched
 * through tx. The helpers build on each other: detectionLabel names a detection, and the region
 * helpers make value and limit parts that regionLabel joins. statusLine, templatesLine and
 * recordLine place those labels into whole lines. releaseStamp maps a stored release code to the
 * text stamped on a result image and the code that follows.
 */
#include "viewtexts.h"

#include "cameraviewstate.h"
#include "globals.h"
#include "inspect/roiset.h"
#include "systemparams.h"

namespace {
constexpr int kMsgDontDetect = 47, kMsgAddAsTemp = 48, kMsgReDetected = 61;
constexpr int kMsgFirstDetection = 477;  // "1st" .. "8th"
constexpr int kMsgRecordLine = 1100, kMsgOkRecords = 1101, kMsgNgRecords = 1102;
constexpr int kMsgCamLine = 1103;
constexpr int kMsgUnprotected = 1913;  // "Unprotected: no usable region in %1"
constexpr int kMsgResampling = 1106, kMsgStopping = 1107, kMsgDetecting = 1108;
constexpr int kMsgDetected = 1109, kMsgWaiting = 1110, kMsgTemperatureAlarm = 1111;
constexpr int kMsgSkipLine = 1112, kMsgCounters = 1113, kMsgCavityName = 1115;
constexpr int kMsgTemplates = 1116, kMsgClearMethod = 1117, kMsgSwitchToMold = 1118;
constexpr int kMsgOkReDetect = 1119, kMsgProd = 1120, kMsgMold = 1121, kMsgLeftProd = 1122;

// Up to ten significant digits, with trailing zeros dropped.
QString number(double v) {
    return QString::number(v, 'g', 10);
}
}  // namespace

QString detectionLabel(int mode, int detection) {
    if (detection < 0 || detection > 7)
        return {};
    if (mode == kModeMultiDetect)
        return tx(kMsgFirstDetection + detection);
    // In the two-mould modes only detections 0..3 have a label; every other mode falls through to
    // Prod for even and Mold for odd detections.
    if (mode == kModeTwoColor || mode == kModeTurntable)
        return detection < 4 ? tx(kMsgLeftProd + detection) : QString();
    return tx(detection % 2 == 0 ? kMsgProd : kMsgMold);
}

QString regionLimitText(const RegionView& r, const LabelSettings& s) {
    switch (r.function) {
        case FuncDefect:
            // Defect shows the region's own area only with detail display on, otherwise the shared
            // minimum area.
            return QString::number(s.displayDetail ? r.area : s.minimumArea);
        case FuncSimilarity:
            return QString::number(r.sensitivity);
        case FuncSpot:
            return QStringLiteral("%1--%2").arg(r.sensitivity).arg(r.area);
        case FuncWhiteNumber:
            // The White-Number region keeps its two limits in the low and high 16 bits of area.
            return QStringLiteral("%1--%2").arg(low16(r.area)).arg(high16(r.area));
        default:
            return QString::number(r.area);
    }
}

QString regionValueText(const RegionView& r) {
    if (r.function == FuncDistance)
        return QStringLiteral("%1, %2").arg(r.pointCount).arg(number(r.value));
    return number(r.value);
}

QString regionLabel(int k, int regionCount, const RegionView& r, const LabelSettings& s) {
    // Above ten regions the limit part is dropped to keep the label short.
    if (regionCount > 10)
        return QStringLiteral("%1: %2").arg(k + 1).arg(regionValueText(r));
    return QStringLiteral("%1: %2 / %3 ").arg(k + 1).arg(regionValueText(r), regionLimitText(r, s));
}

ColouredText statusLine(const CameraViewState& s) {
    // An active skip replaces the whole status line and is drawn in red.
    if (s.skipActive)
        return {tx(kMsgSkipLine).arg(s.camera + 1).arg(s.skipCounter), QColor(Qt::red)};
    QString word;
    QColor colour(Qt::green);
    // Resampling is cyan and stopped is red; otherwise the colour stays green and the word follows
    // the display state.
    if (s.runState == kRunResampling) {
        word = tx(kMsgResampling);
        colour = QColor(Qt::cyan);
    } else if (s.runState == kRunStopped) {
        word = tx(kMsgStopping);
        if (s.temperatureAlarm)
            word += tx(kMsgTemperatureAlarm) + QStringLiteral("   ");
        colour = QColor(Qt::red);
    } else if (s.displayState == kDisplayCounting) {
        word = tx(kMsgDetecting);
    } else if (s.displayState == kDisplayJudged) {
        word = tx(kMsgDetected);
    } else {
        word = tx(kMsgWaiting);
    }
    QString line = tx(kMsgCamLine).arg(s.camera + 1).arg(detectionLabel(s.mode, s.detection), word);
    // unprotected is a bit mask over detections 0..7: 0b101 lists the labels of detections 0 and
    // 2, joined by a slash.
    if (s.unprotected) {
        QStringList labels;
        for (int d = 0; d < 8; ++d)
            if (s.unprotected & (1 << d))
                labels << detectionLabel(s.mode, d);
        line += QStringLiteral("   ") + tx(kMsgUnprotected).arg(labels.join(u'/'));
        // Orange only overrides green or cyan, so a stopped camera stays red.
        if (colour != QColor(Qt::red))
            colour = QColor(255, 165, 0);  // orange: running, but not everything is watched
    }
    return {line, colour};
}

QString countdownText(const CameraViewState& s) {
    // Values up to 0.02 count as finished; 12.345 shows as 12.3 and 3.456 as 3.46.
    if (!s.delayRunning || s.remainingDelay <= 0.02)
        return {};
    return QString::number(s.remainingDelay, 'f', s.remainingDelay >= 10 ? 1 : 2);
}

QString counterLine(const CameraViewState& s) {
    return tx(kMsgCounters).arg(s.ngCount).arg(s.totalCount).arg(s.fps);
}

QString templatesLine(const CameraViewState& s) {
    QString selected;
    // An out-of-range selection leaves the region part empty.
    if (s.selectedRegion >= 0 && s.selectedRegion < s.regions.size())
        selected = regionLabel(s.selectedRegion, static_cast<int>(s.regions.size()),
                               s.regions[s.selectedRegion], s.labels);
    return tx(kMsgTemplates).arg(s.templateIndex + 1).arg(s.templateCount).arg(selected);
}

QStringList cavityLabels(const CameraViewState& s) {
    QStringList out;
    for (int i = 0; i < static_cast<int>(s.cavityFlags.size()); ++i) {
        // Only flag value 2 lists a cavity; a blank name falls back to the 1-based cavity number.
        if (s.cavityFlags[i] != 2)
            continue;
        QString name = s.cavityNames.value(i).trimmed();
        if (name.isEmpty())
            name = QString::number(i + 1);
        out << tx(kMsgCavityName).arg(name);
    }
    return out;
}

QString recordLine(const CameraViewState& s) {
    const QString kind = tx(s.editorSource == kSourceOkRecords ? kMsgOkRecords : kMsgNgRecords);
    // The record position is shown 1-based, or as 0 when there are no records.
    return tx(kMsgRecordLine)
        .arg(s.camera + 1)
        .arg(detectionLabel(s.mode, s.detection), kind)
        .arg(s.recordCount)
        .arg(s.recordCount > 0 ? s.recordIndex + 1 : 0)
        .arg(s.recordName);
}

ReleaseStamp releaseStamp(int code) {
    // Codes 4 to 7 stamp the clear method with the step taken and move on to 9, or to 8 for code
    // 7. Code 8 moves on to 10. Any other code stamps nothing and stays as it is.
    switch (code) {
        case 4:
            return {tx(kMsgClearMethod) + tx(kMsgDontDetect), 9};
        case 5:
            return {tx(kMsgClearMethod) + tx(kMsgAddAsTemp), 9};
        case 6:
            return {tx(kMsgClearMethod) + tx(kMsgSwitchToMold), 9};
        case 7:
            return {tx(kMsgClearMethod) + tx(kMsgReDetected), 8};
        case 8:
            return {tx(kMsgOkReDetect), 10};
        default:
            return {QString(), code};
    }
}
