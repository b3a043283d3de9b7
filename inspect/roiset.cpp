/*
 * Loads and stores one camera's regions of interest as name/value text rows in a per-camera SQL
 * table, and reads and writes the 8-bit ignore-point bitmaps. Loading reads each detection row for
 * its region count and cavity flags, then hands each region row to readRegion, which falls back to
 * defaults and records a problem kind rather than failing; each entry then rebuilds its mask.
 * Saving writes the same texts back through detectionRowText and roiRowText, inserting, updating
 * or deleting rows so that each detection keeps exactly count region rows. saveRoiSets wraps
 * several cameras in one transaction, and nextFunction cycles an entry's function for the editor.
 */
#include "inspect/roiset.h"

#include "atomicfile.h"

#include "databases.h"
#include "globals.h"
#include "inspect/region_shape.h"
#include "inspect/vision_globals.h"
#include "systemparams.h"

#include <QFile>
#include <QImage>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStringList>
#include <QtEndian>
#include <cstring>
#include <memory>
#include <optional>

namespace {

constexpr int kMsgCameraFileError = 1228;  // "Camera parameter file error!"
// "Camera %1: region table unreadable (%2)", "Camera %1, detection %2: %3",
// "Camera %1, detection %2, region %3: %4"; the kinds' texts follow in order
constexpr int kMsgRoiTableProblem = 1902;
constexpr int kMsgRoiDetectionProblem = 1903;
constexpr int kMsgRoiRegionProblem = 1904;
constexpr int kMsgRoiProblemFirst = 1905;

// Camera 2 gives table cammer2; the name is pasted into the SQL text rather than bound, since SQL
// cannot bind a table name as a parameter.
QString tableName(int camera) {
    return QStringLiteral("cammer%1").arg(camera);
}

using db::execBound;
using db::selectValue;

// Hands out stored integers one by one; once they run out, the target keeps its value.
class Reader {
public:
    // The integers from params::parseIntegers are held once and then handed out in order by
    // next().
    explicit Reader(const QString& text) : m_values(params::parseIntegers(text)) {}
    // When the values run out it returns false and leaves target untouched, so a short row keeps
    // whatever the caller had there; e.g. a four-number region row leaves shape and outputNo at
    // their prior values.
    bool next(int& target) {
        if (m_pos >= m_values.size())
            return false;
        target = m_values[m_pos++];
        return true;
    }
    // Used by the polygon check to find numbers left over after the last vertex.
    size_t remaining() const { return m_values.size() - m_pos; }

private:
    std::vector<int> m_values;
    size_t m_pos = 0;
};

// Clamps a stored coordinate to the view; notes when it had to.
int inView(int v, int axis, bool& clamped) {
    // Axis 1 is passed for x and axis 0 for y by every caller here. clamped is only ever ORed, so
    // one coordinate out of view marks the whole row.
    const int c = CheckInRange(v, axis);
    clamped = clamped || c != v;
    return c;
}

// Reads one region row as it always was read; what did not fit the stored
// layout is returned (nullopt: the row read cleanly).
std::optional<RoiProblem::Kind> readRegion(RoiEntry& e, int& outputNo, const QString& text) {
    Reader r(text);
    std::optional<RoiProblem::Kind> problem;
    // Only the first problem found is kept; a row that is both short and has an unknown function
    // reports RowIncomplete.
    const auto note = [&problem](RoiProblem::Kind k) {
        if (!problem)
            problem = k;
    };
    // The && chain stops at the first missing value, so the later fields keep the defaultRegion
    // values loadRois put there.
    if (!(r.next(e.minWH) && r.next(e.sensitivity) && r.next(e.area) && r.next(e.function) &&
          r.next(e.shape) && r.next(outputNo)))
        note(RoiProblem::RowIncomplete);
    // An output number outside 0..3 becomes 0 without any problem being reported.
    if (outputNo > 3 || outputNo < 0)
        outputNo = 0;
    // An unknown function is reported but kept as stored.
    if (e.function < FuncDefect || e.function > FuncDistance)
        note(RoiProblem::UnknownFunction);
    // The value after outputNo is the vertex count for polygons; for other shapes roiRowText
    // writes a 0 placeholder there.
    int first = 0;
    const bool hasFirst = r.next(first);
    bool clamped = false;
    switch (e.shape) {
        case ShapePolygon: {
            // A count outside 1..kMaxPolygonVertices resets the whole entry and its output. If the
            // row ends before this field, it is reported as RowIncomplete rather than VertexCount.
            if (first < 1 || first > kMaxPolygonVertices) {
                e = RoiEntry::defaultRegion();
                outputNo = 0;
                return hasFirst ? RoiProblem::VertexCount : RoiProblem::RowIncomplete;
            }
            e.points.clear();
            for (int i = 0; i < first; ++i) {
                int x = 0, y = 0;
                if (!r.next(x) || !r.next(y))
                    break;  // a cut-off row keeps the vertices read so far
                e.points.emplace_back(inView(x, 1, clamped), inView(y, 0, clamped));
            }
            // Example: a count of 3 followed by only two pairs keeps two points and reports
            // VertexCount; the same happens when numbers remain after all the vertices.
            if (e.points.size() != size_t(first) || r.remaining() > 0)
                note(RoiProblem::VertexCount);
            // A polygon with no vertices read cannot be shaped, so it falls back to the default
            // rectangle.
            if (e.points.empty()) {
                e = RoiEntry::defaultRegion();
                outputNo = 0;
            }
            break;
        }
        case ShapeCircle: {
            int radii = 0;
            // hasFirst comes first because the placeholder must be present before cx is read.
            if (!(hasFirst && r.next(e.cx) && r.next(e.cy) && r.next(radii)))
                note(RoiProblem::RowIncomplete);
            e.cx = inView(e.cx, 1, clamped);
            e.cy = inView(e.cy, 0, clamped);
            // The radii share one integer, outer in the low 16 bits and inner in the high; e.g.
            // 0x0005000A gives outer 10 and inner 5.
            e.outerRadius = low16(radii);
            e.innerRadius = high16(radii);
            break;
        }
        case ShapeRect:
            // The corners are clamped even when the row is short; those not read keep their
            // default values.
            if (!(hasFirst && r.next(e.x1) && r.next(e.y1) && r.next(e.x2) && r.next(e.y2)))
                note(RoiProblem::RowIncomplete);
            e.x1 = inView(e.x1, 1, clamped);
            e.y1 = inView(e.y1, 0, clamped);
            e.x2 = inView(e.x2, 1, clamped);
            e.y2 = inView(e.y2, 0, clamped);
            break;
        default:
            note(RoiProblem::UnknownShape);  // the geometry stays as it was
            break;
    }
    // OutsideImage shows only when no earlier problem was noted.
    if (clamped)
        note(RoiProblem::OutsideImage);
    return problem;
}

// The camera's table holds the two text columns name and value.
bool tableReadable(QSqlDatabase& db, const QString& table) {
    // SQLite's table_info gives one row per column with the name in column 1; a missing table
    // yields no rows, so the check returns false.
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("PRAGMA table_info(%1)").arg(table)))
        return false;
    bool name = false, value = false;
    while (q.next()) {
        name = name || q.value(1).toString() == QLatin1String("name");
        value = value || q.value(1).toString() == QLatin1String("value");
    }
    return name && value;
}

}  // namespace

// Derives the image-pixel bounding rectangle and mask from whichever shape is active, through a
// RegionShape built for that shape. The rectangle is normalised with min and abs, so corners may
// come in any order: (100,80)-(50,20) gives x 50, y 20, width 50, height 60.
void RoiEntry::rebuild() {
    std::unique_ptr<RegionShape> s;
    switch (shape) {
        case ShapeRect:
            s = std::make_unique<ClustomRect>(std::min(x1, x2), std::min(y1, y2), std::abs(x2 - x1),
                                              std::abs(y2 - y1));
            break;
        case ShapeCircle: {
            auto c = std::make_unique<Circle>(cx, cy, outerRadius, innerRadius);
            c->UpdateRect();
            s = std::move(c);
            break;
        }
        case ShapePolygon: {
            std::vector<cv::Point2d> pts(points.begin(), points.end());
            s = std::make_unique<RePolygon>(pts);
            break;
        }
        default:
            // An unknown shape clears the derived data so no mask from an earlier shape remains.
            imageRect = {};
            roiMask.release();
            return;
    }
    s->setImageRect();
    roiMask = s->UpdateMask();
    imageRect = s->ImageRect();
}

// Only the active shape's geometry is compared, so two rectangles whose unused circle fields
// differ still count as the same.
bool RoiEntry::sameAs(const RoiEntry& o) const {
    if (minWH != o.minWH || sensitivity != o.sensitivity || area != o.area ||
        function != o.function || shape != o.shape)
        return false;
    switch (shape) {
        case ShapeRect:
            return x1 == o.x1 && y1 == o.y1 && x2 == o.x2 && y2 == o.y2;
        case ShapeCircle:
            return cx == o.cx && cy == o.cy && outerRadius == o.outerRadius &&
                   innerRadius == o.innerRadius;
        case ShapePolygon:
            return points == o.points;
        default:
            return true;
    }
}

// Regions past a detection's count are not compared, and outputNo is checked only at positions
// below some detection's count.
bool CameraRoiSet::sameAs(const CameraRoiSet& o) const {
    for (int d = 0; d < kDetections; ++d) {
        const DetectionRois& a = detections[d];
        const DetectionRois& b = o.detections[d];
        if (a.count != b.count || a.cavityFlags != b.cavityFlags)
            return false;
        for (int k = 0; k < a.count && k < kMaxRois; ++k)
            if (!a.rois[k].sameAs(b.rois[k]) || outputNo[k] != o.outputNo[k])
                return false;
    }
    return true;
}

// The count followed by all sixteen cavity flags, space separated, e.g. "2 0 2 0 …".
QString detectionRowText(const DetectionRois& d) {
    QStringList parts{QString::number(d.count)};
    for (int f : d.cavityFlags)
        parts << QString::number(f);
    return parts.join(u' ');
}

// The six parameters each followed by a space, then the shape part. Circles and rectangles write 0
// where a polygon writes its vertex count, matching what readRegion reads as first. The default
// rectangle gives "3 25 100 0 1 0 0 50 50 100 100". Unknown shapes are written in the rectangle
// layout, and polygon text ends with a space.
QString roiRowText(const RoiEntry& e, int outputNo) {
    QString s;
    for (int v : {e.minWH, e.sensitivity, e.area, e.function, e.shape, outputNo})
        s += QString::number(v) + u' ';
    switch (e.shape) {
        case ShapeCircle:
            s += QStringLiteral("0 %1 %2 %3")
                     .arg(e.cx)
                     .arg(e.cy)
                     .arg(packLowHigh16(e.outerRadius, e.innerRadius));
            break;
        case ShapePolygon:
            s += QString::number(e.points.size()) + u' ';
            for (const cv::Point& p : e.points)
                s += QStringLiteral("%1 %2 ").arg(p.x).arg(p.y);
            break;
        default:
            s += QStringLiteral("0 %1 %2 %3 %4").arg(e.x1).arg(e.y1).arg(e.x2).arg(e.y2);
            break;
    }
    return s;
}

void loadRois(CameraRoiSet& set, QSqlDatabase& db, const RoiWarning& warn,
              std::vector<RoiProblem>* problems) {
    // Problems are collected only when the caller passes a list; warn is called only for an
    // out-of-range count.
    const QString table = tableName(set.camera);
    const auto report = [problems](RoiProblem::Kind kind, int d, int k) {
        if (problems)
            problems->push_back({kind, d, k});
    };
    // An unreadable table is only reported; the detection loop still runs.
    if (!tableReadable(db, table))
        report(RoiProblem::TableUnreadable, -1, -1);
    for (int d = 0; d < kDetections; ++d) {
        DetectionRois& det = set.detections[d];
        // Each detection is reset first, so flags missing from a short row stay 0 and stale
        // regions never survive.
        det = DetectionRois{};
        const QString detectName = QStringLiteral("detect%1").arg(d);
        if (const auto row = selectValue(db, table, detectName)) {
            Reader r(*row);
            // Without a count, no region of this detection is read.
            if (!r.next(det.count))
                report(RoiProblem::RowIncomplete, d, -1);  // every region of it is lost
            for (int& f : det.cavityFlags)
                r.next(f);
        } else {
            det.count = 0;
            // A missing detection row is created with count 0 so later saves find it; this
            // detection loads empty.
            execBound(db, QStringLiteral("insert into %1 values(?, '0')").arg(table), {detectName});
        }
        // A count outside 0..kMaxRois is reset to 0, so none of its region rows are read.
        if (det.count > kMaxRois || det.count < 0) {
            if (warn)
                warn(tx(kMsgCameraFileError));
            report(RoiProblem::CountOutOfRange, d, -1);
            det.count = 0;
        }
        for (int k = 0; k < det.count; ++k) {
            RoiEntry& e = det.rois[k];
            // Each entry starts as the default rectangle, so fields a short row lacks take default
            // values.
            e = RoiEntry::defaultRegion();
            int outputNo = 0;
            if (const auto row = selectValue(db, table, QStringLiteral("ROI%1-%2").arg(d).arg(k))) {
                if (const auto problem = readRegion(e, outputNo, *row))
                    report(*problem, d, k);
            } else {
                report(RoiProblem::RowMissing, d, k);
            }
            set.outputNo[k] = outputNo;  // the last detection loaded wins
            // Rebuilt after parsing so the mask always matches the geometry, including entries
            // that fell back to the default.
            e.rebuild();
        }
    }
}

// Message texts follow the Kind order from kMsgRoiProblemFirst, and the numbers shown are 1-based:
// camera 0, detection 2, region 4 reads "Camera 1, detection 3, region 5: …".
QString roiProblemText(int camera, const RoiProblem& p) {
    const QString what = tx(kMsgRoiProblemFirst + int(p.kind));
    if (p.detection < 0)
        return tx(kMsgRoiTableProblem).arg(camera + 1).arg(what);
    if (p.region < 0)
        return tx(kMsgRoiDetectionProblem).arg(camera + 1).arg(p.detection + 1).arg(what);
    return tx(kMsgRoiRegionProblem)
        .arg(camera + 1)
        .arg(p.detection + 1)
        .arg(p.region + 1)
        .arg(what);
}

// A region counts only if its function judges and its mask has at least one non-zero pixel,
// because a degenerate shape can leave the mask empty or all zero.
bool hasUsableRegion(const DetectionRois& d) {
    for (int k = 0; k < d.count && k < kMaxRois; ++k) {
        const RoiEntry& e = d.rois[k];
        const bool judges = e.function >= FuncDefect && e.function <= FuncDistance &&
                            e.function != FuncIgnoreArea && e.function != FuncPosition;
        if (judges && !e.roiMask.empty() && cv::countNonZero(e.roiMask) > 0)
            return true;
    }
    return false;
}

bool saveRois(const CameraRoiSet& set, QSqlDatabase& db) {
    // stops at the first failure: a locked store would otherwise wait out its
    // busy time on every one of some eight hundred statements
    const QString table = tableName(set.camera);
    // All eight detections and every region slot up to kMaxRois are visited, so shrinking a count
    // from 5 to 3 deletes ROI rows 3 and 4 of that detection.
    for (int d = 0; d < kDetections; ++d) {
        const DetectionRois& det = set.detections[d];
        const QString detectName = QStringLiteral("detect%1").arg(d);
        // a set saved before it was ever loaded still needs its detection rows
        if (!selectValue(db, table, detectName) &&
            !execBound(db, QStringLiteral("insert into %1 values(?, '0')").arg(table),
                       {detectName}))
            return false;
        if (!execBound(db, QStringLiteral("update %1 set value=? where name=?").arg(table),
                       {detectionRowText(det), detectName}))
            return false;
        for (int k = 0; k < kMaxRois; ++k) {
            const QString name = QStringLiteral("ROI%1-%2").arg(d).arg(k);
            // Existence is checked first so that a slot is updated in place or inserted as needed.
            const bool exists = selectValue(db, table, name).has_value();
            bool ok = true;
            if (k < det.count) {
                const QString text = roiRowText(det.rois[k], set.outputNo[k]);
                ok = exists
                         ? execBound(
                               db, QStringLiteral("update %1 set value=? where name=?").arg(table),
                               {text, name})
                         : execBound(db, QStringLiteral("insert into %1 values(?, ?)").arg(table),
                                     {name, text});
            } else if (exists) {
                ok =
                    execBound(db, QStringLiteral("delete from %1 where name=?").arg(table), {name});
            }
            if (!ok)
                return false;
        }
    }
    return true;
}

// The && stops saving after the first failed set, and the rollback undoes the cameras already
// written; on success the result of commit is returned.
bool saveRoiSets(std::span<const CameraRoiSet* const> sets, QSqlDatabase& db) {
    if (!db.transaction())
        return false;
    bool ok = true;
    for (const CameraRoiSet* s : sets)
        ok = ok && saveRois(*s, db);
    if (!ok) {
        db.rollback();
        return false;
    }
    return db.commit();
}

void nextFunction(RoiEntry& e, const SystemParams& p) {
    const std::array<int, 10> enabled = {
        p.enable_defect_detect,  p.enable_spot_detect, p.enable_ignore_area, p.enable_manual_edit,
        p.enable_black_area,     p.enable_white_area,  p.enable_similarity,  p.enable_white_number,
        p.direction_recognition, p.dist_measure};
    // Starts from the function after the current one and wraps around, so function 9 starts at 0.
    // An out-of-range function starts at 0. Example: current 2 with only 0 and 5 enabled tries 3,
    // 4, then picks 5.
    const int start = (e.function < 0 || e.function > 9) ? 0 : e.function + 1;
    for (int i = 0; i < 10; ++i) {
        const int code = (start + i) % 10;
        if (!enabled[code])
            continue;
        e.function = code;
        // Functions without a case, and fields a case leaves out, keep their current values; e.g.
        // BlackArea keeps its minWH.
        switch (code) {
            case FuncDefect:
            case FuncIgnoreArea:
                e.minWH = p.minimum_size;
                e.sensitivity = 45;
                e.area = p.minimum_area;
                break;
            case FuncSpot:
                // Spot gray bounds packed as low 0, high 50.
                e.minWH = packLowHigh8(0, 50);
                e.sensitivity = 80;
                e.area = 500;
                break;
            case FuncPosition:
                e.minWH = e.sensitivity = e.area = 10;
                break;
            case FuncBlackArea:
                e.sensitivity = 50;
                e.area = 100;
                break;
            case FuncWhiteArea:
                e.sensitivity = 200;
                e.area = 100;
                break;
            case FuncSimilarity:
                e.sensitivity = 80;
                break;
            case FuncWhiteNumber:
                e.minWH = 1;
                e.sensitivity = 128;
                // White-spot count bounds packed as 1 and 2.
                e.area = packLowHigh16(1, 2);
                break;
            case FuncDirection:
                e.minWH = 1;
                e.sensitivity = 5000;
                e.area = 10000;
                break;
            case FuncDistance:
                e.minWH = 1;
                e.sensitivity = 35;
                e.area = 50;
                break;
        }
        return;
    }
}

cv::Mat loadGrayBitmap(const QString& path, int width, int height) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = f.readAll();
    // a cut-off file is not an image, even if the decoder would fill in the rest
    if (bytes.size() < 14 || !bytes.startsWith("BM") ||
        qFromLittleEndian<quint32>(bytes.constData() + 2) > static_cast<quint32>(bytes.size()))
        return {};
    QImage img;
    // Only an indexed 8-bit image of exactly the requested size is accepted.
    if (!img.loadFromData(bytes, "BMP") || img.format() != QImage::Format_Indexed8 ||
        img.width() != width || img.height() != height)
        return {};
    cv::Mat out(height, width, CV_8UC1);
    // The palette index bytes are copied as the gray values; the colour table is not consulted.
    // Rows are copied one by one because QImage pads each scanline to 32 bits.
    for (int y = 0; y < height; ++y)
        std::memcpy(out.ptr(y), img.constScanLine(y), static_cast<size_t>(width));
    return out;
}

bool saveGrayBitmap(const QString& path, const cv::Mat& gray) {
    if (gray.empty() || gray.type() != CV_8UC1)
        return false;
    // A 256-entry gray table makes each stored index display as that gray level.
    QImage img(gray.cols, gray.rows, QImage::Format_Indexed8);
    QList<QRgb> table(256);
    for (int i = 0; i < 256; ++i)
        table[i] = qRgb(i, i, i);
    img.setColorTable(table);
    for (int y = 0; y < gray.rows; ++y)
        std::memcpy(img.scanLine(y), gray.ptr(y), static_cast<size_t>(gray.cols));
    // The same per-row copy handles QImage's padded scanlines.
    return writeFileAtomically(path, [&](QIODevice& d) { return img.save(&d, "BMP"); });
}

QString ignoreMaskPath(const QString& dir, int camera, int detection) {
    // Camera and detection are 1-based and joined without a separator: camera 0, detection 2 gives
    // "cammer13".
    return dir + QStringLiteral("/cammer%1%2/ignorepoint.bmp").arg(camera + 1).arg(detection + 1);
}

std::array<cv::Mat, kDetections> loadIgnoreMasks(const QString& dir, int camera) {
    std::array<cv::Mat, kDetections> masks;
    // the detections without ignore points share one blank image: nothing
    // writes into a loaded mask (an edited one replaces it)
    cv::Mat blank;
    for (int d = 0; d < kDetections; ++d) {
        masks[d] = loadGrayBitmap(ignoreMaskPath(dir, camera, d), gImageW, gImageH);
        if (masks[d].empty()) {
            // The blank image is made only when a mask is first missing, and it is then reused for
            // every other missing one.
            if (blank.empty())
                blank = cv::Mat::zeros(gImageH, gImageW, CV_8UC1);
            masks[d] = blank;
        }
    }
    return masks;
}

bool saveIgnoreMask(const QString& dir, int camera, int detection, const cv::Mat& mask) {
    return saveGrayBitmap(ignoreMaskPath(dir, camera, detection), mask);
}
