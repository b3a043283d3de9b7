#pragma once

#include "inspect/roiset.h"
#include "recordbrowser.h"
#include "regiondrawing.h"

#include <QSqlDatabase>
#include <QString>
#include <array>
#include <functional>
#include <opencv2/core.hpp>
#include <vector>

class CycleCamera;
class DetectorSet;
class RegionReplay;
struct ReplaySubject;
class InspectionCycle;
class OperatorPrompt;
class TemplateLibrary;
class TrainingWorker;
struct CameraViewState;
struct SystemParams;

// What the editor works on for one camera: the working regions and ignore
// points the cycle judges with, the template libraries, the trained detectors
// and the cycle's camera (released flags, last verdict, failed image).
struct EditorCamera {
    CameraRoiSet* rois = nullptr;
    std::array<cv::Mat, kDetections>* masks = nullptr;
    std::array<TemplateLibrary*, kDetections> libs{};
    DetectorSet* detectors = nullptr;
    CycleCamera* cycle = nullptr;
};

// The widgets of the editor's button column, in creation order.
enum class EditorWidget {
    DispSwitching,
    EndSet,
    SourceCombo,
    CameraCombo,
    DetectionCombo,
    PageButton,
    DontDetect,
    DrawRect,
    Previous,
    AddTemp,
    DrawCircle,
    Next,
    DrawPolygon,
    DeleteTemp,
    DrawGesture,
    CopyCurrent,
    DeleteRoi,
    ReDetect,
    DeleteAllRoi,
    Help,
    LiveTemp,
    Count
};

// Actions that may sit behind a password of their own.
enum class ProtectedAction { DontDetect, AddTemplate };

// The region editor without its widgets: which image the views show, which
// camera and detection are edited, the edited regions and ignore points, the
// templates, the stored OK/NG pictures, saving with its change record and the
// operator's releases of an NG alarm. The button column (DrawROIWidget) shows
// what layout() says and forwards its presses to the slots of the same names.
class RegionEditor {
public:
    // The screen side; every hook may stay empty.
    struct Hooks {
        std::function<void(bool)> showEditor;     // the button column
        std::function<void()> layoutChanged;      // buttons, texts, combos, placement
        std::function<void()> refreshViews;       // copy the state into the views, repaint
        std::function<void()> refreshPanel;       // the parameter panel of the selected region
        std::function<void(int)> showCamera;      // one camera alone; cameraCount: all tiled
        std::function<void(bool)> showButtonBar;  // the main window's bar
        std::function<void(bool)> showIoBar;
        std::function<void()> hideKeyboards;
        std::function<void()> openHelp;  // at the editor's page
        std::function<void(int)> restartAlarmBlink;
        std::function<bool()> blockingScreenShown;  // parameters, camera selection, IO/cavity names
        std::function<int()> passwordCheck;         // unlock level, 0 refused
        std::function<bool(ProtectedAction)> passwordDialog;  // the action's own password
        // The what-if replay before the save question: runs the replay and shows
        // its outcome; false when the operator goes back to editing (nothing is
        // saved or asked). Empty: no replay.
        std::function<bool(RegionReplay&)> replay;
    };

    struct Parts {
        QString dir;  // working directory (ignore points, result pictures)
        SystemParams* params = nullptr;
        InspectionCycle* cycle = nullptr;
        // Trains saved regions away from the GUI thread; null: at once on it.
        TrainingWorker* trainer = nullptr;
        std::vector<EditorCamera> cameras;  // position order, cameraCount entries
        OperatorPrompt* prompt = nullptr;
        std::function<void(const QString&)> record;
        QSqlDatabase db;  // the parameter store the regions are saved in
        // Told after a save has committed: the regions of every saved camera
        // (its first count detections), and every ignore-point picture written.
        std::function<void(int camera, const CameraRoiSet& saved, int count)> regionsSaved;
        std::function<void(const QString& absolutePath)> imageWritten;
        Hooks hooks;
    };

    explicit RegionEditor(Parts parts);
    ~RegionEditor();
    RegionEditor(const RegionEditor&) = delete;
    RegionEditor& operator=(const RegionEditor&) = delete;

    // --- state ---
    bool isOpen() const { return m_open; }
    int source() const { return m_open ? m_source : -1; }
    int cameraCount() const { return int(m_cams.size()); }
    // The camera shown; cameraCount() means "All Camera".
    int selectedCamera() const { return m_camera; }
    int editedDetection() const { return m_detection; }
    int detectionCount() const;
    int drawMode() const { return m_drawMode; }
    bool gestureMode() const { return m_gesture; }
    bool copyPending() const { return m_copyPending; }
    bool areaPage() const { return m_areaPage; }
    bool panelOnLeft() const { return m_panelOnLeft; }
    bool retrainPending(int c) const;
    int selectedRegion(int c) const;
    void selectRegion(int c, int k);
    int recentIndex() const { return m_recentIndex; }
    const RecordBrowser& records() const { return m_records; }
    // The edited regions and ignore points of camera c (drawing changes them).
    CameraRoiSet& edited(int c) { return m_edited[std::size_t(c)]; }
    const CameraRoiSet& edited(int c) const { return m_edited[std::size_t(c)]; }
    // The edited ignore points share the working ones until first written:
    // editableMask gives camera c's own copy for detection d and marks it edited.
    const cv::Mat& editedMask(int c, int d) const;
    cv::Mat& editableMask(int c, int d);
    // Any camera's edited regions or ignore points differ from the working ones.
    bool hasUnsavedEdits() const;

    // --- what the column shows ---
    bool shown(EditorWidget w) const;
    QString text(EditorWidget w) const;  // caption of a button
    // Items of the combos as the current mode and camera count give them.
    QStringList sourceItems() const;
    QStringList cameraItems() const;
    QStringList detectionItems() const;
    // The column's x: left edge, or the right edge of a display showW wide.
    int columnX(int showW) const;
    static int columnWidth(int showW) { return showW > 1024 ? 230 : 120; }

    // Copies what camera c's view shows of the editor into s.
    void fillView(int c, CameraViewState& s) const;

    // --- entry points of the main window and the cycle ---
    // "Area Settings": opens for set-up on camera (after the bar's password).
    bool openForSetUp(int camera);
    // The region check at the end of resampling.
    void CheckArea();
    // Opens on the stored NG pictures.
    void SlotShowAlarmImgae();
    // The cycle stopped the machine on an NG: opens on the live image of the
    // failed cameras (edits of an editor already open for set-up are kept).
    void prepareForAlarm();
    // The cycle released the alarm: the editor closes.
    void alarmReleased();

    // --- the column's slots ---
    void SlotShowHide();
    void SlotReturn();
    void SlotChangeSource(int v);
    void SlotChangeCamera(int i);
    void SlotChangeDetect(int i);
    void SlotChangeOp();
    void SlotNoCheckCur();
    void SlotDrawRect();
    void SlotTempLast();
    void SlotAddTemp();
    void SlotDrawCircle();
    void SlotTempNext();
    void SlotDrawPloygn();
    void SlotTempDeleteCur();
    void SlotDrawHand();
    void SlotCopyArea();
    void SlotDeleteROI();
    void SlotReCheck();
    void SlotDeleteAllROI();
    void SlotHelp();
    void SlotAutoChange();
    // Saves the edited regions when they differ and the operator agrees, then
    // retrains what is pending. False when the store failed (nothing changed).
    bool SlotSaveData();
    // Keeps only the reference template of every camera and detection.
    void SlotTempDeleteAll();

    // --- the what-if replay before saving ---
    // Copies of what every camera and enabled detection whose regions or
    // ignore points would change on saving is judged with (the shared
    // parameters copied across as saving does).
    std::vector<ReplaySubject> replaySubjects() const;
    // Shows entry i of replay in its camera's view: its frame judged with the
    // edited regions, drawn as the stored picture would have been.
    void showReplayEntry(RegionReplay& replay, int i);
    void closeReplayEntry();
    bool replayEntryShown() const { return !m_replayImage.empty(); }

    // Deletes region k of detection d of the edited set, clearing its ignore points.
    void deleteRegion(int c, int d, int k);

    // --- touches on camera c's view while it shows the template (display pixels) ---
    void touchPressed(int c, cv::Point2d p);
    void touchMoved(int c, cv::Point2d p);
    void touchReleased(int c);
    // Camera c's touch state and the edited detection it acts on.
    const RegionDrawing& drawing(int c) const { return m_drawing[std::size_t(c)]; }
    RegionDrawing::Target drawingTarget(int c);

    // --- the parameter panel of the shown camera's selected region ---
    PanelSpec panel() const;
    // The selected region's bounding box in view coordinates (empty when none).
    cv::Rect selectedBounds() const;
    // The shown camera's 16 cavity check boxes: shown, and checked ones.
    bool cavityBoxesShown() const;
    bool cavityChecked(int i) const;
    bool previewShown() const { return m_preview; }
    void SlotMinWH(int v);
    void SlotSensitivity(int v);
    void SlotArea(int v);
    void SlotChangeFunc();
    void SlotChangeParaSow();
    void SlotOutN(int v);
    void SlotNextROI();
    void SlotChangeObject();
    // Nudge buttons 0..3 ("+10", "+1", "-1", "-10" or "Y -1", "X -1", "Y +1", "X +1").
    void SlotSize(int i);
    void SlotMove(int dx, int dy);
    void SlotMoveAll();
    // Cavity check box i (0..15) of the edited detection.
    void SlotClickCheckBox(int i);

private:
    class GuardedPrompt;
    void open(bool keepEdits);
    void startDrawing(int mode, bool gesture);
    bool touchable(int c) const;
    void apply(const RegionDrawing::Outcome& o);
    bool panelTarget() const;
    void panelChanged(bool regionsChanged);
    void setParameter(int slider, int v);
    void step(int dir);
    void close();
    void applySource(int v);
    bool inAlarm() const;
    bool validCamera() const { return m_camera >= 0 && m_camera < cameraCount(); }
    bool authorised(ProtectedAction action, bool ownPassword);
    bool blocked() const;
    void deselectAll();
    void showFirstTemplates();
    void loadRecords();
    void retrainPendingCameras();
    bool sharedParamsCopied() const;
    bool replayAgreed();
    void maybeGenerateArea(int d);
    void refresh();
    void relayout();
    void warn(int message);
    TemplateLibrary* library(int c, int d) const;

    Parts m_p;
    std::vector<EditorCamera>& m_cams;
    std::vector<CameraRoiSet> m_edited;
    std::vector<std::array<cv::Mat, kDetections>> m_editedMasks;
    std::vector<std::array<bool, kDetections>> m_maskEdited;
    std::vector<RegionDrawing> m_drawing;  // per camera: selection and touch state
    std::vector<bool> m_retrain;
    std::vector<bool> m_retrainPositioning;  // with a trainer: the positioning too

    bool m_open = false;
    int m_source = -1;
    int m_camera = 0;
    int m_detection = 0;
    int m_drawMode = 0;
    bool m_gesture = false;
    bool m_copyPending = false;
    bool m_areaPage = false;
    bool m_panelOnLeft = false;
    bool m_polygonOpen = false;  // "End Polygon" on the polygon button
    bool m_preview = false;      // the selected region's preview is on show
    int m_recentIndex = 0;
    RecordBrowser m_records;
    int m_replayCamera = -1;  // the camera whose view shows a replay entry
    cv::Mat m_replayImage;
    QString m_replayLine;
};

// The detection the editor starts on: the cycle's current detection c adjusted
// to one the operator may edit (mode rules of the first and two-parameter
// detections and the mould side); D detections per cycle.
int editableDetection(int c, int D, const SystemParams& p);

// The shared parameters inside one working set: the product detection onto
// the cavity detection (left side onto right side in the two-mould modes);
// cavity flags and output numbers stay.
void CopyPara(CameraRoiSet& set, int mode);
