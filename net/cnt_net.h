#pragma once

// The plant link: a local TCP service on 127.0.0.1:8890 for the network client
// process ("./cnt_net/runNetClient.py"), which relays the monitor's messages to
// the plant's data server, and the shared-memory video beside it.
//
// Other parts of the monitor call the send… operations when something
// reportable happens; each checks its message type's switch
// ("./cnt_net/whichsend.config") and the link state and otherwise does nothing.
// Everything here runs on the GUI thread except the copying of video frames,
// which has its own thread.

#include "netmessages.h"

#include <QByteArray>
#include <QDateTime>
#include <QElapsedTimer>
#include <QPointer>
#include <QTcpServer>
#include <QTimer>
#include <functional>
#include <memory>
#include <opencv2/core.hpp>

class Clock;
class QProcess;
class QTcpSocket;
struct SystemParams;

namespace net {
class FrameHandOff;
class SendQueue;
class SharedVideo;
}  // namespace net

class CNT_Net : public QTcpServer {
    Q_OBJECT
public:
    struct Options {
        QString dir;             // working directory (holds PARAM.db and cnt_net/)
        Clock* clock = nullptr;  // wall clock for message times (required)
        quint16 port = 8890;     // tests only: the client always uses 8890
        QString deviceId;        // empty: the host name
        QByteArray shmKeyPath = "/tmp";
        // Starts the client script; default: python3 with the script's path
        // as its argument, through QProcess, in dir.
        std::function<void()> startClient;
    };

    // What the cycle's side knows when a message is built.
    struct CycleFacts {
        int runState = 2;  // 0 stopped, 1 detecting, 2 training / other
        int cameraCount = 0;
        std::array<int, 8> ngCount{}, totalCount{};
        int cycleTime = 0;  // last cycle time shown by the main window
        int trigger = -1;   // trigger of the detection just judged
        int releaseCode = 0;
    };

    // Reads the link switch from PARAM.db in dir; when it is on, listens and
    // starts the heartbeat supervision. The client is started by startClient().
    explicit CNT_Net(Options options, QObject* parent = nullptr);
    ~CNT_Net() override;

    // The link switch as read at construction, and the client connection.
    bool enabled() const { return m_enabled; }
    bool isConnected() const { return m_connected; }
    // The live parameter record (not owned); texts and "CntNet" values are read from it.
    void setParams(const SystemParams* params) { m_params = params; }
    void setFactsSource(std::function<CycleFacts()> source) { m_facts = std::move(source); }

    // (Re)starts the client process when "./cnt_net/runNetClient.py" exists.
    void startClient();

    // ---- messages ----
    void sendOperationRecord(const QString& text, qint64 utcMs);                          // 1
    void sendDeviceConfig(const net::DeviceFacts& facts);                                 // 2
    void sendNgImage(const QString& absolutePath);                                        // 5
    void sendTemplateImage(const QString& absolutePath);                                  // 6
    void sendSummary(const QString& ngImage = QStringLiteral("null"));                    // 7
    void sendRoiConfig(int camera, int detection, const std::vector<net::NetRoi>& rois);  // 8
    void sendStartStop(bool running);                                                     // 10
    void sendTemplateChange(int camera, int detection, const QString& file);              // 11
    void requestProductNames();                                                           // 14
    void requestReminders();                                                              // 17
    void sendNgVideo(bool ng);                                                            // 15
    void sendSmsAlarm(int detection, int ngRegions);                                      // 16
    void sendResult(bool ng);                                                             // 18
    void sendAlarmRelease(qint64 durationMs);                                             // 20
    // Region entries collected for the next result message.
    void addRegionEntry(const net::RegionEntry& e) { m_entries.push_back(e); }
    void clearRegionEntries() { m_entries.clear(); }
    // Statistics reset of the network settings: both data files go.
    void resetStatistics();

    // ---- shared-memory video ----
    // Slot of camera (or 0 for the screen) for width x height frames.
    void createSlot(int camera, int width, int height);
    // Screen mode creates slot 0 of screen's size; starts the 50-ms refresh when
    // a slot exists. grab returns the current frame of a slot (empty: none),
    // called on the GUI thread.
    void startSendTimer(QSize screen, std::function<cv::Mat(int slot)> grab);
    // The memory-info message, once per connection.
    void sendMemoryInfo();

    // Figures for tests and the settings screen.
    const net::ProductionFigures& figures() const { return m_figures; }
    const net::ManualStopRecord& manualStop() const { return m_manualStop; }
    const net::TypeSwitches& switches() const { return m_switches; }
    int queuedFrames() const;
    net::FrameHandOff* handOff() { return m_handOff.get(); }

public slots:
    // Heartbeat supervision ("heart_timer", every 60 s): a client not heard for
    // 59 s counts as gone and is restarted.
    void TimerHeart();

signals:
    // Reply bodies for the network settings screen (JSON as received).
    void productNamesReceived(const QByteArray& body);
    void remindersReceived(const QByteArray& body);
    void connectionChanged(bool connected);

protected:
    void incomingConnection(qintptr descriptor) override;
    void timerEvent(QTimerEvent* event) override;

private slots:
    void SlotDisConnetced();
    void SlotReadyRead();

private:
    bool allowed(int type) const;
    bool linkUp() const { return m_enabled && m_connected; }
    void queue(int type, const QString& body);
    void pump();
    void handle(const QByteArray& message);
    void refreshVideo();
    void setConnected(bool on);
    void loadDataFiles();
    void saveFigures();
    QString dataPath(const char* name) const;
    QString text(const QByteArray& field, bool utf8) const;
    int cnt(int pos) const;
    CycleFacts facts() const;

    Options m_o;
    const SystemParams* m_params = nullptr;
    std::function<CycleFacts()> m_facts;
    std::function<cv::Mat(int)> m_grab;
    QString m_deviceId;
    bool m_enabled = false;
    bool m_connected = false;
    bool m_memoryInfoSent = false;
    QDateTime m_lastHeard;
    int m_heartTimer = 0, m_sendTimer = 0;
    net::TypeSwitches m_switches{};
    std::unique_ptr<net::SendQueue> m_queue;
    QTimer m_pump;
    QPointer<QTcpSocket> m_socket;
    net::IncomingBuffer m_in;
    std::vector<net::RegionEntry> m_entries;
    net::ProductionFigures m_figures;
    net::ManualStopRecord m_manualStop;
    QString m_operator;  // operator copied at the last manual stop or restart
    qint64 m_lastResultUtc = 0;
    std::unique_ptr<net::SharedVideo> m_video;
    std::unique_ptr<net::FrameHandOff> m_handOff;
    QProcess* m_client = nullptr;
};
