/*
 * Builds operation-record lines that describe how the regions of one detection changed between two
 * states. Slots are compared by index. A slot found only in the new set is reported as added, a
 * slot found only in the old set as deleted, and a slot in both as changed when its function, its
 * parameters or its geometry differ. Each line starts with a header naming the camera and
 * detection, then fills a translated template with the shape word, the 1-based slot number and the
 * details.
 */
#include "regionchanges.h"

#include "globals.h"
#include "inspect/roiset.h"
#include "viewtexts.h"

#include <algorithm>

namespace {
constexpr int kMsgHeader = 1161;
constexpr int kMsgRectangle = 1162, kMsgCircle = 1163, kMsgPolygon = 1164;
constexpr int kMsgAdded = 1165, kMsgAddedSpot = 1166, kMsgAddedPosition = 1167,
              kMsgAddedDefect = 1168;
constexpr int kMsgDeleted = 1169, kMsgChanged = 1170;
constexpr int kMsgFunctionFrom = 1171, kMsgFunctionTo = 1172, kMsgFunctionIs = 1173;
constexpr int kMsgSpotChanges = 1174, kMsgMinGray = 1175, kMsgMaxGray = 1176, kMsgMinArea = 1177,
              kMsgMaxArea = 1178;
constexpr int kMsgPositionChanges = 1179, kMsgAccuracy = 1180, kMsgLeastMatch = 1181,
              kMsgSpeed = 1182;
constexpr int kMsgDefectChanges = 1183, kMsgSensitivity = 1184, kMsgArea = 1185, kMsgMinSize = 1186;
constexpr int kMsgMoved = 1187;
constexpr int kMsgDefect = 1204, kMsgSpot = 1205, kMsgIgnore = 1206, kMsgPosition = 1207;

// Any shape other than rectangle or circle is worded as a polygon.
QString shapeWord(int shape) {
    return tx(shape == ShapeRect ? kMsgRectangle : shape == ShapeCircle ? kMsgCircle : kMsgPolygon);
}

// Every function without its own word here, black and white area among them, is named as defect.
QString functionName(int function) {
    switch (function) {
        case FuncSpot:
            return tx(kMsgSpot);
        case FuncIgnoreArea:
            return tx(kMsgIgnore);
        case FuncPosition:
            return tx(kMsgPosition);
        default:
            return tx(kMsgDefect);
    }
}

// The arguments follow what each field means for the function: a spot region packs its two gray
// limits into the low and high byte of minWH, while the other functions pass the raw fields in
// their own template order.
QString addedDescription(const RoiEntry& e) {
    switch (e.function) {
        case FuncSpot:
            return tx(kMsgAddedSpot)
                .arg(low8(e.minWH))
                .arg(high8(e.minWH))
                .arg(e.sensitivity)
                .arg(e.area);
        case FuncIgnoreArea:
            return tx(kMsgIgnore);
        case FuncPosition:
            return tx(kMsgAddedPosition).arg(e.sensitivity).arg(e.area).arg(e.minWH);
        default:
            return tx(kMsgAddedDefect).arg(e.sensitivity).arg(e.minWH).arg(e.area);
    }
}

// One part of a parameter change: empty when the value stayed.
QString change(int message, int before, int after) {
    return before == after ? QString() : tx(message).arg(before).arg(after);
}

QString parameterChanges(const RoiEntry& o, const RoiEntry& n) {
    switch (n.function) {
        case FuncSpot:
            // Each part is empty when its value stayed, so only the values that moved appear. The
            // field names follow the new function, so after a function change the old raw values
            // are shown under the new names.
            return tx(kMsgSpotChanges)
                .arg(change(kMsgMinGray, low8(o.minWH), low8(n.minWH)),
                     change(kMsgMaxGray, high8(o.minWH), high8(n.minWH)),
                     change(kMsgMinArea, o.sensitivity, n.sensitivity),
                     change(kMsgMaxArea, o.area, n.area));
        case FuncPosition:
            return tx(kMsgPositionChanges)
                .arg(change(kMsgAccuracy, o.area, n.area), change(kMsgLeastMatch, o.minWH, n.minWH),
                     change(kMsgSpeed, o.sensitivity, n.sensitivity));
        case FuncIgnoreArea:
            return {};
        default:
            return tx(kMsgDefectChanges)
                .arg(change(kMsgSensitivity, o.sensitivity, n.sensitivity),
                     change(kMsgArea, o.area, n.area), change(kMsgMinSize, o.minWH, n.minWH));
    }
}

// A parameter the record names for the new function changed.
bool parametersChanged(const RoiEntry& o, const RoiEntry& n) {
    // Ignore areas have no parameters to report, so only a function or geometry change can produce
    // a line for them.
    return n.function != FuncIgnoreArea &&
           (o.minWH != n.minWH || o.sensitivity != n.sensitivity || o.area != n.area);
}

// The stored geometry of the new region's shape.
bool geometryChanged(const RoiEntry& o, const RoiEntry& n) {
    // A shape change always counts as moved. Otherwise only the fields that the new shape uses are
    // compared.
    if (o.shape != n.shape)
        return true;
    switch (n.shape) {
        case ShapeRect:
            return o.x1 != n.x1 || o.y1 != n.y1 || o.x2 != n.x2 || o.y2 != n.y2;
        case ShapeCircle:
            return o.cx != n.cx || o.cy != n.cy || o.outerRadius != n.outerRadius ||
                   o.innerRadius != n.innerRadius;
        default:
            return o.points != n.points;
    }
}
}  // namespace

QStringList regionChangeLines(int mode, int camera, int d, const DetectionRois& before,
                              const DetectionRois& after) {
    const QString header = tx(kMsgHeader).arg(camera + 1).arg(detectionLabel(mode, d));
    // Both counts are clamped to the slot array, so a stray count cannot index past it.
    const int oldCount = std::clamp(before.count, 0, kMaxRois);
    const int newCount = std::clamp(after.count, 0, kMaxRois);
    QStringList lines;
    // Example: 3 regions before and 2 after compares slots 1 and 2 and gives a deletion line for
    // slot 3. Deleting the first of three regions therefore shows up as changes on the slots that
    // shifted down, plus a deletion of slot 3.
    for (int k = 0; k < std::max(oldCount, newCount); ++k) {
        if (k >= oldCount) {
            const RoiEntry& n = after.rois[std::size_t(k)];
            lines << header +
                         tx(kMsgAdded).arg(shapeWord(n.shape)).arg(k + 1).arg(addedDescription(n));
            continue;
        }
        const RoiEntry& o = before.rois[std::size_t(k)];
        if (k >= newCount) {
            lines << header + tx(kMsgDeleted)
                                  .arg(shapeWord(o.shape))
                                  .arg(k + 1)
                                  .arg(functionName(o.function));
            continue;
        }
        const RoiEntry& n = after.rois[std::size_t(k)];
        const bool functionChanged = o.function != n.function;
        const bool params = parametersChanged(o, n);
        const bool moved = geometryChanged(o, n);
        // A slot whose function, parameters and geometry are all equal produces no line.
        if (!functionChanged && !params && !moved)
            continue;
        // A changed function is written as from/to. Otherwise the current function is simply
        // named.
        const QString function = functionChanged ? tx(kMsgFunctionFrom) + functionName(o.function) +
                                                       tx(kMsgFunctionTo) + functionName(n.function)
                                                 : tx(kMsgFunctionIs) + functionName(n.function);
        lines << header +
                     tx(kMsgChanged)
                         .arg(shapeWord(n.shape))
                         .arg(k + 1)
                         .arg(function, parameterChanges(o, n), moved ? tx(kMsgMoved) : QString());
    }
    return lines;
}
