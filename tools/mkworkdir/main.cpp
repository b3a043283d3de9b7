// Builds the shipped files of the monitor's working directory from their text
// sources, and lays out a working directory from them.
//
//   mkworkdir template <data dir> <out dir>   databases and pictures
//   mkworkdir layout <template dir> <work dir> copy what is missing
//   mkworkdir simulate <template dir> <work dir> [--cameras N] [--io DEVICE]
//             [--state FILE] [--view WxH]
//       lays out a working directory for the machine simulation: simulation.ini
//       (N simulated cameras 1..8, default 2; the IO board simulator's
//       terminal; the machine state file, default "machine.state"; the
//       output polarity the simulator must be started with), and for
//       every camera the regions of the product detection (0) and the cavity
//       detection (1) with their templates, taught from the simulated scene.
//       The regions are kept in view coordinates: the view is the primary
//       screen of the Qt platform in use (the monitor's), or WxH.

#include "camerabackends.h"
#include "cameradriver.h"
#include "camerasizes.h"
#include "databases.h"
#include "inspect/roiset.h"
#include "inspect/templatelibrary.h"
#include "inspect/vision_globals.h"
#include "mouldscene.h"
#include "simulatedmould.h"
#include "systemparams.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QSettings>
#include <QSqlDatabase>
#include <cmath>
#include <cstdio>
#include <functional>
#include <opencv2/imgproc.hpp>
#include <utility>

namespace {

// Runs the SQL script into the database file, printing the error on stderr when it fails.
bool runScript(const QString& sqlFile, const QString& dbFile) {
    QString error;
    if (!db::runScript(sqlFile, dbFile, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return false;
    }
    return true;
}

using Draw = std::function<void(QPainter&, const QRectF&)>;

// The canvas starts transparent, or black when opaque is set. The inner block ends the painter
// before the image is converted and saved. The format follows the extension; for .bmp the image is
// first flattened to RGB32, dropping alpha.
bool drawImage(const QString& path, QSize size, const Draw& draw, bool opaque = false) {
    QImage img(size, QImage::Format_ARGB32_Premultiplied);
    img.fill(opaque ? Qt::black : Qt::transparent);
    {
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        draw(p, QRectF(QPointF(0, 0), QSizeF(size)));
    }
    if (path.endsWith(QLatin1String(".bmp")))
        return img.convertToFormat(QImage::Format_RGB32).save(path);
    return img.save(path);
}

// The rectangle is inset by 1 px so that the 2 px border stays inside the image. The gradient runs
// from top to bottom.
void roundButton(QPainter& p, const QRectF& r, QColor top, QColor bottom) {
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, top);
    g.setColorAt(1, bottom);
    p.setPen(QPen(QColor(0x9c, 0xc3, 0xe6), 2));
    p.setBrush(g);
    p.drawRoundedRect(r.adjusted(1, 1, -1, -1), 8, 8);
}

void lamp(QPainter& p, const QRectF& r, QColor c) {
    // The highlight centre is moved up and left by a sixth of the size, so the lamp looks lit from
    // the top left.
    QRadialGradient g(r.center() - QPointF(r.width() / 6, r.height() / 6), r.width() / 2);
    g.setColorAt(0, c.lighter(170));
    g.setColorAt(1, c);
    p.setPen(QPen(QColor(40, 40, 40), 2));
    p.setBrush(g);
    p.drawEllipse(r.adjusted(2, 2, -2, -2));
}

// The arrow is built pointing up around the centre, then rotated by angle degrees. With y pointing
// down, a positive angle turns clockwise, so 90 points right. s is a quarter of the width: on 64
// px the arrow is 32 px wide and 38.4 px tall.
void arrowButton(QPainter& p, const QRectF& r, qreal angle) {
    roundButton(p, r, QColor(0x4a, 0x7f, 0xab), QColor(0x27, 0x50, 0x6f));
    p.save();
    p.translate(r.center());
    p.rotate(angle);
    const qreal s = r.width() / 4;
    QPainterPath arrow;
    arrow.moveTo(0, -s * 1.2);
    arrow.lineTo(s, 0);
    arrow.lineTo(s * 0.4, 0);
    arrow.lineTo(s * 0.4, s * 1.2);
    arrow.lineTo(-s * 0.4, s * 1.2);
    arrow.lineTo(-s * 0.4, 0);
    arrow.lineTo(-s, 0);
    arrow.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawPath(arrow);
    p.restore();
}

// The lens is placed in absolute coordinates scaled by the width, which fits because drawImage
// always passes a rectangle at the origin. The horizontal bar is always drawn; plus adds the
// vertical one.
void magnifier(QPainter& p, const QRectF& r, bool plus) {
    roundButton(p, r, QColor(0x4a, 0x7f, 0xab), QColor(0x27, 0x50, 0x6f));
    const qreal s = r.width();
    const QRectF lens(s * 0.2, s * 0.2, s * 0.42, s * 0.42);
    p.setPen(QPen(Qt::white, s / 14, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(lens);
    p.drawLine(lens.center() + QPointF(s * 0.15, s * 0.15), QPointF(s * 0.8, s * 0.8));
    const QPointF c = lens.center();
    p.drawLine(c - QPointF(s * 0.1, 0), c + QPointF(s * 0.1, 0));
    if (plus)
        p.drawLine(c - QPointF(0, s * 0.1), c + QPointF(0, s * 0.1));
}

// Every picture is drawn even after an earlier one fails to save. ok is true only if all of them
// were saved.
bool drawImages(const QString& dir) {
    QDir().mkpath(dir);
    const auto at = [&](const char* name) { return dir + u'/' + QLatin1String(name); };
    const QColor panel(0x1d, 0x26, 0x2e);
    bool ok = true;
    // The two lamp states are a bright green and a dark grey.
    ok &= drawImage(at("OUT1.png"), {32, 32},
                    [](QPainter& p, const QRectF& r) { lamp(p, r, QColor(0x20, 0xc0, 0x40)); });
    ok &= drawImage(at("OUT0.png"), {32, 32},
                    [](QPainter& p, const QRectF& r) { lamp(p, r, QColor(0x3a, 0x44, 0x4c)); });
    ok &= drawImage(at("buttonu.png"), {120, 60}, [](QPainter& p, const QRectF& r) {
        roundButton(p, r, QColor(0x4a, 0x7f, 0xab), QColor(0x27, 0x50, 0x6f));
    });
    // The pressed button is darker and its gradient is reversed, so it grows lighter towards the
    // bottom.
    ok &= drawImage(at("buttond.png"), {120, 60}, [](QPainter& p, const QRectF& r) {
        roundButton(p, r, QColor(0x1f, 0x3f, 0x58), QColor(0x35, 0x66, 0x8e));
    });
    ok &= drawImage(at("slidert.png"), {300, 16}, [](QPainter& p, const QRectF& r) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x55, 0x62, 0x6d));
        p.drawRoundedRect(r.adjusted(0, 4, 0, -4), 4, 4);
    });
    ok &= drawImage(at("sliderd.png"), {300, 16}, [](QPainter& p, const QRectF& r) {
        QLinearGradient g(r.topLeft(), r.bottomLeft());
        g.setColorAt(0, QColor(0x6a, 0xa8, 0xd8));
        g.setColorAt(1, QColor(0x2f, 0x63, 0x8c));
        p.setPen(Qt::NoPen);
        p.setBrush(g);
        p.drawRoundedRect(r.adjusted(0, 4, 0, -4), 4, 4);
    });
    ok &= drawImage(at("slideru.png"), {40, 40},
                    [](QPainter& p, const QRectF& r) { lamp(p, r, QColor(0x4a, 0x7f, 0xab)); });
    ok &= drawImage(at("edit.png"), {160, 44}, [](QPainter& p, const QRectF& r) {
        p.setPen(QPen(QColor(0x7f, 0xa7, 0xc9), 2));
        p.setBrush(Qt::white);
        p.drawRoundedRect(r.adjusted(1, 1, -1, -1), 5, 5);
    });
    ok &= drawImage(at("line.png"), {600, 4}, [](QPainter& p, const QRectF& r) {
        QLinearGradient g(r.topLeft(), r.topRight());
        g.setColorAt(0, Qt::transparent);
        g.setColorAt(0.5, QColor(0x7f, 0xa7, 0xc9));
        g.setColorAt(1, Qt::transparent);
        p.fillRect(r, g);
    });
    ok &= drawImage(
        at("title.png"), {1024, 48},
        [](QPainter& p, const QRectF& r) {
            QLinearGradient g(r.topLeft(), r.bottomLeft());
            g.setColorAt(0, QColor(0x3d, 0x6f, 0x98));
            g.setColorAt(1, QColor(0x1f, 0x3f, 0x58));
            p.fillRect(r, g);
        },
        true);
    ok &= drawImage(
        at("background.png"), {1024, 768},
        [&](QPainter& p, const QRectF& r) {
            QLinearGradient g(r.topLeft(), r.bottomLeft());
            g.setColorAt(0, panel.lighter(120));
            g.setColorAt(1, panel);
            p.fillRect(r, g);
        },
        true);
    ok &= drawImage(
        at("logo.bmp"), {160, 60},
        [&](QPainter& p, const QRectF& r) {
            p.fillRect(r, panel);
            p.setPen(QPen(QColor(0x7f, 0xa7, 0xc9), 4));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(QRectF(8, 8, 44, 44));
            p.drawEllipse(QRectF(20, 20, 20, 20));
            p.setPen(Qt::white);
            QFont f = p.font();
            f.setPixelSize(22);
            f.setBold(true);
            p.setFont(f);
            p.drawText(r.adjusted(60, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft,
                       QStringLiteral("MOULD"));
        },
        true);
    ok &= drawImage(at("Origin.png"), {64, 64}, [](QPainter& p, const QRectF& r) {
        roundButton(p, r, QColor(0x4a, 0x7f, 0xab), QColor(0x27, 0x50, 0x6f));
        p.setPen(QPen(Qt::white, 4));
        p.setBrush(Qt::NoBrush);
        p.drawRect(r.adjusted(18, 18, -18, -18));
    });
    ok &= drawImage(at("MoveUp.png"), {64, 64},
                    [](QPainter& p, const QRectF& r) { arrowButton(p, r, 0); });
    ok &= drawImage(at("MoveRight.png"), {64, 64},
                    [](QPainter& p, const QRectF& r) { arrowButton(p, r, 90); });
    ok &= drawImage(at("MoveDown.png"), {64, 64},
                    [](QPainter& p, const QRectF& r) { arrowButton(p, r, 180); });
    ok &= drawImage(at("MoveLeft.png"), {64, 64},
                    [](QPainter& p, const QRectF& r) { arrowButton(p, r, 270); });
    ok &= drawImage(at("EnlargeScale.png"), {64, 64},
                    [](QPainter& p, const QRectF& r) { magnifier(p, r, true); });
    ok &= drawImage(at("ReductionScale.png"), {64, 64},
                    [](QPainter& p, const QRectF& r) { magnifier(p, r, false); });
    ok &= drawImage(at("check.png"), {32, 32}, [](QPainter& p, const QRectF& r) {
        p.setPen(QPen(QColor(0x7f, 0xa7, 0xc9), 2));
        p.setBrush(Qt::white);
        p.drawRoundedRect(r.adjusted(1, 1, -1, -1), 4, 4);
        p.setPen(QPen(QColor(0x20, 0xa0, 0x40), 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolyline(QPolygonF({{7, 17}, {13, 24}, {25, 8}}));
    });
    // The init-capture copies angle into the lambda, because C++17 does not allow a structured
    // binding to be captured directly.
    for (const auto& [name, angle] : {std::pair{"right.png", 90}, std::pair{"left.png", 270}})
        ok &= drawImage(at(name), {32, 32}, [a = angle](QPainter& p, const QRectF& r) {
            p.translate(r.center());
            p.rotate(a);
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0x3d, 0x6f, 0x98));
            p.drawPolygon(QPolygonF({{0, -11}, {10, 8}, {-10, 8}}));
        });
    return ok;
}

// The databases are built in order, and && stops at the first script that fails. PARAM.db and
// SN.db are then copied into paraGroup/default. The network client files come next, and the
// pictures are drawn only if everything before them succeeded.
bool makeTemplate(const QString& data, const QString& out) {
    QDir().mkpath(out + QStringLiteral("/paraGroup/default"));
    bool ok = runScript(data + QStringLiteral("/param.sql"), out + QStringLiteral("/PARAM.db")) &&
              runScript(data + QStringLiteral("/sn.sql"), out + QStringLiteral("/SN.db")) &&
              runScript(data + QStringLiteral("/recordnull.sql"),
                        out + QStringLiteral("/RECORDNULL.db")) &&
              runScript(data + QStringLiteral("/resstatisticsnull.sql"),
                        out + QStringLiteral("/ResStatisticsNULL.db")) &&
              runScript(data + QStringLiteral("/cavity.sql"),
                        out + QStringLiteral("/CavityDatabase.db")) &&
              QDir().mkpath(out + QStringLiteral("/cnt_net")) &&
              runScript(data + QStringLiteral("/sysconf.sql"),
                        out + QStringLiteral("/cnt_net/sysconf.db"));
    // QFile::copy refuses to overwrite a file, so any old copy is removed first. Once ok is false,
    // the remaining copies are not attempted.
    for (const char* f : {"PARAM.db", "SN.db"}) {
        const QString target = out + QStringLiteral("/paraGroup/default/") + QLatin1String(f);
        QFile::remove(target);
        ok = ok && QFile::copy(out + u'/' + QLatin1String(f), target);
    }
    // the reference network client and its settings
    QDir().mkpath(out + QStringLiteral("/cnt_net"));
    for (const char* f : {"runNetClient.py", "client.conf"}) {
        const QString target = out + QStringLiteral("/cnt_net/") + QLatin1String(f);
        QFile::remove(target);
        ok = ok && QFile::copy(data + QStringLiteral("/cnt_net/") + QLatin1String(f), target);
    }
    return ok && drawImages(out + QStringLiteral("/images"));
}

// Recurses through the template. A file that already exists in the target is never overwritten, so
// changes made in a working directory survive a new layout.
bool copyMissing(const QString& from, const QString& to) {
    bool ok = QDir().mkpath(to);
    const QDir src(from);
    for (const QFileInfo& fi : src.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
        const QString target = to + u'/' + fi.fileName();
        if (fi.isDir()) {
            // The recursive call comes before && ok, so a failure in one entry does not stop the
            // remaining entries from being copied.
            ok = copyMissing(fi.absoluteFilePath(), target) && ok;
        } else if (!QFile::exists(target)) {
            ok = QFile::copy(fi.absoluteFilePath(), target) && ok;
            // Write permission for the owner is added, so a copy of a read-only template file can
            // still be changed.
            QFile::setPermissions(target, QFile::permissions(target) | QFileDevice::WriteOwner);
        }
    }
    return ok;
}

// The running record and statistics files are created from their empty templates only when they
// are missing, so existing data is never reset.
bool layout(const QString& tmpl, const QString& work) {
    bool ok = copyMissing(tmpl, work);
    // the running record and statistics day start empty
    for (const auto& [file, empty] : {std::pair{"RECORD.db", "RECORDNULL.db"},
                                      std::pair{"ResStatistics.db", "ResStatisticsNULL.db"}}) {
        const QString running = work + u'/' + QLatin1String(file);
        if (QFile::exists(running))
            continue;
        ok = QFile::copy(work + u'/' + QLatin1String(empty), running) && ok;
        QFile::setPermissions(running, QFile::permissions(running) | QFileDevice::WriteOwner);
    }
    // The clock of a new installation counts as set once, now.
    QFile clock(work + QStringLiteral("/realytime.txt"));
    // An existing clock file is left untouched. A new one holds the current milliseconds since the
    // epoch, as text.
    if (!clock.exists() && clock.open(QIODevice::WriteOnly))
        clock.write(QByteArray::number(QDateTime::currentMSecsSinceEpoch()));
    return ok;
}

struct SimulateOptions {
    int cameras = 2;
    QString io;
    QString state = QStringLiteral("machine.state");
    QSize view;
};

// The options after the work directory are read as key and value pairs starting at args[4]. A key
// without a value, an unknown key, a camera count outside 1..8 that is not a number, or a --view
// that is not "WxH" with both sides positive makes parsing fail, which leads to the usage message.
bool parseSimulateOptions(const QStringList& args, SimulateOptions& o) {
    for (qsizetype i = 4; i < args.size(); i += 2) {
        if (i + 1 >= args.size())
            return false;
        const QString& key = args[i];
        const QString& value = args[i + 1];
        if (key == QLatin1String("--cameras")) {
            bool ok = false;
            o.cameras = value.toInt(&ok);
            if (!ok || o.cameras < 1 || o.cameras > 8)
                return false;
        } else if (key == QLatin1String("--io")) {
            o.io = value;
        } else if (key == QLatin1String("--state")) {
            o.state = value;
        } else if (key == QLatin1String("--view")) {
            const QStringList wh = value.split(QLatin1Char('x'));
            if (wh.size() != 2)
                return false;
            o.view = QSize(wh[0].toInt(), wh[1].toInt());
            if (o.view.isEmpty())
                return false;
        } else {
            return false;
        }
    }
    return true;
}

// The output polarity of the monitor's parameters, for the IO board simulator
// ("--polarity A,B,C"): clamp prohibit, eject prohibit, alarm.
QString outputPolarity(const QString& work) {
    // A named connection keeps this database apart from any other connection. removeDatabase is
    // called only after the inner block has destroyed its QSqlDatabase handle, as Qt requires. If
    // PARAM.db cannot be opened or loaded, the text stays "0,0,0".
    const QString connection = QStringLiteral("mkworkdir-polarity");
    QString text = QStringLiteral("0,0,0");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(work + QStringLiteral("/PARAM.db"));
        SystemParams p;
        if (db.open() && params::load(p, db, work))
            text = QStringLiteral("%1,%2,%3")
                       .arg(p.output_polarity[0])
                       .arg(p.output_polarity[1])
                       .arg(p.output_polarity[2]);
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
    return text;
}

bool writeSimulationIni(const QString& work, const SimulateOptions& o) {
    // QSettings keeps the keys of an existing file that are not set here. If --io is omitted, an
    // io/device value written earlier therefore stays.
    QSettings ini(work + QStringLiteral("/simulation.ini"), QSettings::IniFormat);
    ini.setValue(QStringLiteral("camera/simulated"), true);
    ini.setValue(QStringLiteral("machine/polarity"), outputPolarity(work));
    ini.setValue(QStringLiteral("camera/count"), o.cameras);
    ini.setValue(QStringLiteral("camera/state"), o.state);
    // after the safety door the simulated operator releases the alarm in the editor
    ini.setValue(QStringLiteral("operator/release"), QStringLiteral("editor"));
    ini.setValue(QStringLiteral("operator/after_door_ms"), 1000);
    if (!o.io.isEmpty())
        ini.setValue(QStringLiteral("io/device"), o.io);
    ini.sync();
    // sync writes the file; status then reports whether the write or the parse failed.
    return ini.status() == QSettings::NoError;
}

// A Defect rectangle over an image rectangle, in view coordinates.
RoiEntry defectRegion(const cv::Rect& r, int sensitivity) {
    RoiEntry e;
    e.function = FuncDefect;
    e.shape = ShapeRect;
    e.x1 = std::max(0, int(std::floor(r.x / gShowAW)));
    e.y1 = std::max(0, int(std::floor(r.y / gShowAH)));
    e.x2 = std::min(gShowW, int(std::ceil((r.x + r.width) / gShowAW)));
    e.y2 = std::min(gShowH, int(std::ceil((r.y + r.height) / gShowAH)));
    e.minWH = 3;
    e.sensitivity = sensitivity;
    e.area = 3;
    e.rebuild();
    return e;
}

// Delay of the product and the cavity detection in the simulation (0.1 s).
constexpr int kSimulationDelay = 10;

// Regions and templates of the product (0) and cavity (1) detections of every
// simulated camera, from the pictures the simulated cameras deliver.
bool teachSimulation(const QString& work, const SimulateOptions& o) {
    // This reads the parameters, derives the working image size of the simulated sensor and sets
    // the view geometry before any region is converted. Then, for each camera, each cavity of its
    // scene gets one region in detection 0 and one in detection 1, followed by three template
    // frames per detection. Finally the regions and the changed parameters are saved.
    const QString connection = QStringLiteral("mkworkdir-param");
    bool ok = true;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(work + QStringLiteral("/PARAM.db"));
        SystemParams p;
        if (!db.open() || !params::load(p, db, work)) {
            std::fprintf(stderr, "mkworkdir: %s/PARAM.db unusable\n", qPrintable(work));
            return false;
        }
        const QSize size =
            workingSize(kFamilyGalaxy, QSize(kSimSensorW, kSimSensorH), p.prohibit_optimize == 0);
        const cv::Size imageSize(size.width(), size.height());
        const bool colour = p.enable_color_camera != 0;
        SetViewGeometry(size.width(), size.height(), o.view.width(), o.view.height());
        SimulatedMould mould(o.cameras);
        std::vector<CameraRoiSet> sets(std::size_t(o.cameras));
        for (int c = 0; c < o.cameras; ++c) {
            const mouldscene::MouldScene scene(SimulatedMould::sceneOptions(c, imageSize));
            CameraRoiSet& set = sets[std::size_t(c)];
            set.camera = c;
            for (const cv::Rect& cavity : scene.layout().cavities) {
                // An 8 px margin is added on every side. A 100x60 cavity at (40,30) becomes 116x76
                // at (32,22).
                const cv::Rect around(cavity.x - 8, cavity.y - 8, cavity.width + 16,
                                      cavity.height + 16);
                DetectionRois& product = set.detections[0];
                // Both detections get a region over the same area. The product check uses
                // sensitivity 18 and the empty-cavity check uses 25.
                product.rois[std::size_t(product.count++)] = defectRegion(around, 18);
                DetectionRois& empty = set.detections[1];
                empty.rois[std::size_t(empty.count++)] = defectRegion(around, 25);
            }
            for (int d = 0; d < 2; ++d) {
                // The library holds at least 3 slots, matching the three frames k = 0..2 stored
                // below.
                TemplateLibrary lib(work, c, d, std::max(p.max_mold_num, 3), colour);
                MachineState state;
                // The product templates come from the open mould, and the cavity templates from
                // the mould after ejection.
                state.phase = d == 0 ? MachinePhase::Open : MachinePhase::Ejected;
                // the frames the camera delivers, with its sensor's flicker
                for (int k = 0; k < 3; ++k) {
                    cv::Mat frame =
                        simulatedFrame(mould, c, state, imageSize, p.contrast[std::size_t(c)], k);
                    // When the colour camera is enabled, the grey frame is converted to four
                    // channels before it is stored.
                    if (colour)
                        cv::cvtColor(frame, frame, cv::COLOR_GRAY2RGBA);
                    ok = lib.storeTemplate(k, frame) && ok;
                }
            }
        }
        // The pointers stay valid because sets is not resized after this point.
        std::vector<const CameraRoiSet*> all;
        for (const CameraRoiSet& set : sets)
            all.push_back(&set);
        ok = saveRoiSets(all, db) && ok;
        // 1 s after "Open" the product is judged, 1 s later the emptied
        // cavities; ejection stays prohibited from the cavity check until the
        // product check passed, so the machine never ejects unjudged parts
        p.finished_product_detect = p.cavity_detect = kSimulationDelay;
        p.mold_cutoff = 1;
        // The parameters are saved even when a template failed to store; ok still reports that
        // failure.
        ok = params::save(p, db) && ok;
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
    return ok;
}

bool simulate(const QString& tmpl, const QString& work, SimulateOptions o) {
    // Without --view, the view is the primary screen of the platform in use, or 800x600 when there
    // is no screen.
    if (o.view.isEmpty()) {
        const QScreen* screen = QGuiApplication::primaryScreen();
        o.view = screen ? screen->geometry().size() : QSize(800, 600);
    }
    // Each step runs only if the one before it succeeded, so the ini file and the teaching never
    // run on a failed layout.
    return layout(tmpl, work) && writeSimulationIni(work, o) && teachSimulation(work, o);
}

}  // namespace

int main(int argc, char** argv) {
    // This must come before QGuiApplication is constructed. The offscreen platform lets the tool
    // run without a display, and a platform the caller sets explicitly is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    bool ok = false;
    if (args.size() == 4 && args[1] == QLatin1String("template"))
        ok = makeTemplate(args[2], args[3]);
    else if (args.size() == 4 && args[1] == QLatin1String("layout"))
        ok = layout(args[2], args[3]);
    else if (SimulateOptions o; args.size() >= 4 && args[1] == QLatin1String("simulate") &&
                                parseSimulateOptions(args, o))
        ok = simulate(args[2], args[3], o);
    else
        std::fprintf(stderr,
                     "usage: mkworkdir template <data dir> <out dir> | layout <template dir> "
                     "<work dir>\n"
                     "       | simulate <template dir> <work dir> [--cameras N] [--io DEVICE] "
                     "[--state FILE] [--view WxH]\n");
    return ok ? 0 : 1;
}
