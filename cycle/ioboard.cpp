/*
 * Moves the IO board's words between the GUI thread and a serial polling thread. IOThread reads
 * the wanted output word under gIoLock on each pass, sends a poll, and parses replies until the
 * pass deadline. It publishes the input word, the board information and the link state into the
 * shared IoWords. IoBoard builds the pending output word on the GUI thread with each channel's
 * polarity applied, hands it over in commitOutputs, and latches the input word on each inputEdge
 * call to find rising edges. IoBoard owns the IoWords and the thread only refers to them, so the
 * thread must be joined before they go.
 */
#include "ioboard.h"

#include "globals.h"
#include "iolinkengine.h"
#include "systemparams.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMutexLocker>
#include <QSerialPort>
#include <QSettings>

bool safetyDoorOpened = false;

namespace {

const char kReconnectRecord[] = "IO通讯重新连接";

// Returns false without writing when the port is closed, so every send from a thread whose open
// failed does nothing. The 5 ms wait bounds how long one pass can block on a write.
bool writeFrame(QSerialPort& port, const ioproto::Request& q) {
    if (!port.isOpen())
        return false;
    port.write(reinterpret_cast<const char*>(q.data()), qint64(q.size()));
    return port.waitForBytesWritten(5);
}

}  // namespace

IOThread::IOThread(QString device, IoWords& words, int periodMs, QObject* parent)
    : QThread(parent), m_device(std::move(device)), m_words(words), m_periodMs(periodMs) {}

IOThread::~IOThread() {
    requestInterruption();
    wait();
}

// One pass: take the wanted outputs, send the poll, then until the pass's
// deadline read and parse whatever the board answers (re-sending the outputs
// once when an echo differs); a pass without a byte counts as silent.
void IOThread::run() {
    // When open fails the settings are skipped but the loop still runs: every wait fails, each
    // pass sleeps to its deadline and counts as silent, and the engine's silence and lost state
    // report the dead link.
    QSerialPort port;
    port.setPortName(m_device);
    if (port.open(QIODevice::ReadWrite)) {
        port.setBaudRate(QSerialPort::Baud115200);
        port.setDataBits(QSerialPort::Data8);
        port.setParity(QSerialPort::NoParity);
        port.setStopBits(QSerialPort::OneStop);
        port.setFlowControl(QSerialPort::NoFlowControl);
    }
    IoLinkEngine engine;
    std::array<std::uint8_t, ioproto::kBufferSize> scratch{};
    QElapsedTimer clock;
    clock.start();
    // Each deadline advances from the previous one rather than from now, so the cadence stays
    // fixed: with period 5 the deadlines fall at 5, 10, 15 however early a pass finishes its work.
    qint64 deadline = clock.elapsed();

    while (!isInterruptionRequested()) {
        deadline += m_periodMs;
        if (deadline < clock.elapsed())  // fell behind (debugger, overload): start afresh
            deadline = clock.elapsed() + m_periodMs;
        int want;
        {
            QMutexLocker lock(&gIoLock);
            // One copy per pass: the poll, the mismatch resend and the silent-pass resend all use
            // this value, so a commit made during the pass is sent on the next pass.
            want = m_words.output;
        }
        writeFrame(port, engine.nextPoll());

        bool gotBytes = false;
        bool resent = false;
        for (qint64 left = deadline - clock.elapsed(); left > 0;
             left = deadline - clock.elapsed()) {
            if (!port.isOpen() || !port.waitForReadyRead(int(left))) {
                // Timed out, or the device failed (hang-up): wait out the pass
                // instead of spinning; the silence counter reports a dead board.
                const qint64 rest = deadline - clock.elapsed();
                if (rest > 0)
                    QThread::msleep(quint64(rest));
                port.clearError();
                continue;
            }
            const qint64 n =
                port.read(reinterpret_cast<char*>(scratch.data()), qint64(scratch.size()));
            if (n <= 0)
                continue;
            gotBytes = true;
            // The engine gets the wanted word so it can compare the board's echo of the outputs;
            // r.mismatch reports a difference.
            const auto r = engine.receive(scratch.data(), std::size_t(n), want);
            if (r.inputs) {
                {
                    QMutexLocker lock(&gIoLock);
                    m_words.input = r.inputWord;
                }
                // The flag is set only after the input word itself has been published under the
                // lock.
                m_words.inputsSeen.store(1, std::memory_order_relaxed);
            }
            m_words.silence.store(engine.silence(), std::memory_order_relaxed);
            m_words.linkLost.store(engine.lost() ? 1 : 0, std::memory_order_relaxed);
            if (r.reconnected)
                emit linkRecord(QString::fromUtf8(kReconnectRecord));
            // At most one resend per pass, however many replies in the pass disagree.
            if (r.mismatch && !resent) {
                resent = true;
                writeFrame(port, ioproto::encodeRequest(ioproto::kSetOutputs, std::uint16_t(want)));
            }
            if (r.frame) {
                // The table is gathered from the engine before the lock is taken and then assigned
                // in one step, so boardInfo never reads a partly updated table.
                std::array<int, 16> info;
                for (int i = 0; i < 16; ++i)
                    info[i] = engine.info(i);
                QMutexLocker lock(&gIoLock);
                m_words.info = info;
            }
        }
        if (!gotBytes) {
            engine.silentPass();
            // a board that stopped answering may still listen: it keeps being
            // told the outputs (the cycle withholds both permissions meanwhile)
            writeFrame(port, ioproto::encodeRequest(ioproto::kSetOutputs, std::uint16_t(want)));
        }
        // Published again after the pass so the count raised by silentPass becomes visible even
        // when no byte arrived.
        m_words.silence.store(engine.silence(), std::memory_order_relaxed);
        m_words.linkLost.store(engine.lost() ? 1 : 0, std::memory_order_relaxed);
    }
}

IoBoard::IoBoard(const SystemParams& params, const QString& device, int periodMs)
    : m_params(params), m_thread(std::make_unique<IOThread>(device, m_words, periodMs)) {
    // The outputs are reset and committed before the thread starts, so its first pass already
    // sends the inactive word.
    resetOutputs();
    commitOutputs();
    m_thread->start(QThread::InheritPriority);
}

IoBoard::~IoBoard() {
    m_thread.reset();  // joins before the shared words go
}

bool IoBoard::isActiveLevel(int ch, bool level) const {
    // A nonzero polarity inverts the channel: with polarity 1, physical level false reads as
    // active.
    return level != (m_params.output_polarity[std::size_t(ch)] != 0);
}

void IoBoard::setOutput(int ch, bool active) {
    if (ch < 0 || ch >= kOutputs)
        return;
    const bool level = active != (m_params.output_polarity[std::size_t(ch)] != 0);
    auto put = [this, level](int bit) {
        if (level)
            m_pending |= 1 << bit;
        else
            m_pending &= ~(1 << bit);
    };
    put(ch);
    // With enable_mold_backup k > 0, channel k-1 is mirrored onto bit 3 using channel k-1's
    // polarity; for k = 3, setting channel 2 writes the same physical level to bit 3.
    const int k = m_params.enable_mold_backup;
    if (k > 0 && ch == k - 1)
        put(3);
}

void IoBoard::resetOutputs() {
    for (int ch = 0; ch < 8; ++ch)
        setOutput(ch, false);
    setOutput(8, false);
}

void IoBoard::commitOutputs() {
    QMutexLocker lock(&gIoLock);
    m_words.output = m_pending;
}

void IoBoard::reapplyPolarity(const std::array<int, 9>& before) {
    std::array<bool, kOutputs> active{};
    // All logical states are read with the old polarity before any setOutput runs, because
    // setOutput already applies the new polarity from the parameters. For example, with before[ch]
    // = 1 and the bit set, the output is inactive; with new polarity 0 the bit is then cleared.
    for (int ch = 0; ch < kOutputs; ++ch)
        active[std::size_t(ch)] = outputState(ch) != (before[std::size_t(ch)] != 0);
    for (int ch = 0; ch < kOutputs; ++ch)
        setOutput(ch, active[std::size_t(ch)]);
    commitOutputs();
}

bool IoBoard::outputState(int ch) const {
    // Reads the pending word, which may not have been committed yet.
    return ch >= 0 && ch < kOutputs && (m_pending >> ch & 1) != 0;
}

bool IoBoard::inputState(int i) const {
    // m_latched changes only inside inputEdge, so this shows the inputs as of the last edge query.
    return i >= 0 && i < 10 && (m_latched >> i & 1) != 0;
}

int IoBoard::boardInfo(int slot) const {
    if (slot < 0 || slot >= 16)
        return 0;
    QMutexLocker lock(&gIoLock);
    return m_words.info[std::size_t(slot)];
}

bool IoBoard::inputEdge(int i) {
    if (i < 0 || i >= kInputs)
        return false;
    int latched;
    {
        QMutexLocker lock(&gIoLock);
        latched = m_words.input;
    }
    const int k = m_params.enable_output_thimble_pulse;
    // With enable_output_thimble_pulse k in 1..8, input k-1 replaces bit 3 of the latched word.
    if (k > 0 && k <= 8)
        latched = (latched & ~(1 << 3)) | ((latched >> (k - 1) & 1) << 3);
    m_latched = latched;

    const bool level = (latched >> i & 1) != 0;
    // Each input's previous level is updated only when that input is queried, so a rising edge is
    // reported once per activation provided the caller polls every input.
    const bool rising = level && m_previous[std::size_t(i)] == 0;

    const int mode = m_params.system_mode;
    // Input 1 going low after its last recorded high is taken as the safety door opening. Outside
    // the two-colour and turntable modes, output 2 is cleared if it is active. Any other pending
    // output changes are committed along with it.
    if ((latched >> 1 & 1) == 0 && m_previous[1] == 1) {
        if (mode != kModeTwoColor && mode != kModeTurntable) {
            if (isActiveLevel(2, outputState(2)))
                setOutput(2, false);
            commitOutputs();
        }
        // the editor's releases wait for the door in every mode
        safetyDoorOpened = true;
    }
    m_previous[std::size_t(i)] = level ? 1 : 0;
    return rising;
}

QString ioDevicePath(const QString& workDir, int serialPort) {
    const QString ini = QDir(workDir).filePath(QStringLiteral("simulation.ini"));
    if (QFileInfo::exists(ini)) {
        const QSettings s(ini, QSettings::IniFormat);
        const QString dev = s.value(QStringLiteral("io/device")).toString().trimmed();
        if (!dev.isEmpty())
            return dev;
    }
    // Serial port 1 without a usable simulation.ini gives "/dev/ttyS1"; an empty or blank
    // io/device value also falls back to this.
    return QStringLiteral("/dev/ttyS%1").arg(serialPort);
}
