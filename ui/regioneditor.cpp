/*
 * Keeps a working copy of every camera's regions and ignore masks while the operator edits, shows
 * them with the chosen picture source, and stores them on saving. Each camera has one
 * RegionDrawing for its touch state; touches and panel slots go through it with a Target that
 * points into the working copy of the open camera and detection. The masks stay shared with the
 * cameras' masks until editableMask first writes one. SlotSaveData compares the copies with the
 * cameras' stored sets, may run a replay of stored pictures first, stores the changed sets
 * together and then marks those cameras for retraining. During an alarm the editor opens on the
 * live image, and GuardedPrompt drops any answer given after the alarm it was asked about has
 * gone.
 */
#include "regioneditor.h"

#include "cameraviewstate.h"
#include "cycleseams.h"
#include "globals.h"
#include "inspect/detect/detectorset.h"
#include "inspect/detect/generatearea.h"
#include "inspect/templatelibrary.h"
#include "inspect/vision_globals.h"
#include "inspectioncycle.h"
#include "operatorprompt.h"
#include "regionchanges.h"
#include "regionreplay.h"
#include "resultimage.h"
#include "systemparams.h"

#include <glog/logging.h>

#include <QFileInfo>
#include <QStringList>
#include <algorithm>
#include <opencv2/imgproc.hpp>

namespace {
// Text ids passed to tx(). Some are used as a base plus an offset (kMsgFirstDetection + d,
// kMsgLabelProd + 1, kMsgLabelLeftProd + d), so the ids that follow them have to stay in that
// order.
constexpr int kMsgDontDetect = 47, kMsgAddAsTemp = 48, kMsgReDetected = 61, kMsgHelp = 111;
constexpr int kMsgFirstDetection = 477;  // "1st" .. "8th"
constexpr int kMsgProdNotEnabled = 145, kMsgGenerateArea = 354, kMsgLiveImage = 224;
constexpr int kMsgAllCamera = 1126, kMsgCameraN = 1127;
constexpr int kMsgDispSwitching = 1128, kMsgEndSet = 1129, kMsgTemplate = 1130, kMsgRecentNg = 1131,
              kMsgOkRecord = 1132, kMsgNgRecord = 1133, kMsgViewTemplate = 1134,
              kMsgChangeArea = 1135, kMsgDrawRect = 1136, kMsgPrevPicture = 1137,
              kMsgPrevTemplate = 1138, kMsgDrawCircle = 1139, kMsgNextPicture = 1140,
              kMsgNextTemplate = 1141, kMsgDrawPolygon = 1142, kMsgEndPolygon = 1143,
              kMsgDeleteTemp = 1144, kMsgDrawGesture = 1145, kMsgCopyCurrent = 1146,
              kMsgDeleteRoi = 1147, kMsgDeleteAllRoi = 1148, kMsgLiveTemp = 1149;
constexpr int kMsgSameParamsMould = 1150, kMsgSameParamsSides = 1151, kMsgNoRegion = 1152,
              kMsgAskDeleteRoi = 1153, kMsgAskDeleteAll = 1154, kMsgAskSave = 1155,
              kMsgAskDontDetectAll = 1156, kMsgDontDetectAll = 1157, kMsgSwitchToAlarm = 1158,
              kMsgAskDontDetectCamera = 1159, kMsgDontDetectCamera = 1160, kMsgAskCopy = 1227;
constexpr int kMsgLabelProd = 1120, kMsgLabelLeftProd = 1122;
constexpr int kMsgOpenDoorFirst = 1380;
constexpr int kMsgSaveFailed = 1900;
constexpr int kMsgReplayShown = 1975, kMsgReplayOk = 1976, kMsgReplayNg = 1977;

// The two modes with four detections in pairs: CopyPara copies 0 to 2 and 1 to 3, and
// detectionItems lists four labels for them.
bool twoMould(int mode) {
    return mode == kModeTwoColor || mode == kModeTurntable;
}

// True when any index at which either side holds a FuncPosition region differs: the region was
// added, removed, changed, or became or stopped being a position region. It walks up to the larger
// of the two clamped counts. For example, before has 2 regions with region 1 a position region and
// after has 1: at k = 1 there is only the old one, so the result is true.
bool positionRegionChanged(const DetectionRois& before, const DetectionRois& after) {
    const int n =
        std::max(std::clamp(before.count, 0, kMaxRois), std::clamp(after.count, 0, kMaxRois));
    for (int k = 0; k < n; ++k) {
        const bool hadOld = k < before.count, hasNew = k < after.count;
        const RoiEntry* o = hadOld ? &before.rois[std::size_t(k)] : nullptr;
        const RoiEntry* e = hasNew ? &after.rois[std::size_t(k)] : nullptr;
        const bool oldPos = o && o->function == FuncPosition;
        const bool newPos = e && e->function == FuncPosition;
        if (!oldPos && !newPos)
            continue;
        if (!o || !e || !o->sameAs(*e))
            return true;
    }
    return false;
}

// Copies the count and all kMaxRois entries, including those past the count, so the target
// detection matches the source slot for slot.
void copyDetection(CameraRoiSet& set, int from, int to) {
    DetectionRois& t = set.detections[std::size_t(to)];
    const DetectionRois& f = set.detections[std::size_t(from)];
    t.count = f.count;
    for (int k = 0; k < kMaxRois; ++k)
        t.rois[std::size_t(k)] = f.rois[std::size_t(k)];
}
}  // namespace

// Maps a detection index c to the one the editor opens for the mode and the enabled detections;
// anything out of 0..D-1 ends as 0. Standard or auto-parts: with detection 0 disabled it is 1,
// with two-test it is 0. Two-mould, c = 3, two-test on, mold_side 1: c - 2 = 1 and then 2.
// Two-mould, c = 2, no two-test, mold_side 0, detection 0 disabled: c = 0, which is even, so 1.
int editableDetection(int c, int D, const SystemParams& p) {
    const int mode = p.system_mode;
    if (mode == kModeStandard || mode == kModeAutoParts) {
        if (!p.detect_enable[0])
            c = 1;
        else if (p.enabe_two_test)
            c = 0;
    } else if (twoMould(mode)) {
        if (c < 2) {
            if (p.mold_side == 1)
                c = 2;
        } else if (p.enabe_two_test) {
            c -= 2;
            if (p.mold_side == 1 && (c == 0 || c == 1))
                c = 2;
        } else if (p.mold_side == 0) {
            c -= 2;
        }
        if (!p.detect_enable[0] && c % 2 == 0)
            c += 1;
    } else if (mode == kModeMultiDetect) {
        if (c == 0 && !p.detect_enable[0])
            c = 1;
    }
    return c >= 0 && c < D ? c : 0;
}

// With shared parameters the second set of detections takes the first set's regions: two-mould
// copies 1 to 3 and 0 to 2, every other mode 0 to 1. It is applied to copies made for saving and
// for the replay, never to the shown set before saving.
void CopyPara(CameraRoiSet& set, int mode) {
    if (twoMould(mode)) {
        copyDetection(set, 1, 3);
        copyDetection(set, 0, 2);
    } else {
        copyDetection(set, 0, 1);
    }
}

// The operator's answer counts only while the alarm it was asked about
// stands: the safety door may have released it, and a new one come, while the
// question was open.
class RegionEditor::GuardedPrompt final : public OperatorPrompt {
public:
    // The alarm serial is taken when the prompt is made, so any alarm raised later counts as a
    // different one.
    GuardedPrompt(OperatorPrompt& inner, const InspectionCycle& cycle, bool alarm)
        : m_inner(inner), m_cycle(cycle), m_alarm(alarm), m_serial(cycle.alarmSerial()) {}
    void warn(const QString& text) override { m_inner.warn(text); }
    // A yes counts only while stands() still holds after the question, because the question may
    // stay open while the alarm changes.
    bool ask(const QString& question) override { return m_inner.ask(question) && stands(); }
    // Without an alarm it always stands; with one, the cycle must still be in kAlarm with the
    // serial seen at construction.
    bool stands() const {
        return !m_alarm || (m_cycle.alarmState() == InspectionCycle::kAlarm &&
                            m_cycle.alarmSerial() == m_serial);
    }

private:
    OperatorPrompt& m_inner;
    const InspectionCycle& m_cycle;
    bool m_alarm;
    int m_serial;
};

// Sizes every per-camera vector to the number of cameras. Working sets are copied only for cameras
// with stored regions; the masks stay empty until open() fills them.
RegionEditor::RegionEditor(Parts parts) : m_p(std::move(parts)), m_cams(m_p.cameras) {
    const std::size_t n = m_cams.size();
    m_edited.resize(n);
    m_editedMasks.resize(n);
    m_maskEdited.assign(n, {});
    m_drawing.assign(n, RegionDrawing());
    m_retrain.assign(n, false);
    m_retrainPositioning.assign(n, false);
    for (std::size_t c = 0; c < n; ++c)
        if (m_cams[c].rois)
            m_edited[c] = *m_cams[c].rois;
}

RegionEditor::~RegionEditor() = default;

// The configured count clamped to 1..kDetections, so a count of 0 gives 1 and the detection loops
// always run at least once.
int RegionEditor::detectionCount() const {
    return std::clamp(m_p.params->detect_count, 1, kDetections);
}

bool RegionEditor::retrainPending(int c) const {
    return c >= 0 && c < cameraCount() && m_retrain[std::size_t(c)];
}

int RegionEditor::selectedRegion(int c) const {
    return c >= 0 && c < cameraCount() ? m_drawing[std::size_t(c)].selected() : -1;
}

void RegionEditor::selectRegion(int c, int k) {
    if (c >= 0 && c < cameraCount())
        m_drawing[std::size_t(c)].select(k);
}

// No bounds check: c and d must be a valid camera and a detection below kDetections.
const cv::Mat& RegionEditor::editedMask(int c, int d) const {
    return m_editedMasks[std::size_t(c)][std::size_t(d)];
}

// Copy on write: the first write clones the mask so it no longer shares pixels with the camera's
// mask it was assigned from. The flag it sets is what hasUnsavedEdits, replaySubjects and
// SlotSaveData read, so every change to a mask must go through here.
cv::Mat& RegionEditor::editableMask(int c, int d) {
    cv::Mat& m = m_editedMasks[std::size_t(c)][std::size_t(d)];
    bool& edited = m_maskEdited[std::size_t(c)][std::size_t(d)];
    if (!edited) {
        m = m.clone();  // no longer shared with the working ignore points
        edited = true;
    }
    return m;
}

// Unsaved when any camera's working set differs from its stored one, or any of its masks was
// written.
bool RegionEditor::hasUnsavedEdits() const {
    for (int c = 0; c < cameraCount(); ++c) {
        const EditorCamera& cam = m_cams[std::size_t(c)];
        if (cam.rois && !m_edited[std::size_t(c)].sameAs(*cam.rois))
            return true;
        for (bool e : m_maskEdited[std::size_t(c)])
            if (e)
                return true;
    }
    return false;
}

// Null for a camera or detection out of range, as well as for a slot without a library.
TemplateLibrary* RegionEditor::library(int c, int d) const {
    if (c < 0 || c >= cameraCount() || d < 0 || d >= kDetections)
        return nullptr;
    return m_cams[std::size_t(c)].libs[std::size_t(d)];
}

bool RegionEditor::inAlarm() const {
    return m_p.cycle->alarmState() == InspectionCycle::kAlarm;
}

bool RegionEditor::blocked() const {
    return m_p.hooks.blockingScreenShown && m_p.hooks.blockingScreenShown();
}

void RegionEditor::warn(int message) {
    m_p.prompt->warn(tx(message));
}

void RegionEditor::refresh() {
    if (m_p.hooks.refreshViews)
        m_p.hooks.refreshViews();
}

void RegionEditor::relayout() {
    if (m_p.hooks.layoutChanged)
        m_p.hooks.layoutChanged();
}

// With its own password wanted and is_psw_used at 0, the action's password dialog decides;
// otherwise the general check must return a positive value. A hook that is not set counts as
// allowed.
bool RegionEditor::authorised(ProtectedAction action, bool ownPassword) {
    if (ownPassword && m_p.params->is_psw_used == 0)
        return !m_p.hooks.passwordDialog || m_p.hooks.passwordDialog(action);
    return !m_p.hooks.passwordCheck || m_p.hooks.passwordCheck() > 0;
}

// Also turns off the parameter preview, which needs a selected region.
void RegionEditor::deselectAll() {
    m_preview = false;
    for (RegionDrawing& d : m_drawing) {
        d.deselect();
        d.cancelDrawing();
    }
}

// Puts every library of every camera back on its reference template.
void RegionEditor::showFirstTemplates() {
    for (const EditorCamera& cam : m_cams)
        for (TemplateLibrary* lib : cam.libs)
            if (lib)
                lib->showReference();
}

// --- layout ------------------------------------------------------------------

bool RegionEditor::shown(EditorWidget w) const {
    using W = EditorWidget;
    // Nothing is shown while the editor is closed.
    if (!m_open)
        return false;
    const bool alarm = inAlarm();
    if (w == W::CameraCombo)
        return cameraCount() > 1;
    if (w == W::SourceCombo)
        return true;
    auto among = [w](std::initializer_list<W> list) {
        return std::find(list.begin(), list.end(), w) != list.end();
    };
    switch (m_source) {
        case kSourceTemplate:
            if (m_areaPage)  // the column can move off the part being drawn on
                return among({W::DispSwitching, W::DetectionCombo, W::EndSet, W::PageButton,
                              W::DrawRect, W::DrawCircle, W::DrawPolygon, W::DrawGesture,
                              W::CopyCurrent, W::DeleteRoi, W::DeleteAllRoi});
            return among({W::DetectionCombo, W::EndSet, W::PageButton, W::Previous, W::Next,
                          W::DeleteTemp}) ||
                   (alarm && w == W::LiveTemp);
        // The live image offers the alarm buttons only during an alarm; otherwise the operator can
        // only leave.
        case kSourceLive:
            if (alarm)
                return among({W::AddTemp, W::DontDetect, W::Help, W::LiveTemp, W::ReDetect});
            return w == W::EndSet;
        case kSourceRecentNg:
            return among({W::DetectionCombo, W::EndSet, W::Previous, W::Next, W::AddTemp});
        case kSourceOkRecords:
        case kSourceNgRecords:
            return among({W::DetectionCombo, W::EndSet, W::Previous, W::Next});
        default:
            return false;
    }
}

// Some labels follow the state: Previous and Next name templates or pictures, and the polygon
// button reads "End Polygon" while a polygon is open.
QString RegionEditor::text(EditorWidget w) const {
    using W = EditorWidget;
    const bool templates = m_source == kSourceTemplate;
    switch (w) {
        case W::DispSwitching:
            return tx(kMsgDispSwitching);
        case W::EndSet:
            return tx(kMsgEndSet);
        case W::PageButton:
            return tx(m_areaPage ? kMsgViewTemplate : kMsgChangeArea);
        case W::DontDetect:
            return tx(kMsgDontDetect);
        case W::DrawRect:
            return tx(kMsgDrawRect);
        case W::Previous:
            return tx(templates ? kMsgPrevTemplate : kMsgPrevPicture);
        case W::AddTemp:
            return tx(kMsgAddAsTemp);
        case W::DrawCircle:
            return tx(kMsgDrawCircle);
        case W::Next:
            return tx(templates ? kMsgNextTemplate : kMsgNextPicture);
        case W::DrawPolygon:
            return tx(m_polygonOpen ? kMsgEndPolygon : kMsgDrawPolygon);
        case W::DeleteTemp:
            return tx(kMsgDeleteTemp);
        case W::DrawGesture:
            return tx(kMsgDrawGesture);
        case W::CopyCurrent:
            return tx(kMsgCopyCurrent);
        case W::DeleteRoi:
            return tx(kMsgDeleteRoi);
        case W::ReDetect:
            return tx(kMsgReDetected);
        case W::DeleteAllRoi:
            return tx(kMsgDeleteAllRoi);
        case W::Help:
            return tx(kMsgHelp);
        case W::LiveTemp:
            return tx(kMsgLiveTemp);
        default:
            return {};
    }
}

QStringList RegionEditor::sourceItems() const {
    return {tx(kMsgTemplate), tx(kMsgLiveImage), tx(kMsgRecentNg), tx(kMsgOkRecord),
            tx(kMsgNgRecord)};
}

// One entry per camera, then "All Camera" at index cameraCount(), which SlotChangeCamera keeps as
// such only for the live image.
QStringList RegionEditor::cameraItems() const {
    QStringList items;
    for (int c = 0; c < cameraCount(); ++c)
        items << tx(kMsgCameraN).arg(c + 1);
    items << tx(kMsgAllCamera);
    return items;
}

// Multi-detect lists one label per detection, two-mould the four labels from kMsgLabelLeftProd,
// and every other mode the two labels from kMsgLabelProd.
QStringList RegionEditor::detectionItems() const {
    const int mode = m_p.params->system_mode;
    QStringList items;
    if (mode == kModeMultiDetect) {
        for (int d = 0; d < detectionCount(); ++d)
            items << tx(kMsgFirstDetection + d);
    } else if (twoMould(mode)) {
        for (int d = 0; d < 4; ++d)
            items << tx(kMsgLabelLeftProd + d);
    } else {
        items << tx(kMsgLabelProd) << tx(kMsgLabelProd + 1);
    }
    return items;
}

// The panel column sits at the left edge or against the right edge of the shown width.
int RegionEditor::columnX(int showW) const {
    return m_panelOnLeft ? 0 : showW - columnWidth(showW);
}

// The replay picture and the drawing outline are reset first, so a camera other than the edited
// one keeps no outline from before. Only the open editor's current camera gets its regions,
// handles, template and record pictures.
void RegionEditor::fillView(int c, CameraViewState& s) const {
    s.editorSource = source();
    const bool replay = m_open && c == m_replayCamera && !m_replayImage.empty();
    s.replayImage = replay ? m_replayImage : cv::Mat();
    s.replayLine = replay ? m_replayLine : QString();
    s.drawingPoints.clear();
    s.drawingRect = QRectF();
    s.drawingCircle = false;
    if (c < 0 || c >= cameraCount())
        return;
    const RegionDrawing& dr = m_drawing[std::size_t(c)];
    s.selectedRegion = dr.selected();
    if (!m_open || c != m_camera)
        return;
    const int d = m_detection;
    TemplateLibrary* lib = library(c, d);
    switch (m_source) {
        case kSourceTemplate: {
            if (m_drawMode == 2) {
                for (const cv::Point& v : dr.points())
                    s.drawingPoints << QPointF(v.x, v.y);
            } else if (const cv::Rect box = dr.drawingBox(); !box.empty()) {
                s.drawingRect = QRectF(box.x, box.y, box.width, box.height);
                // For a box of 40 x 20 at (10, 10) the side is 20 and the square is at (10 + 20 -
                // 10, 10 + 10 - 10) = (20, 10), 20 x 20.
                if (m_drawMode == 4) {
                    // the circle the release makes: the largest one in the box
                    const int side = std::min(box.width, box.height);
                    s.drawingRect = QRectF(box.x + box.width / 2 - side / 2,
                                           box.y + box.height / 2 - side / 2, side, side);
                    s.drawingCircle = true;
                }
            }
            s.detection = d;
            s.setRegionsFrom(m_edited[std::size_t(c)].detections[std::size_t(d)],
                             m_edited[std::size_t(c)].outputNo);
            s.ignorePoints = m_editedMasks[std::size_t(c)][std::size_t(d)];
            s.moveMode = dr.moveMode();
            s.handlePoints.clear();
            s.currentHandle = -1;
            s.selectedVertex = -1;
            if (const DetectionRois& det = m_edited[std::size_t(c)].detections[std::size_t(d)];
                dr.selected() >= 0 && dr.selected() < det.count) {
                const RoiEntry& e = det.rois[std::size_t(dr.selected())];
                // A polygon of more than 20 points is taken for a gesture: only the vertex in work
                // is marked, not every handle.
                if (e.shape == ShapePolygon && e.points.size() > 20) {
                    s.selectedVertex = dr.handle();  // a gesture: only the vertex in work
                } else {
                    for (const cv::Point& h : panelHandlePoints(e))
                        s.handlePoints << QPointF(h.x, h.y);
                    s.currentHandle = dr.handle();
                }
            }
            // The preview needs a selected region and the camera's detectors; it shows the
            // detectors' alarm image together with the selected region's value from their result.
            s.preview = m_preview && dr.selected() >= 0 && m_cams[std::size_t(c)].detectors;
            if (s.preview) {
                const DetectorSet& det = *m_cams[std::size_t(c)].detectors;
                // a copy: the cycle's judgement writes the detectors' alarm image
                s.previewPixels = det.alarmImage().clone();
                if (dr.selected() < s.regions.size())
                    s.regions[dr.selected()].value = det.result(d, dr.selected()).value;
            } else {
                s.previewPixels.release();
            }
            s.templateImage.release();
            s.templateCount = 0;
            if (!lib)
                break;
            // A four-channel template is converted with the gray-channel setting before it is
            // shown; any other type is shown as it is.
            const int shownSlot = lib->shown();
            const cv::Mat& t = lib->image(shownSlot);
            if (t.type() == CV_8UC4)
                DetectorSet::convertColour(t, s.templateImage,
                                           m_p.params->enable_gray_channel != 0);
            else
                s.templateImage = t;
            s.templateIndex = shownSlot;
            s.templateCount = lib->count();
            s.templateTime = lib->templateTime(shownSlot);
            break;
        }
        case kSourceRecentNg:
            s.detection = d;
            s.recentIndex = m_recentIndex;
            s.recentStored = lib ? lib->recentFailureCount() : 0;
            // The index is used only when the library holds at least one recent failure.
            s.recordImage =
                lib && s.recentStored > 0 ? lib->recentFailure(m_recentIndex) : cv::Mat();
            break;
        case kSourceOkRecords:
        case kSourceNgRecords:
            s.detection = d;
            s.recordImage = m_records.picture();
            s.recordCount = m_records.count();
            s.recordIndex = m_records.index();
            s.recordName = m_records.name();
            break;
        default:
            break;
    }
}

// --- opening and closing --------------------------------------------------------

void RegionEditor::open(bool keepEdits) {
    // Without keepEdits the working copies are reloaded from the cameras, which drops any unsaved
    // edit.
    m_panelOnLeft = false;
    m_areaPage = false;
    if (!keepEdits) {
        for (int c = 0; c < cameraCount(); ++c) {
            const EditorCamera& cam = m_cams[std::size_t(c)];
            if (cam.rois)
                m_edited[std::size_t(c)] = *cam.rois;
            // shared until written: eight detections of eight cameras are many megabytes
            for (int d = 0; d < kDetections; ++d)
                m_editedMasks[std::size_t(c)][std::size_t(d)] =
                    cam.masks ? (*cam.masks)[std::size_t(d)] : cv::Mat();
            m_maskEdited[std::size_t(c)].fill(false);
        }
    }
    // The cycle's current detection, clamped to the configured count; outside an alarm it is then
    // moved to one the editor may edit.
    const int D = detectionCount();
    m_detection = std::clamp(m_p.cycle->currentDetection(), 0, D - 1);
    if (!inAlarm())
        m_detection = editableDetection(m_detection, D, *m_p.params);
    // m_open is set before applySource, so the refresh and relayout it triggers already see an
    // open editor.
    m_open = true;
    if (m_p.hooks.showEditor)
        m_p.hooks.showEditor(true);
    // An alarm opens on the live image, otherwise the editor opens on the templates.
    applySource(inAlarm() ? kSourceLive : kSourceTemplate);
}

// Refused while the editor is open, a blocking screen is shown or an alarm stands. The camera is
// clamped: camera 5 with two cameras gives 1, and with no cameras max(-1, 0) gives 0.
bool RegionEditor::openForSetUp(int camera) {
    if (m_open || blocked() || inAlarm())
        return false;
    m_camera = std::clamp(camera, 0, std::max(cameraCount() - 1, 0));
    m_p.cycle->editorOpened();
    if (m_p.hooks.showButtonBar)
        m_p.hooks.showButtonBar(false);
    if (m_p.hooks.showIoBar)
        m_p.hooks.showIoBar(false);
    open(false);
    // An empty detection may be offered a generated area right away.
    maybeGenerateArea(m_detection);
    return true;
}

// Has none of openForSetUp's refusals. The region-check flag it sets makes SlotReturn call
// BackTrain after closing.
void RegionEditor::CheckArea() {
    m_p.cycle->editorOpened();
    if (m_p.hooks.showButtonBar)
        m_p.hooks.showButtonBar(false);
    if (!validCamera())
        m_camera = 0;
    open(false);
    m_p.cycle->setOpenedForRegionCheck(true);
}

// open() applies the template source first; the NG records replace it right after.
void RegionEditor::SlotShowAlarmImgae() {
    if (m_open || blocked() || inAlarm())
        return;
    m_p.cycle->editorOpened();
    if (m_p.hooks.showButtonBar)
        m_p.hooks.showButtonBar(false);
    if (m_p.hooks.showIoBar)
        m_p.hooks.showIoBar(false);
    if (!validCamera())
        m_camera = 0;
    open(false);
    applySource(kSourceNgRecords);
}

// Without an open editor the view shows every camera tiled (camera index cameraCount()). An open
// one keeps its edits and jumps to the first failed camera; the loop stops at the first failed
// camera either way.
void RegionEditor::prepareForAlarm() {
    // an editor open for set-up keeps its unsaved edits
    const bool keep = m_open;
    if (!keep)
        m_camera = cameraCount();  // every camera tiled
    m_drawMode = 0;
    m_copyPending = false;
    m_polygonOpen = false;
    open(keep);
    for (int c = 0; c < cameraCount(); ++c)
        if (CycleCamera* cam = m_cams[std::size_t(c)].cycle; cam && !cam->detectionOk()) {
            if (keep) {
                m_camera = c;  // the first failed camera
                if (m_p.hooks.showCamera)
                    m_p.hooks.showCamera(c);
            }
            break;
        }
    relayout();
}

void RegionEditor::alarmReleased() {
    if (m_open)
        close();
}

// Resets all drawing and copy state, gives the button bar back and tells the cycle the editor
// closed.
void RegionEditor::close() {
    m_open = false;
    m_source = -1;
    m_panelOnLeft = false;
    m_copyPending = false;
    m_drawMode = 0;
    m_polygonOpen = false;
    m_p.cycle->editorClosed();
    deselectAll();
    if (m_p.hooks.showButtonBar)
        m_p.hooks.showButtonBar(true);
    if (m_p.hooks.showEditor)
        m_p.hooks.showEditor(false);
    refresh();
}

// --- source, camera and detection -----------------------------------------------

void RegionEditor::SlotChangeSource(int v) {
    if (!m_open || v < kSourceTemplate || v > kSourceNgRecords)
        return;  // a combo being refilled reports -1
    // Leaving the live image during an alarm silences it; the templates first need the
    // add-template password. A refused password leaves the source as it was.
    if (inAlarm() && v != kSourceLive) {
        // leaving the live image silences the alarm; the templates need the password
        if (v == kSourceTemplate && !authorised(ProtectedAction::AddTemplate, false)) {
            relayout();  // the combo shows the source that stays
            return;
        }
        m_p.cycle->silenceAlarm();
    }
    applySource(v);
}

// Every source change drops the selection, a pending copy and the shown templates' position. The
// camera index cameraCount() stays valid only for the live image: with three cameras, index 3 and
// the template source is invalid, becomes 0, and that camera is shown alone.
void RegionEditor::applySource(int v) {
    m_source = v;
    m_panelOnLeft = false;
    m_copyPending = false;
    showFirstTemplates();
    deselectAll();
    const int n = cameraCount();
    const bool valid = (m_camera >= 0 && m_camera < n) || (v == kSourceLive && m_camera == n);
    if (!valid)
        m_camera = 0;
    // a picture source shows its camera alone; the live image may show all
    if ((!valid || v != kSourceLive) && m_p.hooks.showCamera)
        m_p.hooks.showCamera(m_camera);
    switch (v) {
        case kSourceTemplate:
            m_polygonOpen = false;
            m_drawMode = 0;
            break;
        case kSourceRecentNg:
            m_recentIndex = 0;
            break;
        case kSourceOkRecords:
        case kSourceNgRecords:
            m_records.reset();
            loadRecords();
            break;
        default:
            break;
    }
    refresh();
    relayout();
}

// The folder follows the camera, the detection and whether OK or NG records are wanted; indexes
// out of range fall back to 0.
void RegionEditor::loadRecords() {
    const int c = validCamera() ? m_camera : 0;
    const int d = m_detection >= 0 && m_detection < detectionCount() ? m_detection : 0;
    m_records.load(RecordBrowser::folder(m_p.dir, c, d, m_source == kSourceOkRecords));
}

// "All Camera" (index cameraCount() or beyond) stays tiled only for the live image, otherwise it
// picks the last camera: with two cameras, index 2 on the templates gives camera 1.
void RegionEditor::SlotChangeCamera(int i) {
    if (!m_open || i < 0)
        return;
    const int n = cameraCount();
    if (i >= n)
        i = m_source == kSourceLive ? n : n - 1;
    m_camera = i;
    if (m_p.hooks.showCamera)
        m_p.hooks.showCamera(i);
    applySource(m_source);
}

// Two-mould detections of odd index, and in other modes every detection but 0, count as the mould.
// With shared parameters those copies cannot be edited on the templates. A disabled first
// detection warns and moves to detection 1; that call has a mould index, so it does not come back
// to this branch.
void RegionEditor::SlotChangeDetect(int i) {
    if (!m_open || !validCamera() || m_source == kSourceLive || i < 0 || i >= detectionCount())
        return;
    const SystemParams& p = *m_p.params;
    const int mode = p.system_mode;
    const bool mold = twoMould(mode) ? i % 2 == 1 : i != 0;
    if (mold && p.enabe_two_test && m_source == kSourceTemplate) {
        if ((mode == kModeStandard || mode == kModeAutoParts) && p.detect_enable[0]) {
            warn(kMsgSameParamsMould);
            relayout();
            return;
        }
        if (twoMould(mode) && i > 1) {
            warn(kMsgSameParamsSides);
            relayout();
            return;
        }
    }
    if (!mold && !p.enable_first_detect) {
        warn(kMsgProdNotEnabled);
        if (i != 1 && detectionCount() > 1)
            SlotChangeDetect(1);
        else
            relayout();
        return;
    }
    // Deselected before switching, so the selection cannot point into the other detection's
    // regions.
    m_drawing[std::size_t(m_camera)].deselect();
    m_detection = i;
    applySource(m_source);
    maybeGenerateArea(i);
}

// Offered only when automatic areas are enabled and the detection has no regions yet. After the
// question the editor may have moved on, so its state is checked again. The area is built from
// image 0 of the libraries of detections 0 and 1.
void RegionEditor::maybeGenerateArea(int d) {
    if (!validCamera() || !m_p.params->auto_generate_area ||
        m_edited[std::size_t(m_camera)].detections[std::size_t(d)].count > 0)
        return;
    if (!m_p.prompt->ask(tx(kMsgGenerateArea)))
        return;
    if (!m_open || !validCamera() || m_source == kSourceLive || blocked() || inAlarm())
        return;
    TemplateLibrary* product = library(m_camera, 0);
    TemplateLibrary* mould = library(m_camera, 1);
    if (!product || !mould)
        return;
    generateArea(m_edited[std::size_t(m_camera)], d, product->image(0), mould->image(0),
                 *m_p.params);
    refresh();
}

void RegionEditor::SlotShowHide() {
    m_panelOnLeft = !m_panelOnLeft;
    relayout();
}

void RegionEditor::SlotChangeOp() {
    m_areaPage = !m_areaPage;
    relayout();
}

void RegionEditor::SlotHelp() {
    if (m_p.hooks.openHelp)
        m_p.hooks.openHelp();
}

// Only during an alarm: switches between the live image (including all cameras tiled) and the
// templates. Going back to the live image restarts the blinking of every failed camera.
void RegionEditor::SlotAutoChange() {
    if (!inAlarm())
        return;
    if (m_source == kSourceLive && m_camera >= 0 && m_camera <= cameraCount()) {
        SlotChangeSource(kSourceTemplate);
    } else if (m_source == kSourceTemplate && validCamera()) {
        SlotChangeSource(kSourceLive);
        for (int c = 0; c < cameraCount(); ++c)
            if (CycleCamera* cam = m_cams[std::size_t(c)].cycle;
                cam && !cam->detectionOk() && m_p.hooks.restartAlarmBlink)
                m_p.hooks.restartAlarmBlink(c);
    }
}

// --- templates and pictures -------------------------------------------------------

// Previous (-1) or next (+1) template, recent failure or stored picture, wrapping.
void RegionEditor::step(int dir) {
    if (!m_open || !validCamera())
        return;
    TemplateLibrary* lib = library(m_camera, m_detection);
    switch (m_source) {
        case kSourceTemplate:
            if (lib)
                dir < 0 ? lib->showPrevious() : lib->showNext();
            break;
        case kSourceRecentNg:
            if (lib && lib->recentFailureCount() > 0) {
                // Recent failures wrap over at most three entries: with three entries, index 0 and
                // dir -1 give (0 - 1 + 3) % 3 = 2.
                const int entries = std::min(lib->recentFailureCount(), 3);
                m_recentIndex = (m_recentIndex + dir + entries) % entries;
            }
            break;
        case kSourceOkRecords:
        case kSourceNgRecords:
            dir < 0 ? m_records.previous() : m_records.next();
            break;
        default:
            return;
    }
    refresh();
}

void RegionEditor::SlotTempLast() {
    step(-1);
}

void RegionEditor::SlotTempNext() {
    step(+1);
}

// A deleted template makes the camera retrain when the editor saves or returns.
void RegionEditor::SlotTempDeleteCur() {
    if (!m_open || !validCamera() || m_source != kSourceTemplate)
        return;
    TemplateLibrary* lib = library(m_camera, m_detection);
    GuardedPrompt prompt(*m_p.prompt, *m_p.cycle, inAlarm());
    if (lib && deleteShownTemplate(*lib, prompt, m_p.record))
        m_retrain[std::size_t(m_camera)] = true;
    refresh();
}

// Deletes every library of every camera and marks every camera for retraining.
void RegionEditor::SlotTempDeleteAll() {
    std::vector<TemplateLibrary*> libs;
    for (const EditorCamera& cam : m_cams)
        for (TemplateLibrary* lib : cam.libs)
            if (lib)
                libs.push_back(lib);
    deleteAllTemplates(libs, m_p.record);
    std::fill(m_retrain.begin(), m_retrain.end(), true);
    refresh();
}

// Two ways to add a template: during an alarm from the live image of a failed camera, or from a
// recent failure. The live way takes the detection from the cycle, the other the detection on
// show.
void RegionEditor::SlotAddTemp() {
    if (!m_open)
        return;
    const bool alarm = inAlarm();
    const bool live = alarm && m_source == kSourceLive;
    if (!live && m_source != kSourceRecentNg)
        return;
    const int d = live ? m_p.cycle->currentDetection() : m_detection;
    if (live) {
        // never camera N ("All Camera"): only a failed camera gives its picture
        CycleCamera* cam = validCamera() ? m_cams[std::size_t(m_camera)].cycle : nullptr;
        if (!cam || cam->detectionOk()) {
            warn(kMsgSwitchToAlarm);
            return;
        }
        if (m_p.params->enable_disarm_before_open && !m_p.cycle->safetyDoorOpened()) {
            warn(kMsgOpenDoorFirst);
            return;
        }
    }
    if (!validCamera())
        return;
    GuardedPrompt prompt(*m_p.prompt, *m_p.cycle, alarm);
    // stands() is checked after the password as well, since the alarm may have changed while the
    // dialog was open.
    if (!authorised(ProtectedAction::AddTemplate, m_p.params->template_pass_protect != 0) ||
        !prompt.stands())
        return;
    TemplateLibrary* lib = library(m_camera, d);
    const EditorCamera& cam = m_cams[std::size_t(m_camera)];
    cv::Mat image;
    if (live)
        cam.cycle->failedImage(d, image);  // the aligned image that failed, not the view
    else if (lib && lib->recentFailureCount() > 0)
        image = lib->recentFailure(m_recentIndex);
    if (!lib || image.empty())
        return;
    if (!addTemplate(*lib, image, prompt, m_p.record))
        return;
    // A template from the recent failures waits for the retraining on return; one from the live
    // image trains its detection now, releases the camera and runs the re-check.
    if (!live) {
        m_retrain[std::size_t(m_camera)] = true;
        refresh();
        return;
    }
    if (cam.detectors)
        cam.detectors->trainRegions(d);
    m_p.cycle->releaseCamera(m_camera, 5);
    SlotReCheck();
}

// --- regions -----------------------------------------------------------------------

void RegionEditor::startDrawing(int mode, bool gesture) {
    if (!m_open || !validCamera() || m_source != kSourceTemplate)
        return;
    m_copyPending = false;
    m_drawing[std::size_t(m_camera)].deselect();
    m_drawing[std::size_t(m_camera)].cancelDrawing();
    m_drawMode = mode;
    m_gesture = gesture;
    m_polygonOpen = false;
    refresh();
    relayout();
}

void RegionEditor::SlotDrawRect() {
    startDrawing(1, false);
}

void RegionEditor::SlotDrawCircle() {
    startDrawing(4, false);
}

void RegionEditor::SlotDrawHand() {
    startDrawing(2, true);
}

// The same button starts a polygon and ends it.
void RegionEditor::SlotDrawPloygn() {
    if (!m_open || !validCamera() || m_source != kSourceTemplate)
        return;
    m_copyPending = false;
    m_drawing[std::size_t(m_camera)].deselect();
    if (m_drawMode == 2 && !m_gesture && m_polygonOpen) {
        // "End Polygon": the tapped points become a region; with too few the
        // button only goes back, with the region limit reached drawing goes on
        RegionDrawing& dr = m_drawing[std::size_t(m_camera)];
        const RegionDrawing::Outcome o = dr.closePolygon(drawingTarget(m_camera));
        if (o.warning) {
            warn(o.warning);
            refresh();
            return;
        }
        // The polygon was closed, so the drawing is forgotten and the mode ends.
        dr.cancelDrawing();
        m_drawMode = 0;
        m_polygonOpen = false;
    } else {
        m_drawing[std::size_t(m_camera)].cancelDrawing();
        m_drawMode = 2;
        m_gesture = false;
        m_polygonOpen = true;
    }
    refresh();
    relayout();
}

// The next press on the view places the copy; see touchPressed.
void RegionEditor::SlotCopyArea() {
    if (!m_open || !validCamera() || m_source != kSourceTemplate)
        return;
    m_copyPending = true;
    m_drawMode = 0;
    m_polygonOpen = false;
    relayout();
}

// Removes region k of detection d of camera c and shifts the later regions down by one; nothing
// happens for indexes out of range.
void RegionEditor::deleteRegion(int c, int d, int k) {
    if (c < 0 || c >= cameraCount() || d < 0 || d >= kDetections)
        return;
    DetectionRois& det = m_edited[std::size_t(c)].detections[std::size_t(d)];
    const int count = std::clamp(det.count, 0, kMaxRois);
    if (k < 0 || k >= count)
        return;
    // the region's ignore points go with it: under its shape, clipped to the image
    const RoiEntry& e = det.rois[std::size_t(k)];
    const cv::Mat& shown = m_editedMasks[std::size_t(c)][std::size_t(d)];
    const cv::Rect r = e.imageRect & cv::Rect(0, 0, shown.cols, shown.rows);
    // The mask is only made editable (and so cloned) when there are ignore points to clear.
    if (r.area() > 0 && cv::countNonZero(shown(r)) > 0) {
        // The clipped rectangle in the region's own coordinates: with imageRect (-5, 0, 20, 20) on
        // an image 100 wide, r is (0, 0, 15, 20) and inShape is (5, 0, 15, 20).
        const cv::Rect inShape = r - e.imageRect.tl();
        // Only a shape mask of the rectangle's size limits the clearing to the shape; otherwise
        // the whole clipped rectangle is cleared.
        const bool shaped = e.roiMask.size() == e.imageRect.size();
        if (shaped)
            editableMask(c, d)(r).setTo(0, e.roiMask(inShape));
        else
            editableMask(c, d)(r).setTo(0);
    }
    for (int j = k; j + 1 < count; ++j)
        det.rois[std::size_t(j)] = det.rois[std::size_t(j + 1)];
    // Only detection 0 owns the output numbers, so only it shifts them with its regions.
    if (d == 0) {
        std::array<int, kMaxRois>& out = m_edited[std::size_t(c)].outputNo;
        std::copy(out.begin() + k + 1, out.begin() + count, out.begin() + k);
    }
    // The freed last slot goes back to the default region.
    det.rois[std::size_t(count - 1)] = RoiEntry::defaultRegion();
    det.count = count - 1;
    // The drawing state follows only when the deletion is in the detection it shows.
    if (d == m_detection)
        m_drawing[std::size_t(c)].regionDeleted(k);
}

// --- touches -------------------------------------------------------------------------

bool RegionEditor::touchable(int c) const {
    return m_open && m_source == kSourceTemplate && validCamera() && c == m_camera;
}

// The Target points into the working copy of the current detection; only detection 0 gets
// firstDetection.
RegionDrawing::Target RegionEditor::drawingTarget(int c) {
    CameraRoiSet& set = m_edited[std::size_t(c)];
    return {set.detections[std::size_t(m_detection)], set.outputNo, m_detection == 0, *m_p.params};
}

// Every outcome refreshes the panel and the views; the end of a drawing also resets the draw mode
// and the button labels.
void RegionEditor::apply(const RegionDrawing::Outcome& o) {
    if (o.warning)
        warn(o.warning);
    if (m_p.hooks.refreshPanel)
        m_p.hooks.refreshPanel();
    if (o.endDrawing) {
        m_drawMode = 0;
        m_polygonOpen = false;
        relayout();
    }
    refresh();
}

// --- parameter panel ---------------------------------------------------------------

PanelSpec RegionEditor::panel() const {
    // Nothing is editable, so the spec of an empty detection with no selection is returned. With
    // no selection, -1 is clamped to 0 only to read a valid output number.
    if (!m_open || m_source != kSourceTemplate || !validCamera())
        return panelSpec(RegionDrawing(), DetectionRois(), 0, 0, *m_p.params);
    const CameraRoiSet& set = m_edited[std::size_t(m_camera)];
    const RegionDrawing& dr = m_drawing[std::size_t(m_camera)];
    const int k = std::clamp(dr.selected(), 0, kMaxRois - 1);
    return panelSpec(dr, set.detections[std::size_t(m_detection)], set.outputNo[std::size_t(k)],
                     m_detection, *m_p.params);
}

cv::Rect RegionEditor::selectedBounds() const {
    if (!panelTarget())
        return {};
    const int k = m_drawing[std::size_t(m_camera)].selected();
    return regionBounds(
        m_edited[std::size_t(m_camera)].detections[std::size_t(m_detection)].rois[std::size_t(k)]);
}

bool RegionEditor::cavityBoxesShown() const {
    return touchable(m_camera) && m_p.params->show_mold_no != 0;
}

// A cavity counts as checked only at 2, the value SlotClickCheckBox sets; flags are read from
// detection 1.
bool RegionEditor::cavityChecked(int i) const {
    return validCamera() && i >= 0 && i < kCavityFlags &&
           m_edited[std::size_t(m_camera)].detections[1].cavityFlags[std::size_t(i)] == 2;
}

bool RegionEditor::panelTarget() const {
    return touchable(m_camera) && m_drawing[std::size_t(m_camera)].selected() >= 0;
}

void RegionEditor::panelChanged(bool regionsChanged) {
    (void)regionsChanged;
    if (m_p.hooks.refreshPanel)
        m_p.hooks.refreshPanel();
    refresh();
}

// After a changed value the selected region is judged on the template on show, converted like the
// view converts it. m_preview then makes fillView show the detectors' alarm image and value.
void RegionEditor::setParameter(int slider, int v) {
    if (!panelTarget())
        return;
    const int c = m_camera;
    RegionDrawing& dr = m_drawing[std::size_t(c)];
    if (!dr.setParameter(drawingTarget(c), slider, v))
        return;
    // what the region would report with the new value, on the template on show
    DetectorSet* det = m_cams[std::size_t(c)].detectors;
    TemplateLibrary* lib = library(c, m_detection);
    if (det && lib) {
        const cv::Mat& t = lib->image(lib->shown());
        cv::Mat gray = t;
        if (t.type() == CV_8UC4)
            DetectorSet::convertColour(t, gray, m_p.params->enable_gray_channel != 0);
        det->previewRoi(m_detection, dr.selected(), m_edited[std::size_t(c)], gray);
        m_preview = true;
    }
    refresh();
}

void RegionEditor::SlotMinWH(int v) {
    setParameter(0, v);
}

void RegionEditor::SlotSensitivity(int v) {
    setParameter(1, v);
}

void RegionEditor::SlotArea(int v) {
    setParameter(2, v);
}

// The function changed with its values, so the old preview no longer applies.
void RegionEditor::SlotChangeFunc() {
    if (!panelTarget())
        return;
    m_drawing[std::size_t(m_camera)].nextFunction(drawingTarget(m_camera));
    m_preview = false;
    panelChanged(true);
}

void RegionEditor::SlotChangeParaSow() {
    if (!panelTarget())
        return;
    m_drawing[std::size_t(m_camera)].flipHalf();
    panelChanged(false);
}

void RegionEditor::SlotOutN(int v) {
    if (!panelTarget())
        return;
    m_drawing[std::size_t(m_camera)].setOutput(drawingTarget(m_camera), v);
}

// A switch to another region ends the preview of the one before.
void RegionEditor::SlotNextROI() {
    if (!panelTarget())
        return;
    if (m_drawing[std::size_t(m_camera)].nextRegion(drawingTarget(m_camera)))
        m_preview = false;
    panelChanged(false);
}

void RegionEditor::SlotChangeObject() {
    if (!panelTarget())
        return;
    m_drawing[std::size_t(m_camera)].nextHandle(drawingTarget(m_camera));
    panelChanged(false);
}

void RegionEditor::SlotSize(int i) {
    if (!panelTarget())
        return;
    if (m_drawing[std::size_t(m_camera)].nudge(drawingTarget(m_camera), i))
        refresh();
}

void RegionEditor::SlotMove(int dx, int dy) {
    if (!panelTarget())
        return;
    if (m_drawing[std::size_t(m_camera)].moveBy(drawingTarget(m_camera), dx, dy))
        panelChanged(true);
}

void RegionEditor::SlotMoveAll() {
    if (!panelTarget())
        return;
    m_drawing[std::size_t(m_camera)].nextMoveMode();
    panelChanged(false);
}

void RegionEditor::SlotClickCheckBox(int i) {
    if (!touchable(m_camera) || i < 0 || i >= kCavityFlags)
        return;
    // the cavity numbers a view lists are those of detection 1
    int& flag = m_edited[std::size_t(m_camera)].detections[1].cavityFlags[std::size_t(i)];
    // Any flag that is set becomes 0; 0 becomes 2.
    flag = flag ? 0 : 2;
    refresh();
}

void RegionEditor::touchPressed(int c, cv::Point2d p) {
    if (!touchable(c))
        return;
    RegionDrawing& dr = m_drawing[std::size_t(c)];
    // A pending copy takes this press as the place for the copy, whatever the press would do
    // otherwise. With no region to copy the copy is dropped without a question.
    if (m_copyPending) {
        m_copyPending = false;
        relayout();
        const int d = m_detection;
        if (m_edited[std::size_t(c)].detections[std::size_t(d)].count <= 0)
            return;
        if (!m_p.prompt->ask(tx(kMsgAskCopy)))
            return;
        // The question may stay open while the operator changes camera, detection or source.
        if (!touchable(c) || d != m_detection)
            return;  // the editor moved on while the question was open
        apply(dr.copyTo(drawingTarget(c), p));
        return;
    }
    const int before = dr.selected();
    const RegionDrawing::Outcome o = dr.press(drawingTarget(c), p, m_drawMode, m_gesture);
    // Selecting another region ends the preview.
    if (dr.selected() != before)
        m_preview = false;
    apply(o);
}

void RegionEditor::touchMoved(int c, cv::Point2d p) {
    // Moves only count while a press started a drag or drawing.
    if (!touchable(c) || m_drawing[std::size_t(c)].dragState() == RegionDrawing::kIdle)
        return;
    apply(m_drawing[std::size_t(c)].move(drawingTarget(c), p, m_drawMode, m_gesture));
}

void RegionEditor::touchReleased(int c) {
    if (!touchable(c))
        return;
    apply(m_drawing[std::size_t(c)].release(drawingTarget(c), m_drawMode, m_gesture));
}

void RegionEditor::SlotDeleteROI() {
    if (!m_open || !validCamera() || m_source != kSourceTemplate)
        return;
    m_copyPending = false;
    // The selection is taken before the question, and the camera, detection and source are checked
    // again after it.
    const int k = m_drawing[std::size_t(m_camera)].selected();
    if (k < 0) {
        warn(kMsgNoRegion);
        return;
    }
    const int c = m_camera, d = m_detection;
    if (!m_p.prompt->ask(tx(kMsgAskDeleteRoi)))
        return;
    if (!m_open || c != m_camera || d != m_detection || m_source != kSourceTemplate)
        return;  // the editor moved on while the question was open
    deleteRegion(c, d, k);
    m_drawing[std::size_t(c)].deselect();
    refresh();
}

void RegionEditor::SlotDeleteAllROI() {
    if (!m_open || !validCamera() || m_source != kSourceTemplate)
        return;
    m_copyPending = false;
    const int c = m_camera, d = m_detection;
    if (!m_p.prompt->ask(tx(kMsgAskDeleteAll)))
        return;
    if (!m_open || c != m_camera || d != m_detection || m_source != kSourceTemplate)
        return;
    // Only the count drops to 0; the entries stay in their slots. The mask is made editable and
    // cleared along with them.
    m_edited[std::size_t(c)].detections[std::size_t(d)].count = 0;
    m_drawing[std::size_t(c)].deselect();
    cv::Mat& mask = editableMask(c, d);
    if (!mask.empty())
        mask.setTo(0);
    refresh();
}

// --- saving --------------------------------------------------------------------------

bool RegionEditor::sharedParamsCopied() const {
    const SystemParams& p = *m_p.params;
    const int mode = p.system_mode;
    return p.enabe_two_test &&
           (twoMould(mode) ||
            ((mode == kModeStandard || mode == kModeAutoParts) && p.detect_enable[0]));
}

// One subject per camera and enabled detection with a valid first template whose regions would
// change on saving: other count, an edited mask, or any region not the same. The compared set has
// the shared parameters copied, just as it will be stored.
std::vector<ReplaySubject> RegionEditor::replaySubjects() const {
    std::vector<ReplaySubject> out;
    const SystemParams& p = *m_p.params;
    const bool copyShared = sharedParamsCopied();
    const int D = detectionCount();
    for (int c = 0; c < cameraCount(); ++c) {
        const EditorCamera& cam = m_cams[std::size_t(c)];
        if (!cam.rois)
            continue;
        CameraRoiSet next = m_edited[std::size_t(c)];
        if (copyShared)
            CopyPara(next, p.system_mode);
        for (int d = 0; d < D; ++d) {
            const TemplateLibrary* lib = library(c, d);
            if (!p.detect_enable[std::size_t(d)] || !lib || !lib->isValid(0))
                continue;
            const DetectionRois& a = next.detections[std::size_t(d)];
            const DetectionRois& b = cam.rois->detections[std::size_t(d)];
            bool changed = a.count != b.count || m_maskEdited[std::size_t(c)][std::size_t(d)];
            for (int k = 0; !changed && k < std::clamp(a.count, 0, kMaxRois); ++k)
                changed = !a.rois[std::size_t(k)].sameAs(b.rois[std::size_t(k)]);
            if (changed)
                out.push_back(ReplaySubject::copyOf(c, d, p, next, m_editedMasks[std::size_t(c)],
                                                    *lib, lib->image(0).size()));
        }
    }
    return out;
}

// True without a replay hook, during an alarm, with nothing changed or with no stored picture to
// judge; otherwise the hook's answer counts, and the replay picture is taken off the view
// afterwards.
bool RegionEditor::replayAgreed() {
    if (!m_p.hooks.replay || inAlarm())
        return true;  // an alarm waits for its release, not for a replay
    std::vector<ReplaySubject> subjects = replaySubjects();
    if (subjects.empty())
        return true;
    RegionReplay replay(m_p.dir, std::move(subjects));
    if (replay.count() == 0)
        return true;  // nothing stored to judge
    const bool agreed = m_p.hooks.replay(replay);
    closeReplayEntry();
    return agreed;
}

// Shows judged entry i: the stored picture annotated with the edited regions' results. Any entry
// out of range or not judged closes the replay picture instead.
void RegionEditor::showReplayEntry(RegionReplay& replay, int i) {
    RegionReplay::Judged j;
    if (i < 0 || i >= replay.count() || !replay.judged(i, j)) {
        closeReplayEntry();
        return;
    }
    const ReplayEntry& e = replay.entry(i);
    const ReplaySubject& sub = replay.subject(e.subject);
    const DetectionRois& det = sub.rois.detections[std::size_t(e.detection)];
    CameraViewState s;
    s.setRegionsFrom(det, sub.rois.outputNo);
    for (int k = 0; k < s.regions.size() && k < int(j.results.size()); ++k) {
        const RoiResult& r = j.results[std::size_t(k)];
        RegionView& rv = s.regions[k];
        rv.ok = r.ok != 0;
        rv.value = r.value;
        for (int a = 0; a < r.rectCount; ++a)
            rv.alarmRects.push_back(
                QRect(QPoint(r.rects[a].x1, r.rects[a].y1), QPoint(r.rects[a].x2, r.rects[a].y2)));
    }
    const SystemParams& p = *m_p.params;
    LabelSettings labels;
    labels.displayDetail = p.enable_display_detail != 0;
    labels.minimumSize = p.minimum_size;
    labels.minimumArea = p.minimum_area;
    // The scale from view to image: an image 2048 wide on a view 1024 wide gives 2.0; a zero view
    // size gives 1.0.
    const QSizeF toImage(gShowW > 0 ? double(sub.imageSize.width) / gShowW : 1.0,
                         gShowH > 0 ? double(sub.imageSize.height) / gShowH : 1.0);
    const ResultImage r =
        annotateResultImage(j.aligned, s.regions, j.ok, false, labels, toImage, gShowW > 1024);
    const QImage rgba = r.image.convertToFormat(QImage::Format_RGBA8888);
    // The cv::Mat only wraps the QImage's buffer, which goes away with rgba, hence the clone.
    m_replayImage = cv::Mat(rgba.height(), rgba.width(), CV_8UC4,
                            const_cast<uchar*>(rgba.constBits()), std::size_t(rgba.bytesPerLine()))
                        .clone();
    m_replayCamera = e.camera;
    // The picture's name up to its first '_', then the stored verdict and the verdict with the
    // edited regions.
    m_replayLine = tx(kMsgReplayShown)
                       .arg(QFileInfo(e.picture).completeBaseName().section(u'_', 0, 0))
                       .arg(tx(e.storedOk ? kMsgReplayOk : kMsgReplayNg))
                       .arg(tx(j.ok ? kMsgReplayOk : kMsgReplayNg));
    if (m_p.hooks.showCamera)
        m_p.hooks.showCamera(e.camera);
    refresh();
}

// When the replay showed another camera, the view goes back to the edited camera.
void RegionEditor::closeReplayEntry() {
    if (m_replayImage.empty())
        return;
    m_replayImage.release();
    m_replayLine.clear();
    const int c = std::exchange(m_replayCamera, -1);
    if (m_p.hooks.showCamera && c != m_camera)
        m_p.hooks.showCamera(m_camera);
    refresh();
}

bool RegionEditor::SlotSaveData() {
    bool ok = true;
    // hasUnsavedEdits is asked again after the replay; a refused replay keeps the edits.
    if (hasUnsavedEdits() && !replayAgreed())
        return false;  // back to editing: the edits stay
    if (hasUnsavedEdits() && m_p.prompt->ask(tx(kMsgAskSave))) {
        const SystemParams& p = *m_p.params;
        const int mode = p.system_mode;
        const bool copyShared = sharedParamsCopied();
        const int D = detectionCount();
        std::vector<int> changed;
        std::vector<CameraRoiSet> next;
        QStringList lines;
        // Only cameras with changed regions or edited masks are stored; the record lines compare
        // each detection's stored and edited regions.
        for (int c = 0; c < cameraCount(); ++c) {
            const EditorCamera& cam = m_cams[std::size_t(c)];
            const bool masks =
                std::any_of(m_maskEdited[std::size_t(c)].begin(),
                            m_maskEdited[std::size_t(c)].end(), [](bool e) { return e; });
            if (!cam.rois || (m_edited[std::size_t(c)].sameAs(*cam.rois) && !masks))
                continue;
            for (int d = 0; d < D; ++d)
                lines << regionChangeLines(mode, c, d, cam.rois->detections[std::size_t(d)],
                                           m_edited[std::size_t(c)].detections[std::size_t(d)]);
            CameraRoiSet set = m_edited[std::size_t(c)];
            if (copyShared)
                CopyPara(set, mode);
            changed.push_back(c);
            next.push_back(std::move(set));
        }
        // stored first: a failed store changes nothing, records nothing and
        // leaves the edits for another try
        std::vector<const CameraRoiSet*> sets;
        for (const CameraRoiSet& s : next)
            sets.push_back(&s);
        // All changed sets are stored in one call before anything else changes.
        if (!sets.empty() && !saveRoiSets(sets, m_p.db)) {
            LOG(ERROR) << "regions not saved";
            warn(kMsgSaveFailed);
            return false;
        }
        for (std::size_t i = 0; i < changed.size(); ++i) {
            const int c = changed[i];
            EditorCamera& cam = m_cams[std::size_t(c)];
            // Whether any detection's position regions changed, compared with what the camera had
            // before this save.
            const bool positioning = [&] {
                for (int d = 0; d < D; ++d)
                    if (positionRegionChanged(cam.rois->detections[std::size_t(d)],
                                              next[i].detections[std::size_t(d)]))
                        return true;
                return false;
            }();
            *cam.rois = next[i];
            // With shared parameters the working copy takes the copied set too, so it matches what
            // was stored.
            if (copyShared)
                m_edited[std::size_t(c)] = next[i];
            for (int d = 0; d < kDetections; ++d) {
                if (!m_maskEdited[std::size_t(c)][std::size_t(d)])
                    continue;
                const cv::Mat& mask = m_editedMasks[std::size_t(c)][std::size_t(d)];
                if (cam.masks)  // replaced, never written into: blank masks are shared
                    (*cam.masks)[std::size_t(d)] = mask.clone();
                if (!mask.empty() && !saveIgnoreMask(m_p.dir, c, d, mask)) {
                    LOG(ERROR) << "ignore points of camera " << c + 1 << " not written";
                    ok = false;
                } else if (!mask.empty() && m_p.imageWritten) {
                    m_p.imageWritten(QFileInfo(ignoreMaskPath(m_p.dir, c, d)).absoluteFilePath());
                }
                m_maskEdited[std::size_t(c)][std::size_t(d)] = false;
            }
            m_retrain[std::size_t(c)] = true;
            // With a trainer the positioning is trained with the regions in retrainPendingCameras;
            // without one, each enabled detection's positioning is trained here at once.
            if (positioning && cam.detectors && m_p.trainer)
                m_retrainPositioning[std::size_t(c)] = true;  // built with the regions
            else if (positioning && cam.detectors)
                for (int d = 0; d < kDetections; ++d)
                    if (p.detect_enable[std::size_t(d)])
                        cam.detectors->trainPositioning(d);
        }
        for (const QString& line : std::as_const(lines))
            m_p.record(line);
        if (m_p.regionsSaved)
            for (std::size_t i = 0; i < changed.size(); ++i)
                m_p.regionsSaved(changed[i], next[i], D);
        if (!ok)
            warn(kMsgSaveFailed);
    }
    // Runs even when nothing was saved or the save was declined, so template changes still
    // retrain.
    retrainPendingCameras();
    return ok;
}

// The flags are cleared before training, so each camera is trained once per pending request.
void RegionEditor::retrainPendingCameras() {
    for (int c = 0; c < cameraCount(); ++c) {
        if (!m_retrain[std::size_t(c)])
            continue;
        m_retrain[std::size_t(c)] = false;
        const bool positioning = m_retrainPositioning[std::size_t(c)];
        m_retrainPositioning[std::size_t(c)] = false;
        if (DetectorSet* det = m_cams[std::size_t(c)].detectors)
            for (int d = 0; d < kDetections; ++d) {
                if (!m_p.params->detect_enable[std::size_t(d)])
                    continue;
                // on the worker the GUI thread goes on; the cycle swaps the models in
                if (m_p.trainer)
                    det->requestTraining(d, positioning, *m_p.trainer);
                else
                    det->trainRegions(d);
            }
    }
}

void RegionEditor::SlotReturn() {
    if (!m_open)
        return;
    if (m_p.hooks.hideKeyboards)
        m_p.hooks.hideKeyboards();
    showFirstTemplates();
    deselectAll();
    if (m_p.hooks.showIoBar)
        m_p.hooks.showIoBar(true);
    // During an alarm the edits are saved and the editor goes back to the live image instead of
    // closing.
    if (inAlarm()) {
        SlotSaveData();
        applySource(kSourceLive);
        return;
    }
    if (!SlotSaveData()) {
        refresh();  // the edits stay for another try
        return;
    }
    // The flag is read before close(); the check started by CheckArea ends with BackTrain.
    const bool check = m_p.cycle->openedForRegionCheck();
    close();
    if (check) {
        m_p.cycle->setOpenedForRegionCheck(false);
        m_p.cycle->BackTrain();
    }
}

// --- the operator's releases ---------------------------------------------------------

void RegionEditor::SlotReCheck() {
    if (!m_open || !inAlarm())
        return;
    SlotSaveData();
    m_p.cycle->OperatorReCheck();
    if (!m_open || !inAlarm())
        return;  // released: the cycle closed the editor
    if (m_source != kSourceLive)
        return;
    const int n = cameraCount();
    const int start = validCamera() ? m_camera : 0;
    for (int i = 0; i < n; ++i) {
        const int c = (start + i) % n;
        if (CycleCamera* cam = m_cams[std::size_t(c)].cycle; cam && !cam->detectionOk()) {
            m_camera = c;
            if (m_p.hooks.showCamera)
                m_p.hooks.showCamera(c);
            break;
        }
    }
    refresh();
    relayout();
}

// Stops detecting on the current camera, or on every camera when all are tiled. It needs the
// don't-detect password, the alarm still standing and, when required, an opened safety door.
void RegionEditor::SlotNoCheckCur() {
    if (!m_open || !inAlarm())
        return;
    const SystemParams& p = *m_p.params;
    GuardedPrompt prompt(*m_p.prompt, *m_p.cycle, true);
    if (!authorised(ProtectedAction::DontDetect, p.enable_pass_protect != 0) || !prompt.stands())
        return;
    if (!m_p.cycle->safetyDoorOpened() && p.enable_disarm_before_open) {
        warn(kMsgOpenDoorFirst);
        return;
    }
    if (m_camera >= cameraCount()) {
        if (!prompt.ask(tx(kMsgAskDontDetectAll)))
            return;
        SlotSaveData();
        m_p.cycle->DontDetectAll();
        m_p.record(tx(kMsgDontDetectAll));
        if (m_open && !inAlarm())
            close();
        return;
    }
    if (!validCamera())
        return;
    CycleCamera* cam = m_cams[std::size_t(m_camera)].cycle;
    // Refused without a cycle camera, or when this camera passed while the cycle's last verdict
    // was NG.
    if (!cam || (cam->detectionOk() && m_p.cycle->lastVerdictNg())) {
        warn(kMsgSwitchToAlarm);
        return;
    }
    if (!prompt.ask(tx(kMsgAskDontDetectCamera).arg(m_camera + 1)))
        return;
    // The release is recorded with the camera number, then the re-check moves on to any camera
    // still failed.
    m_p.cycle->releaseCamera(m_camera, 4);
    m_p.record(tx(kMsgDontDetectCamera).arg(m_camera + 1));
    SlotReCheck();
}
