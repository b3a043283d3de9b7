#pragma once

#include <QPointF>
#include <QPolygonF>
#include <QRect>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QVector>
#include <array>
#include <opencv2/core.hpp>

struct DetectionRois;
struct RoiEntry;

// Editor image sources (-1 closed, 0 template, 1 live, 2 recent NG, 3 OK records, 4 NG records).
enum EditorSource {
    kSourceClosed = -1,
    kSourceTemplate = 0,
    kSourceLive = 1,
    kSourceRecentNg = 2,
    kSourceOkRecords = 3,
    kSourceNgRecords = 4
};

// Run, alarm and display states of the cycle as the views read them.
enum RunState { kRunDetecting = 1, kRunResampling = 2, kRunStopped = 3 };
enum AlarmState { kAlarmNone = 0, kAlarmVerdictShown = 1, kAlarmStopped = 2, kAlarmEditor = 3 };
enum DisplayState { kDisplayCounting = 1, kDisplayJudged = 2, kDisplayIdle = 3 };

// One region as a view draws it: geometry in display pixels, the image rectangle in
// image pixels, the function parameters and the result of the last judgement.
struct RegionView {
    int function = 0;  // RoiFunction
    int shape = 1;     // RoiShapeCode
    QRectF rect;       // rectangle (display pixels)
    QPointF centre;    // circle centre (display pixels)
    double outerRadius = 0, innerRadius = 0;
    QPolygonF polygon;  // polygon vertices (display pixels)
    QRect imageRect;    // bounding rectangle in image pixels
    int minWH = 0, sensitivity = 0, area = 0;
    int outputNo = 0;

    bool ok = true;
    double value = 0;
    int pointCount = 0;               // Dist-Measure: measured point count
    QVector<QPointF> measuredPoints;  // Dist-Measure points (display pixels)
    QVector<QRect> alarmRects;        // image pixels
    cv::Mat alarmPixels;              // 8-bit, imageRect size; non-zero = alarm pixel

    // Geometry and parameters of a stored region (results stay as they are).
    void setFrom(const RoiEntry& e);
};

// What the label of a region shows as its limit.
struct LabelSettings {
    bool displayDetail = false;  // enable_display_detail
    int minimumSize = 0;         // minimum_size
    int minimumArea = 0;         // minimum_area
};

// Everything one camera view paints, copied in from the cycle, the editor and the stores.
// Plain data: the view never reaches into the cycle.
struct CameraViewState {
    int camera = 0;  // 0..7
    bool inUse = true;

    // cycle
    int mode = 0;  // system_mode, for the detection labels
    int runState = kRunDetecting;
    int alarmState = kAlarmNone;
    int displayState = kDisplayIdle;
    bool temperatureAlarm = false;
    bool skipActive = false;
    int skipCounter = 0;
    int detection = 0;          // detection whose regions are shown
    bool delayRunning = false;  // some detection's delay is counting
    double remainingDelay = 0;  // seconds, of the first counting detection
    bool cameraOk = true;       // detectionOk of the last judgement
    int ngCount = 0, totalCount = 0, fps = 0;
    int cyclePeriod = 0;  // 0.1 s (drawn by the status bar, kept for completeness)
    int brightness = 0;
    bool safetyDoorTrigger = false;  // the judgement was started by the safety door
    int unprotected = 0;             // bit d: detection d is enabled but has no judging region

    // regions of the shown detection and how they are labelled
    QVector<RegionView> regions;
    LabelSettings labels;
    bool realtimeRoi = false;

    // cavity numbers
    bool showMoldNo = false;
    std::array<int, 16> cavityFlags{};  // detection 1 of the working set, 2 = checked
    QStringList cavityNames;            // names of cavities 1..16; empty = show the number

    // images: 8-bit gray or 8-bit 4-channel RGBA, gImageW x gImageH
    cv::Mat frame;          // live frame (display buffer source)
    cv::Mat templateImage;  // shown template
    cv::Mat alignedImage;   // aligned image of the last judgement (result images)

    // editor
    int editorSource = kSourceClosed;
    int selectedRegion = -1;
    int selectedVertex = -1;
    int moveMode = 0;        // 2: every region moves with the selected one
    QPolygonF handlePoints;  // handles of the selected region (display pixels)
    int currentHandle = -1;  // the one the nudge buttons act on
    cv::Mat ignorePoints;    // 8-bit, image size; non-zero = ignored
    bool preview = false;    // region preview on show
    cv::Mat previewPixels;   // 8-bit, image size; preview alarm pixels
    int templateIndex = 0, templateCount = 0;
    QString templateTime;
    QPolygonF drawingPoints;  // polygon or gesture being drawn (display pixels)
    QRectF drawingRect;       // rectangle being drawn (display pixels)
    bool drawingCircle = false;

    // record sources
    cv::Mat recordImage;  // OK / NG record or recent NG image on show
    int recordCount = 0, recordIndex = 0;
    QString recordName;
    int recentIndex = 0, recentStored = 0;

    // the what-if replay: a stored picture's frame judged with the edited regions
    cv::Mat replayImage;  // RGBA, shown instead of the editor's source while set
    QString replayLine;

    // alarm release codes per detection (handling state of the cycle)
    std::array<int, 8> releaseCode{};
    // first failed region (1-based) per detection of the last NG image; 0 none
    std::array<int, 8> firstFailedRegion{};

    // Replaces the regions with those of a stored detection (geometry, parameters and the
    // output numbers of their positions); results start as passed with value 0.
    void setRegionsFrom(const DetectionRois& d, const std::array<int, 50>& outputNo);
};
