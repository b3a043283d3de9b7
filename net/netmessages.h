#pragma once

// The messages of the plant link as plain functions: every body the monitor
// sends to the network client, the frame header, and the reading of what the
// client sends back. Nothing here touches a socket or a file.

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <array>
#include <optional>
#include <vector>

struct SystemParams;

namespace net {

// Message types of the plant link (the switch table covers 0..20).
enum MessageType {
    kOperationRecord = 1,
    kDeviceConfig = 2,
    kNgImage = 5,
    kTemplateImage = 6,
    kSummary = 7,
    kRoiConfig = 8,
    kMemoryInfo = 9,
    kManualStop = 10,
    kTemplateChange = 11,
    kProductNames = 14,
    kNgVideo = 15,
    kSmsAlarm = 16,
    kReminders = 17,
    kResult = 18,
    kAlarmRelease = 20,
    kTypeCount = 21
};

// One frame: "<type>:<UTF-8 byte length of body>:..!" followed by the body,
// all as UTF-8.
QByteArray frame(int type, const QString& body);

// What frame() made, read back by a peer.
struct Frame {
    int type = 0;
    QByteArray body;
};

// Takes the first whole frame off the front of `buffer`, which collects what a
// peer received; nullopt while the frame is still incomplete. A header that is
// not "<type>:<length>" is dropped up to its marker, so the stream goes on.
std::optional<Frame> takeFrame(QByteArray& buffer);

// ---- form bodies ----
QString operationRecordBody(const QString& deviceId, const QString& op, qint64 utcMs,
                            const QString& text);
QString templateChangeBody(const QString& deviceId, int cameraId, int detectId,
                           const QString& templateName, qint64 utcMs, const QString& op);
QString ngVideoBody(const QString& deviceId, const QString& product, bool ng);
QString smsAlarmBody(const QString& deviceId, int checkId, int productCount,
                     const QString& workerName, const QString& mobile);

// ---- JSON bodies (cJSON's formatted print, keys in insertion order) ----

// What the device-configuration message needs beside the parameter record.
struct DeviceFacts {
    QString deviceId;
    int language = 0;
    std::array<int, 8> ngCount{}, totalCount{};
    std::array<QString, 8> serials;
};
QString deviceConfigBody(const SystemParams& p, const DeviceFacts& f);

// One region as the region-configuration message reports it.
struct NetRoi {
    int minWH = 0, sensitivity = 0, area = 0, function = 0, outputNo = 0;
    int shape = 0;                           // 0 rectangle, 1 circle, 2 polygon
    std::vector<std::array<int, 2>> points;  // rectangle 2 corners, circle centre, polygon vertices
    int radius1 = 0, radius2 = 0;            // circle radii as stored
};
QString roiConfigBody(const QString& deviceId, int camera, int detection,
                      const std::vector<NetRoi>& rois);

// One shared-memory slot of the memory-info message.
struct MemoryInfoEntry {
    int shmid = -1, semid = -1, cameraid = 0, size = 0, width = 0, height = 0, fps = 0;
};
QString memoryInfoBody(const std::vector<MemoryInfoEntry>& entries);

// The manual-stop record (type 10), also kept in "data/ManualStop".
struct ManualStopRecord {
    int state = 2;
    qint64 utc = 0;
    QString timeslot;
    qint64 timelenMin = 0;
    qint64 timeoutTime = 0;
    QString reason;
    QString operatorId;
    QString disalarmOperatorId;
};
QString manualStopBody(const QString& deviceId, const ManualStopRecord& r);
// Reads a stored record; false when it is not JSON or lacks one of its keys.
bool parseManualStop(const QByteArray& json, ManualStopRecord& r);
// "hh:mm---:--" at a stop; "hh:mm-hh:mm" and the minutes added at a restart.
void applyStop(ManualStopRecord& r, const QDateTime& now);
void applyRestart(ManualStopRecord& r, const QDateTime& now);

// One judged region for the result message.
struct RegionEntry {
    int camera = 0, detection = 0, region = 0;
    int algorithmType = 0, result = 0, preMin = 0, preMax = 0;
    bool alarm = false;
};
struct ResultFacts {
    QString deviceId;
    qint64 utc = 0;
    QString state;   // "正在检测", "模板训练中", "停止检测" or empty
    QString method;  // trigger text or empty
    QString productName, operatorName;
    int productSerial = 0, productNum = 0, moldCavity = 0;
    bool ng = false;
    int cameraCount = 0;
    std::array<int, 8> ngCount{}, totalCount{};
};
QString resultBody(const ResultFacts& f, const std::vector<RegionEntry>& entries);

// Texts of the result's state and trigger.
QString runStateText(int runState);  // 0 stopped, 1 detecting, 2 training
QString triggerMethodText(
    int trigger);  // 0 mould open, 1 safety door, 2 ejector, 3 cavity snap, 4 product snap
QString releaseMethodText(int code);  // release codes 4..8

QString alarmReleaseBody(const QString& deviceId, qint64 bindUtc, qint64 utc, int code,
                         const QString& op);

// Production figures behind the summary (type 7), kept in "data/Statistics".
struct ProductionFigures {
    qint64 startUtc = 0;
    qint64 alarmTotalMs = 0;
    qint64 lastAlarmMs = 0;
    std::vector<qint64> recentAlarmsMs;  // the last at most 100 alarm durations
    // NG cycles per camera, detection and region
    std::array<std::array<std::array<int, 64>, 8>, 8> regionNg{};

    void addAlarm(qint64 ms);
    qint64 averageAlarmMs() const;
    QByteArray toJson() const;
    // False when the text is not a stored record or holds an index out of range.
    bool fromJson(const QByteArray& json);
};
struct SummaryFacts {
    QString deviceId;
    int state = 2;
    QString productName;
    int productSerial = 0, productsNum = 0, moldCavity = 0;
    qint64 utc = 0;
    qint64 stopMinutes = 0;
    int cycleTime = 0;  // last cycle time of the main window
    QString ngImage = QStringLiteral("null");
    std::array<int, 8> ngCount{}, totalCount{};
};
QString summaryBody(const SummaryFacts& f, const ProductionFigures& fig);

// ---- the message-type switch table ("whichsend.config") ----
using TypeSwitches = std::array<bool, kTypeCount>;
// All enabled, then every key "0".."20" whose value is false switches its type off.
// Text that is not a JSON object leaves all enabled; ok tells which.
TypeSwitches parseTypeSwitches(const QByteArray& json, bool* ok = nullptr);

// ---- incoming ----
struct Incoming {
    enum Kind { Invalid, Ack, Heart, Reline, Reply };
    Kind kind = Invalid;
    int replyNo = -1;  // Reply: the SessionId number, -1 when none
    QByteArray body;
};
// One request-style message: request line and header lines, "\r\n\r\n", body.
Incoming parseIncoming(const QByteArray& text);

// Gathers the client's bytes into messages. A message ends with its body: the
// "Content-Length" header's bytes when given, else everything that arrived with
// it. Input that cannot become a message (no header end within the limit, a
// length beyond it) is dropped and reported through error().
class IncomingBuffer {
public:
    static constexpr int kLimit = 65535;
    void append(const QByteArray& bytes);
    // The next complete message; false when none is complete.
    bool take(QByteArray& message);
    // Why the last input was dropped (empty when nothing was); cleared by reading.
    QString takeError();
    int pending() const { return int(m_buf.size()); }

private:
    QByteArray m_buf;
    QString m_error;
};

}  // namespace net
