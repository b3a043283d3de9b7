/*
 * Runs a localhost TCP server for one network client script and feeds it framed messages about
 * production. The constructor reads the link switch from PARAM.db. Only when it is non-zero does
 * it listen, start the heartbeat timer, open shared video memory and load the saved stop record,
 * statistics and per-type switches. Outgoing bodies pass through a SendQueue that pump drains,
 * driven by a single-shot timer and acknowledgements; incoming bytes are split by an
 * IncomingBuffer and dispatched in handle. Heartbeats, or their absence, drive the connection
 * state and client restarts, while a send timer posts grabbed camera frames to shared memory.
 */
#include "cnt_net.h"

#include "atomicfile.h"
#include "platform.h"
#include "sendqueue.h"
#include "sharedvideo.h"
#include "systemparams.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QHostInfo>
#include <QIODevice>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTcpSocket>
#include <QTimerEvent>

namespace {

// The heartbeat check runs once a minute; the send timer fires every 50 ms, 20 times a second.
constexpr int kHeartPeriodMs = 60000;
constexpr int kSendPeriodMs = 50;
// Frame rates picked by cnt_net index 2; an index outside 0..4 falls back to entry 3, 15.
constexpr int kFps[] = {5, 10, 15, 20, 25};

// The first integer of the "CntNet" row; -1 when PARAM.db cannot be read.
int readLinkSwitch(const QString& dir) {
    // A named connection, so it can be removed afterwards; the inner braces end db's scope before
    // removeDatabase runs.
    const QString name = QStringLiteral("isopen");
    int value = -1;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(dir + QStringLiteral("/PARAM.db"));
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (QFile::exists(db.databaseName()) && db.open()) {
            QSqlQuery q(db);
            // Once the database is open, a missing row or failed query counts as 0 (off), never
            // -1.
            value = 0;
            if (q.exec(QStringLiteral("select value from sysparam where name='CntNet'")) &&
                q.next()) {
                const std::vector<int> v = params::parseIntegers(q.value(0).toString());
                // An empty value also counts as off.
                value = v.empty() ? 0 : v.front();
            }
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return value;
}

bool writeBytes(const QString& path, const QByteArray& bytes) {
    // The write callback reports success only when every byte went out.
    return writeFileAtomically(path,
                               [&bytes](QIODevice& d) { return d.write(bytes) == bytes.size(); });
}

QByteArray readSmall(const QString& path, qint64 limit) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // At most limit bytes are read, so an oversized file reaches the parsers cut short rather than
    // refused.
    return f.read(limit);
}

// A line of the log that shows what came in without flooding it.
QString preview(const QByteArray& bytes) {
    // Keeps 60 bytes and turns control and non-ASCII bytes into ".", so binary input cannot break
    // the log line.
    QByteArray b = bytes.left(60);
    for (char& ch : b)
        if (uchar(ch) < 0x20 || uchar(ch) >= 0x7f)
            ch = '.';
    return QString::fromLatin1(b);
}

}  // namespace

CNT_Net::CNT_Net(Options options, QObject* parent)
    : QTcpServer(parent), m_o(std::move(options)), m_queue(std::make_unique<net::SendQueue>()) {
    // Every message type stays on until whichsend.config is read.
    m_switches.fill(true);
    m_deviceId = m_o.deviceId.isEmpty() ? QHostInfo::localHostName() : m_o.deviceId;
    m_pump.setSingleShot(true);
    // pump also runs whenever this single-shot timer expires; pump rearms it while the queue has a
    // deadline.
    connect(&m_pump, &QTimer::timeout, this, [self = this] { self->pump(); });
    const int link = readLinkSwitch(m_o.dir);
    // -1 means PARAM.db is missing or would not open: no server, timers or video, and the object
    // stays disabled.
    if (link < 0) {
        qWarning() << "ErrorOpen";
        return;
    }
    if (link == 0)
        return;
    // dataPath("") is the data folder itself.
    QDir().mkpath(dataPath(""));
    QFile::remove(m_o.dir + QStringLiteral("/cnt_net/chknettimes"));
    if (!listen(QHostAddress::LocalHost, m_o.port))
        qWarning() << "CNT: cannot listen on port" << m_o.port << errorString();
    else
        qDebug() << "CNT: server is alread open...";
    // The heartbeat timeout counts from here, so the first check gives the client a full period.
    m_lastHeard = m_o.clock->now();
    m_heartTimer = startTimer(kHeartPeriodMs);
    m_video = std::make_unique<net::SharedVideo>(m_o.shmKeyPath);
    loadDataFiles();
    // Set only after the data files are loaded; startClient, createSlot and startSendTimer do
    // nothing without it.
    m_enabled = true;
    bool ok = false;
    const QByteArray config =
        readSmall(m_o.dir + QStringLiteral("/cnt_net/whichsend.config"), 65536);
    // A missing or empty file gives no warning.
    m_switches = net::parseTypeSwitches(config, &ok);
    if (!ok && !config.isEmpty())
        qWarning() << "CNT: whichsend.config is not a JSON object; every message stays on";
}

CNT_Net::~CNT_Net() {
    m_handOff.reset();  // the copy thread goes before the segments
    if (m_client) {
        // Kills the client script this object started, waiting at most one second for it.
        m_client->kill();
        m_client->waitForFinished(1000);
    }
}

QString CNT_Net::dataPath(const char* name) const {
    return m_o.dir + QStringLiteral("/cnt_net/data/") + QLatin1String(name);
}

int CNT_Net::queuedFrames() const {
    return m_queue->size();
}

int CNT_Net::cnt(int pos) const {
    return m_params ? m_params->cnt_net[std::size_t(pos)]
                    : SystemParams{}.cnt_net[std::size_t(pos)];
}

QString CNT_Net::text(const QByteArray& field, bool utf8) const {
    // Cuts the field at its first NUL byte, or keeps it whole without one; utf8 picks the
    // decoding.
    const QByteArray b = field.left(field.indexOf('\0') < 0 ? field.size() : field.indexOf('\0'));
    return utf8 ? QString::fromUtf8(b) : QString::fromLatin1(b);
}

CNT_Net::CycleFacts CNT_Net::facts() const {
    return m_facts ? m_facts() : CycleFacts{};
}

bool CNT_Net::allowed(int type) const {
    // A message needs a valid type number, its switch on and the link up; every send method checks
    // this first.
    return type >= 0 && type < net::kTypeCount && m_switches[std::size_t(type)] && linkUp();
}

// Acts only for an enabled monitor whose client script exists; an injected startClient option
// replaces launching python3.
void CNT_Net::startClient() {
    if (!m_enabled)
        return;
    const QString script = m_o.dir + QStringLiteral("/cnt_net/runNetClient.py");
    if (!QFile::exists(script))
        return;
    if (m_o.startClient) {
        m_o.startClient();
        return;
    }
    if (m_client && m_client->state() != QProcess::NotRunning) {
        // the client this monitor started, by its own handle; it is reaped
        // when it has ended, without waiting here
        QProcess* old = m_client;
        connect(old, &QProcess::finished, old, &QObject::deleteLater);
        old->kill();
        m_client = nullptr;
    }
    if (!m_client) {
        m_client = new QProcess(this);
        m_client->setProcessChannelMode(QProcess::ForwardedChannels);
        m_client->setWorkingDirectory(m_o.dir);
    }
    // The script path is relative and resolves against the working directory, m_o.dir.
    m_client->start(QStringLiteral("python3"), {QStringLiteral("./cnt_net/runNetClient.py")});
}

void CNT_Net::setConnected(bool on) {
    // connectionChanged fires only on a real change of state.
    if (m_connected == on)
        return;
    m_connected = on;
    emit connectionChanged(on);
}

void CNT_Net::incomingConnection(qintptr descriptor) {
    auto* socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    if (m_socket) {
        // one client only: the newer connection replaces the older
        m_socket->disconnect(this);
        m_socket->abort();
        m_socket->deleteLater();
        // The queue learns the old connection is gone, and the memory info is marked unsent so the
        // new client receives it again.
        m_queue->connectionLost();
        m_memoryInfoSent = false;
    }
    m_socket = socket;
    // A fresh buffer, so half a message from the old socket cannot join the new stream.
    m_in = net::IncomingBuffer();
    qDebug() << "CNT: new connected";
    connect(socket, &QTcpSocket::disconnected, this, &CNT_Net::SlotDisConnetced);
    connect(socket, &QTcpSocket::readyRead, this, &CNT_Net::SlotReadyRead);
    m_lastHeard = m_o.clock->now();
    setConnected(true);
    // With a video mode set (cnt(1) non-zero) the new client gets the memory info at once.
    if (cnt(1) != 0)
        sendMemoryInfo();
    pump();
}

void CNT_Net::SlotDisConnetced() {
    auto* socket = qobject_cast<QTcpSocket*>(sender());
    if (socket && socket != m_socket)
        return;  // an older connection that was already replaced
    qDebug() << "CNT: has disconnect";
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->deleteLater();
    }
    m_socket = nullptr;
    m_queue->connectionLost();
    m_memoryInfoSent = false;
    setConnected(false);
    if (m_video)
        m_video->raiseAll();
}

void CNT_Net::SlotReadyRead() {
    if (!m_socket)
        return;
    // Reads in chunks of at most kLimit and handles every complete message after each chunk, then
    // reports any error the buffer collected.
    while (m_socket && m_socket->bytesAvailable() > 0) {
        m_in.append(m_socket->read(net::IncomingBuffer::kLimit));
        QByteArray message;
        while (m_in.take(message))
            handle(message);
        const QString error = m_in.takeError();
        if (!error.isEmpty())
            qWarning() << "CNT: bad input from the client:" << error;
    }
}

void CNT_Net::handle(const QByteArray& message) {
    const net::Incoming in = net::parseIncoming(message);
    switch (in.kind) {
        case net::Incoming::Invalid:
            qWarning() << "CNT: ignored a message that is not request-style:" << preview(message);
            break;
        case net::Incoming::Ack:
            // An acknowledgement lets the queue move on, so pump runs at once.
            m_queue->acknowledge();
            pump();
            break;
        case net::Incoming::Heart:
            // A heartbeat marks the link connected only while a socket exists, and always resets
            // the timeout.
            if (m_socket)
                setConnected(true);
            m_lastHeard = m_o.clock->now();
            break;
        case net::Incoming::Reline:
            // The client asked for a restart: the connection counts as lost and the script is
            // started again.
            setConnected(false);
            if (m_enabled) {
                qDebug() << "(recv info) 'ZizUvoduv' will restart...";
                startClient();
            }
            m_lastHeard = m_o.clock->now();
            break;
        case net::Incoming::Reply:
            if (in.replyNo == net::kProductNames)
                emit productNamesReceived(in.body);
            else if (in.replyNo == net::kReminders)
                emit remindersReceived(in.body);
            else
                qWarning() << "CNT: ignored reply" << in.replyNo << preview(message);
            break;
    }
}

void CNT_Net::TimerHeart() {
    const QDateTime now = m_o.clock->now();
    // Example: last heard 30 s before a check, m_lastHeard becomes now; with no heartbeat before
    // the next check 60 s later, 60000 ms is not below 59001 and the client is restarted.
    if (m_lastHeard.msecsTo(now) < 59001) {
        m_lastHeard = now;
        if (m_socket)
            setConnected(true);
        return;
    }
    setConnected(false);
    if (m_enabled) {
        qDebug() << "(hearttimes timeout) 'ZizUvoduv' will restart...";
        startClient();
        // The clock restarts so the new client gets a full period before it could be restarted
        // again.
        m_lastHeard = now;
    }
}

void CNT_Net::timerEvent(QTimerEvent* event) {
    // The pump timer is a QTimer signal, so only the heartbeat and send timer ids arrive here.
    if (event->timerId() == m_heartTimer) {
        TimerHeart();
    } else if (event->timerId() == m_sendTimer) {
        refreshVideo();
    } else {
        QTcpServer::timerEvent(event);
    }
}

void CNT_Net::queue(int type, const QString& body) {
    if (!m_queue->push(net::frame(type, body)))
        qWarning() << "CNT: send queue full, the oldest message was dropped";
    // pump runs after every push so an idle connection sends at once.
    pump();
}

void CNT_Net::pump() {
    const qint64 now = m_o.clock->now().toMSecsSinceEpoch();
    // Bytes come out only while connected with a socket. A deadline 120 ms ahead arms the timer
    // for 120 ms, at most kWaitMs; a past deadline gives 0, and -1 leaves the timer unarmed.
    const QByteArray out = m_queue->poll(now, m_connected && m_socket);
    if (!out.isEmpty() && m_socket)
        m_socket->write(out);  // asynchronous: the event loop writes it out
    const qint64 due = m_queue->nextDeadline();
    if (due >= 0)
        m_pump.start(int(std::clamp<qint64>(due - now, 0, net::SendQueue::kWaitMs)));
}

// ---- messages ----

void CNT_Net::sendOperationRecord(const QString& line, qint64 utcMs) {
    if (allowed(net::kOperationRecord))
        queue(net::kOperationRecord,
              net::operationRecordBody(
                  m_deviceId, text(m_params ? m_params->cnt_operator : QByteArray(), false), utcMs,
                  line));
}

void CNT_Net::sendDeviceConfig(const net::DeviceFacts& f) {
    // Needs the parameters; the device id always replaces the one in the given facts.
    if (!allowed(net::kDeviceConfig) || !m_params)
        return;
    net::DeviceFacts facts = f;
    facts.deviceId = m_deviceId;
    queue(net::kDeviceConfig, net::deviceConfigBody(*m_params, facts));
}

void CNT_Net::sendNgImage(const QString& path) {
    if (allowed(net::kNgImage))
        queue(net::kNgImage, path);
}

void CNT_Net::sendTemplateImage(const QString& path) {
    if (allowed(net::kTemplateImage))
        queue(net::kTemplateImage, path);
}

void CNT_Net::sendSummary(const QString& ngImage) {
    if (!allowed(net::kSummary))
        return;
    const CycleFacts f = facts();
    const qint64 now = m_o.clock->now().toMSecsSinceEpoch();
    // The statistics start counting from the first summary when none was loaded.
    if (m_figures.startUtc == 0)
        m_figures.startUtc = now;
    net::SummaryFacts s;
    s.deviceId = m_deviceId;
    // runState 0 becomes 1, 1 becomes 0, any other value 2.
    s.state = f.runState == 0 ? 1 : f.runState == 1 ? 0 : 2;
    if (m_params) {
        s.productName = text(m_params->cnt_pro_name, true);
        s.productSerial = cnt(7);
        s.productsNum = cnt(6);
        s.moldCavity = cnt(5);
    }
    s.utc = now;
    s.stopMinutes = m_manualStop.timelenMin;
    s.cycleTime = f.cycleTime;
    s.ngImage = ngImage;
    s.ngCount = f.ngCount;
    s.totalCount = f.totalCount;
    // Figures are written to data/Statistics before each summary is queued, so a restart resumes
    // from them.
    saveFigures();
    queue(net::kSummary, net::summaryBody(s, m_figures));
}

void CNT_Net::sendRoiConfig(int camera, int detection, const std::vector<net::NetRoi>& rois) {
    if (allowed(net::kRoiConfig))
        queue(net::kRoiConfig, net::roiConfigBody(m_deviceId, camera, detection, rois));
}

void CNT_Net::sendStartStop(bool running) {
    if (!allowed(net::kManualStop))
        return;
    const QDateTime now = m_o.clock->now();
    if (running)
        net::applyRestart(m_manualStop, now);
    else
        net::applyStop(m_manualStop, now);
    m_operator = m_params ? text(m_params->cnt_operator, false) : QString();
    // The operator is refreshed from the parameters and recorded as both the stopping and the
    // alarm-clearing operator.
    m_manualStop.operatorId = m_manualStop.disalarmOperatorId = m_operator;
    const QString body = net::manualStopBody(m_deviceId, m_manualStop);
    // The body also goes to data/ManualStop, which loadDataFiles reads back at the next start.
    if (!writeBytes(dataPath("ManualStop"), body.toUtf8()))
        qWarning() << "CNT: cannot write" << dataPath("ManualStop");
    queue(net::kManualStop, body);
}

void CNT_Net::sendTemplateChange(int camera, int detection, const QString& file) {
    if (allowed(net::kTemplateChange))
        queue(net::kTemplateChange,
              net::templateChangeBody(m_deviceId, camera + 1, detection + 1, file,
                                      m_o.clock->now().toMSecsSinceEpoch(), m_operator));
}

void CNT_Net::requestProductNames() {
    if (allowed(net::kProductNames))
        queue(net::kProductNames, QString());
}

void CNT_Net::requestReminders() {
    if (allowed(net::kReminders))
        queue(net::kReminders, QString());
}

void CNT_Net::sendNgVideo(bool ng) {
    // Also needs cnt(1) and cnt(3) non-zero.
    if (allowed(net::kNgVideo) && cnt(1) != 0 && cnt(3) != 0)
        queue(net::kNgVideo,
              net::ngVideoBody(m_deviceId,
                               m_params ? text(m_params->cnt_pro_name, true) : QString(), ng));
}

void CNT_Net::sendSmsAlarm(int detection, int ngRegions) {
    // Also needs cnt(4) non-zero and the parameters for the technician's name and number.
    if (allowed(net::kSmsAlarm) && cnt(4) != 0 && m_params)
        queue(net::kSmsAlarm, net::smsAlarmBody(m_deviceId, detection + 1, ngRegions,
                                                text(m_params->cnt_msg_tech_name, false),
                                                text(m_params->cnt_msg_tech_num, false)));
}

void CNT_Net::sendResult(bool ng) {
    // Without the link nothing is counted either, so NG counts and alarms pause with the
    // connection.
    if (!linkUp())
        return;
    const CycleFacts f = facts();
    if (ng) {
        // the per-region NG counts of the summary, and the alarm messages
        int lastDetection = -1, regions = 0;
        for (const net::RegionEntry& e : m_entries) {
            // Entries outside 8 cameras, 8 detections and 64 regions are skipped so they cannot
            // index past regionNg.
            if (!e.alarm || e.camera < 0 || e.camera > 7 || e.detection < 0 || e.detection > 7 ||
                e.region < 0 || e.region > 63)
                continue;
            ++m_figures.regionNg[e.camera][e.detection][e.region];
            // Example: alarms on detections 0 and 2, two of them on 2: lastDetection is 2, regions
            // is 2, and the alarm names detection 3.
            lastDetection = std::max(lastDetection, e.detection);
        }
        for (const net::RegionEntry& e : m_entries)
            regions += e.alarm && e.detection == lastDetection;
        saveFigures();
        sendNgVideo(true);
        if (lastDetection >= 0)
            sendSmsAlarm(lastDetection, regions);
    }
    // The counting above runs even when result messages are switched off.
    if (!allowed(net::kResult))
        return;
    net::ResultFacts r;
    r.deviceId = m_deviceId;
    r.utc = m_o.clock->now().toMSecsSinceEpoch();
    r.state = net::runStateText(f.runState);
    r.method = net::triggerMethodText(f.trigger);
    if (m_params) {
        r.productName = text(m_params->cnt_pro_name, true);
        r.operatorName = text(m_params->cnt_operator, false);
        r.productSerial = cnt(7);
        r.productNum = cnt(6);
        r.moldCavity = cnt(5);
    }
    r.ng = ng;
    r.cameraCount = f.cameraCount;
    r.ngCount = f.ngCount;
    r.totalCount = f.totalCount;
    // Kept for the alarm release message, which refers back to this result's time.
    m_lastResultUtc = r.utc;
    queue(net::kResult, net::resultBody(r, m_entries));
}

void CNT_Net::sendAlarmRelease(qint64 durationMs) {
    if (!linkUp())
        return;
    // The alarm duration enters the statistics before the release message is queued.
    m_figures.addAlarm(durationMs);
    saveFigures();
    sendNgVideo(false);
    if (allowed(net::kAlarmRelease))
        queue(net::kAlarmRelease,
              net::alarmReleaseBody(m_deviceId, m_lastResultUtc,
                                    m_o.clock->now().toMSecsSinceEpoch(), facts().releaseCode,
                                    m_params ? text(m_params->cnt_operator, false) : QString()));
}

void CNT_Net::resetStatistics() {
    // Deleting both files and reloading resets the stop record and figures to their defaults.
    QFile::remove(dataPath("Statistics"));
    QFile::remove(dataPath("ManualStop"));
    loadDataFiles();
}

void CNT_Net::loadDataFiles() {
    m_manualStop = net::ManualStopRecord();
    const QByteArray stop = readSmall(dataPath("ManualStop"), 8192);
    if (!stop.isEmpty()) {
        if (net::parseManualStop(stop, m_manualStop)) {
            // A parsed record also restores the last operator.
            m_operator = m_manualStop.operatorId;
        } else {
            qWarning() << "CNT: data/ManualStop lacks a key, removed";
            QFile::remove(dataPath("ManualStop"));
        }
    }
    m_figures = net::ProductionFigures();
    const QByteArray stats = readSmall(dataPath("Statistics"), 1 << 20);
    // A file that does not parse resets the figures and is deleted, so the next save starts
    // afresh.
    if (!stats.isEmpty() && !m_figures.fromJson(stats)) {
        qWarning() << "CNT: data/Statistics unreadable or out of range, removed";
        QFile::remove(dataPath("Statistics"));
        m_figures = net::ProductionFigures();
    }
}

void CNT_Net::saveFigures() {
    if (!writeBytes(dataPath("Statistics"), m_figures.toJson()))
        qWarning() << "CNT: cannot write" << dataPath("Statistics");
}

// ---- shared-memory video ----

void CNT_Net::createSlot(int camera, int width, int height) {
    if (!m_enabled || !m_video)
        return;
    const int rate = cnt(2);
    // Example: cnt(2) of 1 gives 10 fps; 7 or -1 gives the fallback 15.
    m_video->createSlot(camera, width, height, kFps[rate >= 0 && rate < 5 ? rate : 3]);
}

void CNT_Net::startSendTimer(QSize screen, std::function<cv::Mat(int)> grab) {
    if (!m_enabled || !m_video)
        return;
    m_grab = std::move(grab);
    // Mode 1 shares the screen as slot 0.
    if (cnt(1) == 1)
        createSlot(0, screen.width(), screen.height());
    // The hand-off and the 50 ms send timer start once, when the video is ready; later calls do
    // not start a second timer.
    if (m_video->ready() && !m_sendTimer) {
        m_handOff = std::make_unique<net::FrameHandOff>(*m_video);
        m_sendTimer = startTimer(kSendPeriodMs);
    }
    if (cnt(1) != 0 && m_connected)
        sendMemoryInfo();
}

void CNT_Net::sendMemoryInfo() {
    // Sent once per connection, and only when the video memory is ready.
    if (!allowed(net::kMemoryInfo) || m_memoryInfoSent || !m_video || !m_video->ready())
        return;
    m_memoryInfoSent = true;
    queue(net::kMemoryInfo, net::memoryInfoBody(m_video->memoryInfo()));
}

void CNT_Net::refreshVideo() {
    const int mode = cnt(1);
    // Frames go out only in modes 1 and 2, with the link up, the memory info sent, a hand-off and
    // a grab function.
    if ((mode != 1 && mode != 2) || !linkUp() || !m_memoryInfoSent || !m_handOff || !m_grab)
        return;
    // A user name field reading "null" turns frame posting off.
    if (m_params && text(m_params->cnt_use_name, false) == QLatin1String("null"))
        return;
    const QString stamp =
        mode == 2 ? m_o.clock->now().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss ")) : QString();
    for (const net::MemoryInfoEntry& e : m_video->memoryInfo()) {
        if (!m_video->usable(e.cameraid) || m_handOff->busy(e.cameraid))
            continue;  // the previous frame of this slot is still being copied
        cv::Mat frame = m_grab(e.cameraid);
        // An empty grab is skipped and the slot is tried again at the next tick.
        if (!frame.empty())
            m_handOff->post(e.cameraid, std::move(frame), stamp);
    }
}
