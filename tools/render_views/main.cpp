// render_views <out dir> [images dir]: draws the main window's camera views with the button
// bar and the view tools for 1, 4 and 8 cameras in the three languages, in the idle,
// countdown, OK and NG-alarm states, plus the editor's template and record views and an
// annotated, release-stamped result image; then the small 1024 x 768 panel. Files:
// [small-]<cameras>cam-<language>-<state>.png and result-<language>-ng-released.png.

#include "pictures.h"

#include "cameradeck.h"
#include "cameraviewstate.h"
#include "cammerwidget.h"
#include "display.h"
#include "globals.h"
#include "indexbutton.h"
#include "inspect/roiset.h"
#include "inspect/vision_globals.h"
#include "pixmaps.h"
#include "systemparams.h"
#include "viewtools.h"

#include <QApplication>
#include <QDir>
#include <QPainter>
#include <array>
#include <cstdio>
#include <opencv2/imgproc.hpp>

// The panel being drawn: 1280 x 800 (large layout) or 1024 x 768 (small).
int panelW = 1280, panelH = 800;

// Places four cavities in a 2 x 2 grid, 430 px apart across and 340 px down, each 330 x 240. The
// grid is shifted per camera by dx = (c % 3) * 14 and dy = (c % 2) * 10, so the placements repeat
// every six cameras. For example, c = 4 gives dx = 14 and dy = 0, which puts cavity 3 at (694,
// 530).
std::array<cv::Rect, 4> cavities(int c) {
    const int dx = (c % 3) * 14, dy = (c % 2) * 10;
    std::array<cv::Rect, 4> r;
    for (int i = 0; i < 4; ++i)
        r[i] = cv::Rect(250 + dx + (i % 2) * 430, 190 + dy + (i / 2) * 340, 330, 240);
    return r;
}

// Builds an 8-bit grey image of kImageH x kImageW and draws in this order: background, plate
// outline, guide pins, then cavities and parts. Later drawings cover earlier ones.
cv::Mat mouldPicture(int c, bool parts, bool leftOver) {
    cv::Mat img(kImageH, kImageW, CV_8UC1, cv::Scalar(0));
    cv::Mat noise(img.size(), CV_8UC1);
    cv::randu(noise, cv::Scalar(0), cv::Scalar(12));
    // Each row gets a vertical gradient of 78 + 30 * y / kImageH, using integer division. Row 0
    // gets 78 and row 959 gets 78 + 29 = 107.
    for (int y = 0; y < kImageH; ++y)
        img.row(y) += cv::Scalar(78 + 30 * y / kImageH);
    // cv::randu fills the noise with values from 0 to 11, because its upper bound is exclusive.
    // The addition saturates at 255.
    img += noise;
    cv::rectangle(img, cv::Rect(150, 110, 980, 740), cv::Scalar(120), 6);
    // Draws a guide pin of radius 42 in each corner. The Spot circle that regions() builds sits on
    // the pin at (1170, 890), and the positioning polygon encloses the pin at (110, 70).
    for (const cv::Point& p :
         {cv::Point(110, 70), cv::Point(1170, 70), cv::Point(110, 890), cv::Point(1170, 890)}) {
        cv::circle(img, p, 42, cv::Scalar(180), cv::FILLED, cv::LINE_AA);
        cv::circle(img, p, 42, cv::Scalar(40), 4, cv::LINE_AA);
        cv::circle(img, p, 14, cv::Scalar(60), cv::FILLED, cv::LINE_AA);
    }
    // Uses the same cavities(c) geometry as regions(c), so the Defect rectangles frame exactly the
    // drawn cavities.
    const auto cav = cavities(c);
    for (int i = 0; i < 4; ++i) {
        const cv::Rect& r = cav[i];
        cv::rectangle(img, r, cv::Scalar(38), cv::FILLED);
        cv::rectangle(img, r, cv::Scalar(150), 3, cv::LINE_AA);
        for (int k = 0; k < 3; ++k)
            cv::circle(img, cv::Point(r.x + 80 + k * 85, r.y + r.height / 2), 9, cv::Scalar(95),
                       cv::FILLED, cv::LINE_AA);
        // A part is inset 30 px inside its cavity. When leftOver is set but parts is not, only
        // cavity 3 gets a part. That is the cavity that regions(c, true) marks as failed, so the
        // picture and the verdict agree.
        if (parts || (leftOver && i == 3)) {
            const cv::Rect part(r.x + 30, r.y + 30, r.width - 60, r.height - 60);
            cv::rectangle(img, part, cv::Scalar(205), cv::FILLED, cv::LINE_AA);
            cv::rectangle(img, part, cv::Scalar(235), 3, cv::LINE_AA);
            cv::circle(img, (part.tl() + part.br()) / 2, 34, cv::Scalar(170), cv::FILLED,
                       cv::LINE_AA);
        }
    }
    return img;
}

// Returns the regions in a fixed order: four Defect rectangles (index i is cavity i), then the
// Spot circle, then the positioning polygon. sx and sy map image pixels to panel pixels. On the
// 1280 x 800 panel, sx = 1 and sy = 800 / 960 ≈ 0.833. Call it only after panelW and panelH are
// set.
QVector<RegionView> regions(int c, bool failCavity3) {
    const auto cav = cavities(c);
    const double sx = double(panelW) / kImageW, sy = double(panelH) / kImageH;
    QVector<RegionView> out;
    for (int i = 0; i < 4; ++i) {
        RegionView r;
        r.function = FuncDefect;
        r.shape = ShapeRect;
        const cv::Rect& k = cav[i];
        // The image rectangle is the cavity grown by 10 px on each side. For c = 0 and i = 0,
        // (250, 190, 330, 240) becomes (240, 180, 350, 260). On the large panel its panel rect is
        // (240, 150, 350, about 216.7).
        r.imageRect = QRect(k.x - 10, k.y - 10, k.width + 20, k.height + 20);
        r.rect = QRectF(r.imageRect.x() * sx, r.imageRect.y() * sy, r.imageRect.width() * sx,
                        r.imageRect.height() * sy);
        r.minWH = 3;
        r.sensitivity = 45;
        r.area = 100;
        // Gives each cavity and camera its own value. For example, c = 1 and i = 2 give 4 + 14 + 1
        // = 19.
        r.value = 4 + 7 * i + c;
        if (failCavity3 && i == 3) {
            r.ok = false;
            r.value = 5852;
            // The part is in coordinates local to imageRect. It lies 30 px inside the cavity, and
            // the cavity lies 10 px inside imageRect, which gives an offset of 40. This matches
            // the left-over part that mouldPicture draws.
            const cv::Rect part(30 + 10, 30 + 10, k.width - 60, k.height - 60);
            // alarmPixels has the size of imageRect, and the part's pixels are set to 255.
            // alarmRects adds the imageRect origin to the part so the same area is given in
            // full-image coordinates.
            r.alarmPixels =
                cv::Mat(r.imageRect.height(), r.imageRect.width(), CV_8UC1, cv::Scalar(0));
            r.alarmPixels(part).setTo(255);
            r.alarmRects = {
                QRect(r.imageRect.x() + part.x, r.imageRect.y() + part.y, part.width, part.height)};
        }
        out << r;
    }
    RegionView spot;
    spot.function = FuncSpot;
    spot.shape = ShapeCircle;
    // The circle is centred on the lower-right guide pin. Both the centre and the radius are
    // scaled by sx only. imageRect (1120, 840, 100, 100) is the circle's bounding box in image
    // pixels.
    spot.centre = QPointF(1170 * sx, 890 * sy);
    spot.outerRadius = 50 * sx;
    spot.imageRect = QRect(1120, 840, 100, 100);
    spot.minWH = packLowHigh8(0, 50);
    spot.sensitivity = 80;
    spot.area = 500;
    spot.value = 0;
    out << spot;
    RegionView pos;
    pos.function = FuncPosition;
    pos.shape = ShapePolygon;
    // The quadrilateral spans image x 50 to 170 and y 20 to 120, which encloses the top-left guide
    // pin at (110, 70). imageRect is its bounding box.
    pos.polygon << QPointF(60 * sx, 20 * sy) << QPointF(160 * sx, 20 * sy)
                << QPointF(170 * sx, 120 * sy) << QPointF(50 * sx, 120 * sy);
    pos.imageRect = QRect(50, 20, 120, 100);
    pos.minWH = 10;
    pos.sensitivity = 10;
    pos.area = 10;
    pos.value = 96;
    out << pos;
    return out;
}

namespace {

// main draws the first four scenes for every camera count. Template, NgRecords and RecentNg are
// drawn only on a single-camera panel.
enum class Scene { Idle, Countdown, Ok, NgAlarm, Template, NgRecords, RecentNg };

// Gives the scene part of the file names. The final return is reached only for a value outside the
// enum.
const char* sceneName(Scene s) {
    switch (s) {
        case Scene::Idle:
            return "idle";
        case Scene::Countdown:
            return "countdown";
        case Scene::Ok:
            return "ok";
        case Scene::NgAlarm:
            return "ng-alarm";
        case Scene::Template:
            return "template";
        case Scene::NgRecords:
            return "ng-records";
        case Scene::RecentNg:
            return "recent-ng";
    }
    return "";
}

// ngCamera: the camera that fails in the NG-alarm scene.
CameraViewState stateFor(int c, Scene scene, int ngCamera) {
    // Sets the fields shared by every scene first. The switch below overrides only what its scene
    // changes.
    CameraViewState s;
    s.camera = c;
    s.ngCount = 3 + c;
    s.totalCount = 1207;
    s.fps = 15;
    s.brightness = 96 + c;
    s.realtimeRoi = true;
    s.labels.minimumSize = 3;
    s.labels.minimumArea = 100;
    s.showMoldNo = true;
    for (int i = 0; i < 4; ++i)
        s.cavityFlags[i] = 2;
    s.cavityFlags[6] = 2;
    s.cavityNames = QStringList{QStringLiteral("A1"), QStringLiteral("A2"), QStringLiteral("B1"),
                                QStringLiteral("B2")};
    // Only the chosen camera fails, and only in NgAlarm. Both the picture with the left-over part
    // and the failing cavity-3 region come from this one flag.
    const bool ng = scene == Scene::NgAlarm && c == ngCamera;
    s.frame = mouldPicture(c, false, ng);
    // cv::Mat assignment shares the pixel data, so the aligned image is the same buffer as the
    // frame.
    s.alignedImage = s.frame;
    s.detection = 1;
    s.regions = regions(c, ng);
    switch (scene) {
        case Scene::Idle:
            break;
        // Countdown replaces the picture with parts in every cavity and with passing regions, sets
        // detection to 0, and shows 1.3 as the remaining delay.
        case Scene::Countdown:
            s.displayState = kDisplayCounting;
            s.delayRunning = true;
            s.remainingDelay = 1.3;
            s.detection = 0;
            s.frame = mouldPicture(c, true, false);
            s.regions = regions(c, false);
            break;
        case Scene::Ok:
            s.displayState = kDisplayJudged;
            s.alarmState = kAlarmVerdictShown;
            break;
        case Scene::NgAlarm:
            s.runState = kRunStopped;
            s.displayState = kDisplayJudged;
            s.alarmState = kAlarmStopped;
            s.editorSource = kSourceLive;
            // cameraOk is false only for the failing camera. Panel::set starts the alarm blink on
            // it.
            s.cameraOk = !ng;
            break;
        case Scene::Template:
            s.alarmState = kAlarmEditor;
            s.editorSource = kSourceTemplate;
            s.templateImage = s.frame;
            s.templateIndex = 2;
            s.templateCount = 10;
            s.templateTime = QStringLiteral("2026-03-14 09.26.41");
            s.labels.displayDetail = false;
            // The ignore mask covers the full image with one filled dot of radius 18 at (420,
            // 300). Even with the largest per-camera offset, that dot lies inside cavity 0.
            s.ignorePoints = cv::Mat(kImageH, kImageW, CV_8UC1, cv::Scalar(0));
            cv::circle(s.ignorePoints, cv::Point(420, 300), 18, cv::Scalar(255), cv::FILLED);
            break;
        case Scene::NgRecords:
        case Scene::RecentNg:
            s.alarmState = kAlarmEditor;
            s.editorSource = scene == Scene::NgRecords ? kSourceNgRecords : kSourceRecentNg;
            // Records show the picture with the left-over part, whichever of the two record
            // sources is chosen.
            s.recordImage = mouldPicture(c, false, true);
            s.recordCount = 12;
            s.recordIndex = 2;
            s.recordName = QStringLiteral("100123_2026-03-14_09.26.41.512.jpg");
            s.recentIndex = 1;
            s.recentStored = 5;
            break;
    }
    return s;
}

// The main window's composition for a number of cameras, in the current language.
class Panel {
public:
    // Creates all eight camera views for any camera count, hidden and owned by m_window.
    // setCameraCount then lets the deck decide which views are laid out. params is held by
    // reference, so it must outlive the panel.
    Panel(int cameras, const SystemParams& params) : m_params(params), m_cameras(cameras) {
        m_window.resize(panelW, panelH);
        m_window.setAutoFillBackground(true);
        QPalette pal = m_window.palette();
        pal.setColor(QPalette::Window, Qt::black);
        m_window.setPalette(pal);
        for (int c = 0; c < 8; ++c) {
            m_views[c] = new CammerWidget(c, &m_window);
            m_views[c]->setDisplaySpace(QSize(panelW, panelH));
            m_views[c]->hide();
        }
        m_tools = new ViewToolBar(&m_window);
        // bottom right, left of the button bar: the lower left holds the editor's legend
        m_tools->setAnchor(QPoint(
            panelW - IndexButton::kWidth - 24 - 3 * ViewToolBar::buttonSize() - 12, panelH - 12));
        m_bar = new IndexButton(m_params, true, &m_window);
        m_bar->move(panelW - IndexButton::kWidth - 8, 8);
        m_deck = std::make_unique<CameraDeck>(m_views, m_tools, m_bar);
        m_deck->setPanelSize(QSize(panelW, panelH));
        m_deck->setCameraCount(cameras);
        m_deck->setImageAdjust(true);
        m_deck->SlotReturn();
        if (cameras == 1)
            m_deck->ChangeCammer();
        // The window must be shown for grab() in save() to draw the laid-out children.
        m_window.show();
    }

    void set(Scene scene) {
        for (int c = 0; c < 8; ++c) {
            // Every view gets a state, including the hidden ones. The failing camera is 0 on a
            // one-camera panel and 1 otherwise.
            m_views[c]->setState(stateFor(c, scene, m_cameras == 1 ? 0 : 1));
            // Calls TimerShowAlarm once after starting the blink, so the picture is taken in a
            // definite phase.
            if (!m_views[c]->state().cameraOk) {
                m_views[c]->startAlarmBlink();
                m_views[c]->TimerShowAlarm();  // the red phase
            }
        }
        // the alarm and the region editor hide the button bar
        if (scene != Scene::Idle && scene != Scene::Countdown && scene != Scene::Ok)
            m_bar->SlotShowHideTimeout();
        else
            m_bar->showBar();
        // Detection shows as off only in the NG alarm.
        m_bar->setDetecting(scene != Scene::NgAlarm);
    }

    // Runs pending events so layouts and paints settle before the grab. Returns false when the PNG
    // cannot be written.
    bool save(const QString& path) {
        QApplication::processEvents();
        return m_window.grab().save(path);
    }
    CammerWidget& view(int c) { return *m_views[c]; }
    CameraDeck& deck() { return *m_deck; }

private:
    const SystemParams& m_params;
    int m_cameras = 1;
    QWidget m_window;
    // Members are destroyed in reverse order, so m_deck goes before m_window deletes the views and
    // bars it points to.
    std::array<CammerWidget*, 8> m_views{};
    ViewToolBar* m_tools = nullptr;
    IndexButton* m_bar = nullptr;
    std::unique_ptr<CameraDeck> m_deck;
};

}  // namespace

int main(int argc, char** argv) {
    // Uses the offscreen platform unless one is chosen, so no display is needed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: render_views <out dir> [images dir]\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    // mkpath also succeeds when the directory already exists.
    if (!QDir().mkpath(out) || !loadTextTable()) {
        std::fprintf(stderr, "cannot create %s or read the text table\n", argv[1]);
        return 1;
    }
    gPixmaps().load(argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral(MM_IMAGES_DIR));
    // Panels read panelW and panelH when they are built, so the display size and view geometry are
    // set before the first Panel.
    displaySize() = DisplaySize{panelW, panelH};
    SetViewGeometry(kImageW, kImageH, panelW, panelH);

    SystemParams params;
    params.snap_shot = 1;
    params.enable_first_detect = 1;
    params.enable_skip = 1;
    params.show_mode_button = 1;

    int written = 0, failed = 0;
    // Adds one to written when the save succeeds and to failed otherwise, by picking the counter
    // to increment.
    auto save = [&](Panel& panel, const QString& name) {
        (panel.save(out + u'/' + name) ? written : failed) += 1;
    };
    // The global language is set before each panel is built. Each language then gives 3 camera
    // counts × 4 scenes, plus 3 editor scenes, plus 1 result image. For example, four cameras in
    // language 2 in NgAlarm give "4cam-2-ng-alarm.png".
    for (int lang = 0; lang < 3; ++lang) {
        language = lang;
        for (int cameras : {1, 4, 8}) {
            Panel panel(cameras, params);
            for (Scene s : {Scene::Idle, Scene::Countdown, Scene::Ok, Scene::NgAlarm}) {
                panel.set(s);
                save(panel, QStringLiteral("%1cam-%2-%3.png")
                                .arg(cameras)
                                .arg(lang)
                                .arg(QLatin1String(sceneName(s))));
            }
        }
        Panel single(1, params);
        for (Scene s : {Scene::Template, Scene::NgRecords, Scene::RecentNg}) {
            single.set(s);
            save(single,
                 QStringLiteral("1cam-%1-%2.png").arg(lang).arg(QLatin1String(sceneName(s))));
        }

        // the NG result image of camera 1, stamped as released by a re-detection
        Panel four(4, params);
        // On the four-camera panel, camera 1 is the failing one. Its fail image is stored first,
        // then the release code is written into its state, and then UpdateFailImage redraws the
        // image with it.
        four.set(Scene::NgAlarm);
        CammerWidget& v = four.view(1);
        v.SaveFailImage(1, 0);
        v.state().releaseCode[1] = 7;
        v.UpdateFailImage(1, 0);
        (v.resultImage(1, 0).save(out + QStringLiteral("/result-%1-ng-released.png").arg(lang))
             ? written
             : failed) += 1;
    }

    // a zoomed single view with all view tools, and the bar of the multi-detection mode
    language = 1;
    {
        Panel zoomed(1, params);
        zoomed.set(Scene::Ok);
        // Each step acts on the zoom left by the one before, so the order of the calls decides the
        // picture.
        zoomed.deck().SlotViewPressed(0, QPoint(830, 520));  // the zoom point
        zoomed.deck().MEnlargeScale();                       // opens the tools
        for (int i = 0; i < 4; ++i)
            zoomed.deck().MEnlargeScale();
        zoomed.deck().SlotMoveL();
        save(zoomed, QStringLiteral("1cam-1-zoomed.png"));
    }
    {
        // Copies the parameters so only this panel runs in multi-detection mode. The copy lives in
        // this block, as long as the panel that refers to it.
        SystemParams multi = params;
        multi.system_mode = kModeMultiDetect;
        multi.multi_detect_count = 4;
        Panel panel(1, multi);
        panel.set(Scene::Idle);
        save(panel, QStringLiteral("1cam-1-multidet-bar.png"));
    }

    // the region editor on every source and in the alarm, in both layouts
    written += renderEditorShots(out, params, &failed);

    // the small panel, once in each language
    panelW = 1024;
    panelH = 768;
    displaySize() = DisplaySize{panelW, panelH};
    SetViewGeometry(kImageW, kImageH, panelW, panelH);
    for (int lang = 0; lang < 3; ++lang) {
        language = lang;
        for (int cameras : {1, 8}) {
            Panel panel(cameras, params);
            for (Scene s : {Scene::Countdown, Scene::NgAlarm}) {
                panel.set(s);
                save(panel, QStringLiteral("small-%1cam-%2-%3.png")
                                .arg(cameras)
                                .arg(lang)
                                .arg(QLatin1String(sceneName(s))));
            }
        }
    }
    std::printf("%d pictures in %s\n", written, qPrintable(out));
    // Exits with 1 if any picture failed. A missing argument gives 2.
    return failed == 0 ? 0 : 1;
}
