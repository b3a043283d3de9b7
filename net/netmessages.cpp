/*
 * Builds and parses the messages exchanged with the network client. frame() and takeFrame() wrap
 * and unwrap records of the form "type:length:..!body". The *Body functions turn parameter records
 * and facts into either query-style text or cJSON documents printed to a QString. parseIncoming()
 * and IncomingBuffer split the client's header-and-body replies into single messages.
 * ProductionFigures keeps alarm durations and per-region NG counts, saves and loads them through
 * toJson/fromJson, and summaryBody reads them. applyRestart closes the open timeslot that
 * applyStop leaves in a ManualStopRecord.
 */
#include "netmessages.h"

#include "systemparams.h"

#include <cjson/cJSON.h>
#include <QList>
#include <algorithm>
#include <memory>

namespace net {

namespace {

// cJSON_Delete frees the whole tree. Items attached with cJSON_AddItemTo* belong to their parent,
// so each builder wraps only its root in Json and frees everything on return, including early
// returns.
struct JsonDeleter {
    void operator()(cJSON* j) const { cJSON_Delete(j); }
};
using Json = std::unique_ptr<cJSON, JsonDeleter>;

// The key is copied by cJSON, and the value is converted to UTF-8 before it is copied. The
// temporary QByteArray can therefore end with this statement.
void addText(cJSON* o, const char* key, const QString& v) {
    cJSON_AddItemToObject(o, key, cJSON_CreateString(v.toUtf8().constData()));
}
void addNum(cJSON* o, const char* key, double v) {
    cJSON_AddItemToObject(o, key, cJSON_CreateNumber(v));
}
void addNum(cJSON* o, const QByteArray& key, double v) {
    addNum(o, key.constData(), v);
}

// cJSON_Print allocates a formatted copy that must be released with cJSON_free. It is copied into
// a QString first. A failed print gives an empty QString rather than a null pointer.
QString print(const cJSON* root) {
    char* text = cJSON_Print(root);
    if (!text)
        return {};
    QString s = QString::fromUtf8(text);
    cJSON_free(text);
    return s;
}

// Formats four integers as a dotted quad, for example {a,b,c,d} becomes "a.b.c.d". The values are
// not range-checked.
QString dotted(const std::array<int, 4>& b) {
    return QStringLiteral("%1.%2.%3.%4").arg(b[0]).arg(b[1]).arg(b[2]).arg(b[3]);
}

// A number member, or fallback when missing or not a number.
bool readNumber(const cJSON* o, const char* key, double& out) {
    // On failure out is left untouched, so callers can preset a default and keep it when a member
    // is missing. A null object or item simply fails the type test.
    const cJSON* item = cJSON_GetObjectItemCaseSensitive(o, key);
    if (!cJSON_IsNumber(item))
        return false;
    out = item->valuedouble;
    return true;
}
bool readText(const cJSON* o, const char* key, QString& out) {
    const cJSON* item = cJSON_GetObjectItemCaseSensitive(o, key);
    if (!cJSON_IsString(item))
        return false;
    out = QString::fromUtf8(item->valuestring);
    return true;
}

// The parse is bounded by the array's size, so the input needs no terminating zero. Malformed JSON
// gives a null Json, which every cJSON_Is* check then rejects.
Json parse(const QByteArray& json) {
    return Json(cJSON_ParseWithLength(json.constData(), size_t(json.size())));
}

}  // namespace

// The length field counts UTF-8 bytes, not QString characters, because takeFrame cuts the body by
// bytes. For example, frame(7, "ok") gives "7:2:..!ok".
QByteArray frame(int type, const QString& body) {
    const QByteArray b = body.toUtf8();
    return QByteArray::number(type) + ':' + QByteArray::number(b.size()) + ":..!" + b;
}

// Consumes at most one frame from the front of buffer and leaves any following bytes in place. A
// header it cannot read (missing colon, non-numeric type or length, negative length) is dropped up
// to and including its marker, and the search restarts. For example, "x:2:..!ok7:2:..!ab" drops
// "x:2:..!" and then yields type 7 with body "ab"; the leading "ok" becomes part of that head and
// makes it fail. Nothing is returned while the body is incomplete.
std::optional<Frame> takeFrame(QByteArray& buffer) {
    static constexpr QByteArrayView kMarker(":..!");
    for (;;) {
        const qsizetype end = buffer.indexOf(kMarker);
        if (end < 0)
            return std::nullopt;
        const QByteArrayView head = QByteArrayView(buffer).first(end);
        const qsizetype colon = head.indexOf(':');
        bool typeOk = false, lengthOk = false;
        // A colon at position 0 counts as no colon, so an empty type field never parses as 0.
        const int type = colon > 0 ? head.first(colon).toInt(&typeOk) : 0;
        const qsizetype length = colon > 0 ? head.sliced(colon + 1).toLongLong(&lengthOk) : 0;
        const qsizetype start = end + kMarker.size();
        if (!typeOk || !lengthOk || length < 0) {
            buffer.remove(0, start);
            continue;
        }
        // The body is not yet complete. The buffer stays as it is and the call is repeated once
        // more bytes arrive.
        if (buffer.size() - start < length)
            return std::nullopt;
        Frame f{type, buffer.mid(start, length)};
        buffer.remove(0, start + length);
        return f;
    }
}

// The values are inserted as given, with no escaping. The multi-argument arg() substitutes in one
// pass, so a "%1" inside a value is not expanded again.
QString operationRecordBody(const QString& deviceId, const QString& op, qint64 utcMs,
                            const QString& text) {
    return QStringLiteral("device_id=%1&operater=%2&utc=%3&description=%4")
        .arg(deviceId, op, QString::number(utcMs), text);
}

QString templateChangeBody(const QString& deviceId, int cameraId, int detectId,
                           const QString& templateName, qint64 utcMs, const QString& op) {
    return QStringLiteral("deviceId=%1&cameraId=%2&detectId=%3&template=%4&utc=%5&operator=%6")
        .arg(deviceId, QString::number(cameraId), QString::number(detectId), templateName,
             QString::number(utcMs), op);
}

// camera_id is always 1 in this message.
QString ngVideoBody(const QString& deviceId, const QString& product, bool ng) {
    return QStringLiteral("device_id=%1&camera_id=1&product=%2&isng=%3")
        .arg(deviceId, product, QString::number(ng ? 1 : 0));
}

QString smsAlarmBody(const QString& deviceId, int checkId, int productCount,
                     const QString& workerName, const QString& mobile) {
    return QStringLiteral("device_id=%1&check_id=%2&product_count=%3&worker_name=%4&mobile=%5")
        .arg(deviceId, QString::number(checkId), QString::number(productCount), workerName, mobile);
}

// The object's members follow the parameter record, with a few fixed values: front_mold_timelen 0,
// enable_watch_dog 1 and enable_network 0. The count fields come from the facts rather than from
// the parameters.
QString deviceConfigBody(const SystemParams& p, const DeviceFacts& f) {
    Json root(cJSON_CreateObject());
    cJSON* o = root.get();
    addText(o, "device_id", f.deviceId);
    addNum(o, "finished_product_detect", p.finished_product_detect);
    addNum(o, "cavity_detect", p.cavity_detect);
    addNum(o, "neutron_detect", p.neutron_detect);
    addNum(o, "fourth_detect", p.fourth_detect);
    addNum(o, "is_psw_used", p.is_psw_used);
    // the key stays, the stop-protection password never leaves the panel (the
    // client logs what it receives)
    addText(o, "password", QString());
    addNum(o, "semi_auto", p.semi_auto);
    addNum(o, "enabe_one_test", p.detect_enable[0]);
    addNum(o, "enabe_two_test", p.enabe_two_test);
    addNum(o, "enable_correct", p.enable_correct);
    addNum(o, "enable_stop_mold", p.enable_stop_mold);
    addNum(o, "front_mold_timelen", 0);
    addNum(o, "front_auto_check_time", p.front_auto_check_time);
    addNum(o, "ok_record_max_num", p.ok_record_max_num);
    addNum(o, "enable_watch_dog", 1);
    addNum(o, "mold_cutoff", p.mold_cutoff);
    addNum(o, "max_mold_num", p.max_mold_num);
    addNum(o, "enable_stop_check", p.min_spot);
    addNum(o, "ng_max_num", p.ng_max_num);
    addNum(o, "thimble_pulse", p.thimble_pulse);
    addNum(o, "mold_pulse", p.mold_pulse);
    addNum(o, "enable_stop_not_alarm", p.enable_stop_not_alarm);
    addNum(o, "is_cut_ontime", p.is_cut_ontime);
    addNum(o, "is_cut_ontime_thimble", p.is_cut_ontime_thimble);
    addNum(o, "enable_cutoff_ontime", p.enable_cutoff_ontime);
    addNum(o, "enable_pass_protect", p.enable_pass_protect);
    addNum(o, "language", f.language);
    addNum(o, "enable_mold_backup", p.enable_mold_backup);
    addNum(o, "location_adge", p.location_adge);
    addNum(o, "location_level", p.location_level);
    addNum(o, "capture_speed", p.capture_speed);
    addNum(o, "input_timeout_len", p.input_timeout_len);
    addNum(o, "enable_output_thimble_pulse", p.enable_output_thimble_pulse);
    addNum(o, "enable_disarm_before_open", p.enable_disarm_before_open);
    addNum(o, "difference_multiplier", p.difference_multiplier);
    addNum(o, "enable_defect_detect", p.enable_defect_detect);
    addNum(o, "enable_spot_detect", p.enable_spot_detect);
    addNum(o, "enable_ignore_area", p.enable_ignore_area);
    addNum(o, "enable_manual_edit", p.enable_manual_edit);
    addNum(o, "enable_display_detail", p.enable_display_detail);
    addNum(o, "auto_cancel_timelen", p.auto_cancel_timelen);
    addNum(o, "enable_one_not_mold", p.enable_one_not_mold);
    addNum(o, "enable_trigger_safety", p.enable_trigger_safety);
    addNum(o, "enable_network", 0);
    const QString none = QStringLiteral("0.0.0.0");
    const std::pair<const char*, const std::array<int, 4>*> groups[] = {
        {"local_addr_", &p.local_address}, {"mask_", &p.netmask}, {"gateway_", &p.gateway}};
    for (const auto& [prefix, bytes] : groups)
        for (int i = 1; i <= 4; ++i)
            addText(o, (QByteArray(prefix) + QByteArray::number(i)).constData(),
                    i == 1 ? dotted(*bytes) : none);
    addNum(o, "minimum_size", p.minimum_size);
    addNum(o, "minimum_area", p.minimum_area);
    addNum(o, "serial_port", p.serial_port);
    addNum(o, "enable_color_camera", p.enable_color_camera);
    addNum(o, "enable_gray_channel", p.enable_gray_channel);
    addNum(o, "snap_shot", p.snap_shot);
    addNum(o, "min_spot", p.min_spot);
    addNum(o, "factory_param", p.factory_param);
    addNum(o, "report_alarm", p.output_polarity[2]);
    addNum(o, "prohibit_optimize", p.prohibit_optimize);
    cJSON* cams = cJSON_AddArrayToObject(o, "camera");
    // All eight camera entries are always written, whether or not the camera exists, with
    // camera_id as the text "1" to "8".
    for (int c = 0; c < 8; ++c) {
        cJSON* cam = cJSON_CreateObject();
        addText(cam, "camera_id", QString::number(c + 1));
        addNum(cam, "expose_time", p.expose_time[c]);
        addNum(cam, "adjust_plus", p.adjust_plus[c]);
        addNum(cam, "num_fail_detect", f.ngCount[c]);
        addNum(cam, "num_all_detect", f.totalCount[c]);
        addNum(cam, "sharp", p.sharp[c]);
        addNum(cam, "contrast", p.contrast[c]);
        addText(cam, "camera_serial", f.serials[c]);
        cJSON_AddItemToArray(cams, cam);
    }
    return print(o);
}

QString roiConfigBody(const QString& deviceId, int camera, int detection,
                      const std::vector<NetRoi>& rois) {
    Json root(cJSON_CreateObject());
    cJSON* o = root.get();
    addText(o, "device_id", deviceId);
    // Camera and detection are 0-based inside the monitor and 1-based on the wire. camera_id is
    // sent as text, while detect is sent as a number.
    addText(o, "camera_id", QString::number(camera + 1));
    addNum(o, "detect", detection + 1);
    addNum(o, "count", double(rois.size()));
    cJSON* arr = cJSON_AddArrayToObject(o, "roi");
    for (std::size_t i = 0; i < rois.size(); ++i) {
        const NetRoi& r = rois[i];
        cJSON* e = cJSON_CreateObject();
        addNum(e, "roi_idx", double(i + 1));
        addNum(e, "min_size", r.minWH);
        addNum(e, "sensibility", r.sensitivity);
        addNum(e, "max_area", r.area);
        addNum(e, "algorithm", r.function);
        addNum(e, "output_point", r.outputNo);
        int type = -1;
        std::size_t points = 0;
        // Shape 0 sends two points, shape 1 one point, shape 2 all its points, and any other shape
        // sends type -1 with no points.
        switch (r.shape) {
            case 0:
                type = 0;
                points = 2;
                break;
            case 1:
                type = 1;
                points = 1;
                break;
            case 2:
                type = 2;
                points = r.points.size();
                break;
            default:
                break;
        }
        // This never reads past the stored points. For example, a shape-0 region holding one point
        // writes only top_0_x and top_0_y, while top_point_count still says 2.
        points = std::min(points, r.points.size());
        addNum(e, "roi_type", type);
        // a rectangle or circle without its points still names the count it should have
        addNum(e, "top_point_count",
               type == 2   ? double(points)
               : type == 0 ? 2
               : type == 1 ? 1
                           : 0);
        // Point keys are 0-based, as in top_0_x and top_1_y, unlike roi_idx, which starts at 1.
        for (std::size_t k = 0; k < points; ++k) {
            addNum(e, "top_" + QByteArray::number(qulonglong(k)) + "_x", r.points[k][0]);
            addNum(e, "top_" + QByteArray::number(qulonglong(k)) + "_y", r.points[k][1]);
        }
        const bool circle = r.shape == 1;
        addNum(e, "in_r", circle ? (r.radius2 & 0xFF00) : 0);
        addNum(e, "out_r", circle ? (r.radius1 & 0xFF) : 0);
        cJSON_AddItemToArray(arr, e);
    }
    return print(o);
}

QString memoryInfoBody(const std::vector<MemoryInfoEntry>& entries) {
    Json root(cJSON_CreateObject());
    cJSON* arr = cJSON_AddArrayToObject(root.get(), "memoryinfo");
    for (const MemoryInfoEntry& m : entries) {
        cJSON* e = cJSON_CreateObject();
        addNum(e, "shmid", m.shmid);
        addNum(e, "semid", m.semid);
        addNum(e, "cameraid", m.cameraid);
        addNum(e, "size", m.size);
        addNum(e, "width", m.width);
        addNum(e, "height", m.height);
        addNum(e, "fps", m.fps);
        cJSON_AddItemToArray(arr, e);
    }
    return print(root.get());
}

// The counterpart of parseManualStop, using the same keys. The times are written as numbers: utc
// in ms since the epoch and the stop length in minutes.
QString manualStopBody(const QString& deviceId, const ManualStopRecord& r) {
    Json root(cJSON_CreateObject());
    cJSON* o = root.get();
    addText(o, "device_id", deviceId);
    addNum(o, "state", r.state);
    addNum(o, "utc", double(r.utc));
    addText(o, "stop_check_timeslot", r.timeslot);
    addNum(o, "stop_check_timelen", double(r.timelenMin));
    addNum(o, "timeout_time", double(r.timeoutTime));
    addText(o, "stop_check_reason", r.reason);
    addText(o, "operator_id", r.operatorId);
    addText(o, "disalarm_operator_id", r.disalarmOperatorId);
    return print(o);
}

// Every one of the nine members must be present with the right type, or nothing is changed.
// device_id is required but its value is discarded. The numbers are truncated toward zero by the
// integer casts.
bool parseManualStop(const QByteArray& json, ManualStopRecord& r) {
    const Json root = parse(json);
    if (!cJSON_IsObject(root.get()))
        return false;
    const cJSON* o = root.get();
    ManualStopRecord out;
    double state = 0, utc = 0, len = 0, timeout = 0;
    QString id;
    if (!readText(o, "device_id", id) || !readNumber(o, "state", state) ||
        !readNumber(o, "utc", utc) || !readText(o, "stop_check_timeslot", out.timeslot) ||
        !readNumber(o, "stop_check_timelen", len) || !readNumber(o, "timeout_time", timeout) ||
        !readText(o, "stop_check_reason", out.reason) ||
        !readText(o, "operator_id", out.operatorId) ||
        !readText(o, "disalarm_operator_id", out.disalarmOperatorId))
        return false;
    out.state = int(state);
    out.utc = qint64(utc);
    out.timelenMin = qint64(len);
    out.timeoutTime = qint64(timeout);
    // The record is built in a local copy and assigned only after every read has succeeded, so a
    // partial file never leaves r half-updated.
    r = out;
    return true;
}

// The open timeslot is marked by its "--:--" ending, which applyRestart looks for. For example, a
// stop at 08:15 gives "08:15---:--".
void applyStop(ManualStopRecord& r, const QDateTime& now) {
    r.state = 1;
    r.utc = now.toMSecsSinceEpoch();
    r.timeslot = now.toString(QStringLiteral("hh:mm")) + QStringLiteral("---:--");
}

// Only an open slot is closed, so a second restart neither rewrites the slot nor adds time twice.
// For example, with a stop at 08:15 and a restart at 09:40, the slot becomes "08:15-09:40" and
// timelenMin grows by 85. A clock that went backwards adds 0.
void applyRestart(ManualStopRecord& r, const QDateTime& now) {
    r.state = 0;
    if (r.timeslot.endsWith(QLatin1String("--:--"))) {
        const QDateTime stop = QDateTime::fromMSecsSinceEpoch(r.utc);
        r.timeslot = QStringLiteral("%1-%2").arg(stop.toString(QStringLiteral("hh:mm")),
                                                 now.toString(QStringLiteral("hh:mm")));
        r.timelenMin += std::max<qint64>(0, (now.toMSecsSinceEpoch() - r.utc) / 60000);
    }
}

// Run states 0, 1 and 2 each map to their own fixed text, and any other value gives an empty
// string.
QString runStateText(int runState) {
    switch (runState) {
        case 0:
            return QStringLiteral("停止检测");
        case 1:
            return QStringLiteral("正在检测");
        case 2:
            return QStringLiteral("模板训练中");
        default:
            return {};
    }
}

// Triggers 0 to 4 index the table, and anything else, including the -1 used for "none", gives an
// empty string.
QString triggerMethodText(int trigger) {
    static const char* const texts[] = {"开模到位", "安全门", "顶针", "模腔手动抓拍",
                                        "成品手动抓拍"};
    return trigger >= 0 && trigger < 5 ? QString::fromUtf8(texts[trigger]) : QString();
}

// Release codes 4 to 8 map to table entries 0 to 4. Any other code makes alarmReleaseBody send an
// empty method.
QString releaseMethodText(int code) {
    static const char* const texts[] = {"不检测此模解除", "添加为模板解除",
                                        "重新检测切换到模腔检测", "进行重检检测", "重检检测OK"};
    return code >= 4 && code <= 8 ? QString::fromUtf8(texts[code - 4]) : QString();
}

// Groups the flat region entries into camera, then detection, then region. Entries whose camera is
// out of range are left out. For example, entries (cam 1, det 0), (cam 0, det 2), (cam 1, det 1)
// give cameras [1, 0], and camera 1 gets detections [0, 1].
QString resultBody(const ResultFacts& f, const std::vector<RegionEntry>& entries) {
    Json root(cJSON_CreateObject());
    cJSON* o = root.get();
    addText(o, "device_id", f.deviceId);
    addNum(o, "utc", double(f.utc));
    addText(o, "state", f.state);
    addText(o, "detect_method", f.method);
    addText(o, "product_name", f.productName);
    addText(o, "product_serial", QString::number(f.productSerial));
    addNum(o, "product_num", f.productNum);
    addNum(o, "product_moldcavity", f.moldCavity);
    addText(o, "product_operator", f.operatorName);
    addNum(o, "result", f.ng ? 1 : 0);
    cJSON* arr = cJSON_AddArrayToObject(o, "array");
    // cameras in order of first appearance, detections likewise within a camera
    QList<int> cams;
    // A camera is accepted only when it is from 0 to 7 and no greater than cameraCount, and only
    // when its detection is from 0 to 4. ngCount and totalCount are indexed with it below.
    for (const RegionEntry& e : entries)
        if (e.camera >= 0 && e.camera <= f.cameraCount && e.camera < 8 && e.detection >= 0 &&
            e.detection <= 4 && !cams.contains(e.camera))
            cams << e.camera;
    for (int c : cams) {
        cJSON* cam = cJSON_CreateObject();
        addNum(cam, "camera_id", c + 1);
        addNum(cam, "device_ng", f.ngCount[c]);
        addNum(cam, "device_all", f.totalCount[c]);
        cJSON* dets = cJSON_AddArrayToObject(cam, "detect_array");
        QList<int> ds;
        for (const RegionEntry& e : entries)
            if (e.camera == c && e.detection >= 0 && e.detection <= 4 && !ds.contains(e.detection))
                ds << e.detection;
        for (int d : ds) {
            cJSON* det = cJSON_CreateObject();
            addNum(det, "detect_id", d + 1);
            cJSON* rois = cJSON_AddArrayToObject(det, "roi_array");
            // Regions keep the order in which they were added. A region listed twice is sent
            // twice. roi_id is the 0-based region plus 1.
            for (const RegionEntry& e : entries) {
                if (e.camera != c || e.detection != d)
                    continue;
                cJSON* r = cJSON_CreateObject();
                addNum(r, "roi_id", e.region + 1);
                addNum(r, "algorithm_type", e.algorithmType);
                addNum(r, "algorithm_result", e.result);
                addNum(r, "algorithm_premin", e.preMin);
                addNum(r, "algorithm_premax", e.preMax);
                addNum(r, "is_alarm", e.alarm ? 1 : 0);
                cJSON_AddItemToArray(rois, r);
            }
            cJSON_AddItemToArray(dets, det);
        }
        cJSON_AddItemToArray(arr, cam);
    }
    return print(o);
}

QString alarmReleaseBody(const QString& deviceId, qint64 bindUtc, qint64 utc, int code,
                         const QString& op) {
    Json root(cJSON_CreateObject());
    cJSON* o = root.get();
    addText(o, "device_id", deviceId);
    addNum(o, "bind_utc", double(bindUtc));
    addNum(o, "utc", double(utc));
    addText(o, "method", releaseMethodText(code));
    addText(o, "product_operator", op);
    return print(o);
}

// A negative duration counts as 0. Only the last 100 durations are kept, with the oldest dropped
// first, while alarmTotalMs keeps the full sum.
void ProductionFigures::addAlarm(qint64 ms) {
    ms = std::max<qint64>(0, ms);
    alarmTotalMs += ms;
    lastAlarmMs = ms;
    recentAlarmsMs.push_back(ms);
    if (recentAlarmsMs.size() > 100)
        recentAlarmsMs.erase(recentAlarmsMs.begin());
}

// The mean is over the kept durations only, at most 100, and uses integer division. It is 0 when
// none are kept. For example, 1000 and 2001 give 1500.
qint64 ProductionFigures::averageAlarmMs() const {
    if (recentAlarmsMs.empty())
        return 0;
    qint64 sum = 0;
    for (qint64 v : recentAlarmsMs)
        sum += v;
    return sum / qint64(recentAlarmsMs.size());
}

// Only positive region counts are written, as a flat list with 0-based camera, detect and region
// indices. fromJson reads that same list back.
QByteArray ProductionFigures::toJson() const {
    Json root(cJSON_CreateObject());
    cJSON* o = root.get();
    addNum(o, "start_utc", double(startUtc));
    addNum(o, "total_stop_alarm_timelen", double(alarmTotalMs));
    addNum(o, "now_monitor_period", double(lastAlarmMs));
    cJSON* recent = cJSON_AddArrayToObject(o, "recent_alarms");
    for (qint64 v : recentAlarmsMs)
        cJSON_AddItemToArray(recent, cJSON_CreateNumber(double(v)));
    cJSON* ng = cJSON_AddArrayToObject(o, "region_ng");
    for (int c = 0; c < 8; ++c)
        for (int d = 0; d < 8; ++d)
            for (int r = 0; r < 64; ++r)
                if (regionNg[c][d][r] > 0) {
                    cJSON* e = cJSON_CreateObject();
                    addNum(e, "camera", c);
                    addNum(e, "detect", d);
                    addNum(e, "region", r);
                    addNum(e, "count", regionNg[c][d][r]);
                    cJSON_AddItemToArray(ng, e);
                }
    char* text = cJSON_Print(o);
    QByteArray out(text ? text : "");
    cJSON_free(text);
    return out;
}

// Missing scalar members keep their defaults. Array members that are missing or are not arrays are
// skipped, because cJSON_ArrayForEach handles a null array. Values are read into a fresh record
// and assigned at the end, so a rejected file leaves *this unchanged.
bool ProductionFigures::fromJson(const QByteArray& json) {
    const Json root = parse(json);
    if (!cJSON_IsObject(root.get()))
        return false;
    ProductionFigures f;
    double v = 0;
    if (readNumber(root.get(), "start_utc", v))
        f.startUtc = qint64(v);
    if (readNumber(root.get(), "total_stop_alarm_timelen", v))
        f.alarmTotalMs = qint64(v);
    if (readNumber(root.get(), "now_monitor_period", v))
        f.lastAlarmMs = qint64(v);
    const cJSON* item = nullptr;
    cJSON_ArrayForEach(item, cJSON_GetObjectItemCaseSensitive(root.get(), "recent_alarms")) {
        // Non-numeric values are skipped, and anything past 100 numbers is ignored, matching the
        // limit kept by addAlarm.
        if (cJSON_IsNumber(item) && f.recentAlarmsMs.size() < 100)
            f.recentAlarmsMs.push_back(qint64(item->valuedouble));
    }
    cJSON_ArrayForEach(item, cJSON_GetObjectItemCaseSensitive(root.get(), "region_ng")) {
        double c = -1, d = -1, r = -1, n = 0;
        // An entry missing one of its four numbers is skipped, but an index outside 8 x 8 x 64
        // rejects the whole file. A negative count is stored as 0.
        if (!readNumber(item, "camera", c) || !readNumber(item, "detect", d) ||
            !readNumber(item, "region", r) || !readNumber(item, "count", n))
            continue;
        if (c < 0 || c > 7 || d < 0 || d > 7 || r < 0 || r > 63)
            return false;
        f.regionNg[int(c)][int(d)][int(r)] = int(std::max(0.0, n));
    }
    *this = f;
    return true;
}

// The camera entries are built only from the stored regionNg counts. Cameras and detections with
// no positive count are left out.
QString summaryBody(const SummaryFacts& f, const ProductionFigures& fig) {
    Json root(cJSON_CreateObject());
    cJSON* o = root.get();
    // The overall figures take the largest per-camera count, not the sum. For example, totals
    // {100, 90} and NG {5, 7} give watch 100 and ngAll 7. With 4 cavities, real_produce is (100 -
    // 7) * 4 = 372.
    const int watch = *std::max_element(f.totalCount.begin(), f.totalCount.end());
    const int ngAll = *std::max_element(f.ngCount.begin(), f.ngCount.end());
    addText(o, "device_id", f.deviceId);
    addNum(o, "state", f.state);
    addText(o, "product_name", f.productName);
    addText(o, "product_serial", QString::number(f.productSerial));
    addNum(o, "products_num", f.productsNum);
    addNum(o, "start_utc", double(fig.startUtc));
    addNum(o, "real_produce", double(qint64(watch - ngAll) * f.moldCavity));
    // stopMinutes is converted to ms before it is subtracted from the span since startUtc.
    addNum(o, "utc_watch_total", double(f.utc - fig.startUtc - f.stopMinutes * 60000));
    addNum(o, "total_stop_alarm_timelen", double(fig.alarmTotalMs));
    addNum(o, "watch_count_total", watch);
    addNum(o, "ng_count_total", ngAll);
    // The rate is in hundredths of a percent, using integer division. With the figures above, 7 *
    // 10000 / 100 = 700. It is 0 when nothing was watched.
    addNum(o, "ng_notification_rate", watch > 0 ? double(qint64(ngAll) * 10000 / watch) : 0);
    addNum(o, "watch_circle", double(qint64(f.cycleTime) * 100));
    addNum(o, "utc", double(f.utc));
    addText(o, "ng_image", f.ngImage);
    cJSON* camera = cJSON_AddObjectToObject(o, "camera");
    cJSON* ngArr = cJSON_AddArrayToObject(camera, "ng");
    for (int c = 0; c < 8; ++c) {
        bool any = false;
        for (const auto& d : fig.regionNg[c])
            any = any || std::any_of(d.begin(), d.end(), [](int n) { return n > 0; });
        if (!any)
            continue;
        cJSON* cam = cJSON_CreateObject();
        addText(cam, "camera_id", QString::number(c + 1));
        addNum(cam, "disalarm_timeout_time", 1);
        addNum(cam, "last_monitor_period", double(fig.alarmTotalMs));
        addNum(cam, "now_monitor_period", double(fig.lastAlarmMs));
        addNum(cam, "average_monitor_period", double(fig.averageAlarmMs()));
        cJSON* mons = cJSON_AddArrayToObject(cam, "ng_monitors");
        const int total = f.totalCount[c], ng = f.ngCount[c];
        // Each listed detection repeats its camera's NG and total counts. Only the alarm list
        // below differs from one detection to the next.
        for (int d = 0; d < 8; ++d) {
            const auto& regions = fig.regionNg[c][d];
            if (std::none_of(regions.begin(), regions.end(), [](int n) { return n > 0; }))
                continue;
            cJSON* m = cJSON_CreateObject();
            addNum(m, "time", d + 1);
            addNum(m, "ng_sum", ng);
            addNum(m, "produce", f.productsNum);
            addNum(m, "monitor_times", total);
            addNum(m, "ok_num", total - ng);
            addNum(m, "ok_rate", total > 0 ? double(qint64(total - ng) * 10000 / total) : 0);
            addNum(m, "not_ok_num", ng);
            addNum(m, "not_ok_rate", total > 0 ? double(qint64(ng) * 10000 / total) : 0);
            cJSON* alarms = cJSON_AddArrayToObject(m, "alarm");
            // Region numbers are sent 1-based, and alarm_result carries the stored NG count for
            // that region.
            for (int r = 0; r < 64; ++r) {
                if (regions[r] <= 0)
                    continue;
                cJSON* a = cJSON_CreateObject();
                addNum(a, "alarm_area_num", r + 1);
                addText(a, "alarm_algorithm_type", QStringLiteral("----"));
                addNum(a, "alarm_result", regions[r]);
                cJSON_AddItemToArray(alarms, a);
            }
            cJSON_AddItemToArray(mons, m);
        }
        cJSON_AddItemToArray(ngArr, cam);
    }
    return print(o);
}

// Every message type is allowed unless the file gives it an explicit JSON false under its decimal
// number, for example {"7": false}. Missing, true or non-boolean values leave the type on.
// Unreadable JSON allows everything, and ok reports only whether the text was a JSON object.
TypeSwitches parseTypeSwitches(const QByteArray& json, bool* ok) {
    TypeSwitches s;
    s.fill(true);
    const Json root = parse(json);
    if (ok)
        *ok = cJSON_IsObject(root.get());
    if (!cJSON_IsObject(root.get()))
        return s;
    for (int t = 0; t < kTypeCount; ++t) {
        const cJSON* v =
            cJSON_GetObjectItemCaseSensitive(root.get(), QByteArray::number(t).constData());
        if (cJSON_IsFalse(v))
            s[std::size_t(t)] = false;
    }
    return s;
}

// A message must contain exactly one blank-line separator. Otherwise kind keeps its default and
// the body stays empty. The first header line decides the kind by substring, in the order back,
// heart, reline, and any other message is a reply.
Incoming parseIncoming(const QByteArray& raw) {
    Incoming in;
    // read as text: it ends at the first zero byte
    const qsizetype nul = raw.indexOf('\0');
    const QByteArray text = nul < 0 ? raw : raw.left(nul);
    const QByteArray sep("\r\n\r\n");
    const qsizetype at = text.indexOf(sep);
    if (at < 0 || text.indexOf(sep, at + sep.size()) >= 0)
        return in;  // not exactly two parts
    const QByteArray head = text.left(at);
    const QList<QByteArray> lines = head.split('\n');
    if (head.isEmpty() || lines.isEmpty())
        return in;
    const QByteArray first = lines.first();
    in.body = text.mid(at + sep.size());
    if (first.contains("/back/")) {
        in.kind = Incoming::Ack;
    } else if (first.contains("/heart/")) {
        in.kind = Incoming::Heart;
    } else if (first.contains("/reline/")) {
        in.kind = Incoming::Reline;
    } else {
        in.kind = Incoming::Reply;
        // In a reply, any line containing "SessionId" with exactly one colon sets replyNo. For
        // example, "SessionId: 12" gives 12, and when several lines qualify the last readable one
        // wins.
        for (QByteArray line : lines) {
            line = line.trimmed();
            if (!line.contains("SessionId"))
                continue;
            const QList<QByteArray> kv = line.split(':');
            if (kv.size() != 2)
                continue;
            bool ok = false;
            const int n = kv[1].trimmed().toInt(&ok);
            if (ok)
                in.replyNo = n;
        }
    }
    return in;
}

void IncomingBuffer::append(const QByteArray& bytes) {
    m_buf += bytes;
}

// Takes one whole message, made of its header, separator and body, from the front of the buffer.
// For example, "H\r\nContent-Length: 3\r\n\r\nabcX" yields everything up to "abc" and keeps "X"
// for the next call.
bool IncomingBuffer::take(QByteArray& message) {
    const QByteArray sep("\r\n\r\n");
    const qsizetype at = m_buf.indexOf(sep);
    if (at < 0) {
        // Without a header end, bytes pile up until they pass kLimit. Then they are all discarded
        // and an error is recorded.
        if (m_buf.size() > kLimit) {
            m_error =
                QStringLiteral("%1 bytes without a message header end dropped").arg(m_buf.size());
            m_buf.clear();
        }
        return false;
    }
    const qsizetype bodyStart = at + sep.size();
    qsizetype length = -1;
    for (const QByteArray& raw : m_buf.left(at).split('\n')) {
        const QByteArray line = raw.trimmed();
        // The header name is matched without regard to case. The 15 skipped characters are
        // "content-length:". If the length appears more than once, the last valid one is used.
        if (!line.toLower().startsWith("content-length:"))
            continue;
        bool ok = false;
        const qlonglong n = line.mid(15).trimmed().toLongLong(&ok);
        if (!ok || n < 0 || n > kLimit) {
            m_error = QStringLiteral("message with length \"%1\" dropped")
                          .arg(QString::fromLatin1(line.mid(15).trimmed().left(40)));
            m_buf.remove(0, bodyStart);  // its header goes; what follows may be whole
            return false;
        }
        length = qsizetype(n);
    }
    if (length < 0)
        length = m_buf.size() - bodyStart;  // no length: the body is what came with it
    // The body is still short. The buffer is cleared only when the declared message could never
    // fit within kLimit plus 4096 bytes. Otherwise the call waits for more data.
    if (m_buf.size() - bodyStart < length) {
        if (bodyStart + length > kLimit + 4096) {
            m_error = QStringLiteral("oversized message dropped");
            m_buf.clear();
        }
        return false;  // the rest of the body is still on its way
    }
    message = m_buf.left(bodyStart + length);
    m_buf.remove(0, bodyStart + length);
    return true;
}

// Returns the last recorded drop reason and clears it, so each error is reported once. Only the
// most recent error is kept.
QString IncomingBuffer::takeError() {
    return std::exchange(m_error, QString());
}

}  // namespace net
