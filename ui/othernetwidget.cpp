/*
 * Builds the seven-page "Other network settings" dialog: a column of checkable buttons on the
 * left, each switching to one page of widgets on the right. Every widget is registered with its
 * page at construction, and showPage hides all pages and shows one. Field values move between the
 * dialog and the edit copy only through loadFrom and storeInto. Wi-Fi and server values are read
 * from and written to files directly, with the operator's confirmation. Product names and
 * reminders arrive later as replies to plant-link requests. The link test samples received bytes
 * on a three-second timer that stops when the dialog finishes.
 */
#include "othernetwidget.h"

#include "background.h"
#include "colorbutton.h"
#include "display.h"
#include "edit.h"
#include "editip.h"
#include "globals.h"
#include "netsettings.h"
#include "operatorprompt.h"
#include "platform.h"
#include "simplewidgets.h"
#include "systemparams.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>

namespace {
constexpr int kMsgConfirm = 121, kMsgReturn = 1507, kMsgOperator = 1509;
constexpr int kPageCaptions[7] = {1558, 1559, 1560, 1561, 1562, 1563, 1564};
constexpr int kMsgServersNotSaved = 2116;
constexpr int kMsgSms = 1565, kMsgTechName = 1566, kMsgTechPhone = 1567, kMsgNgVideo = 1568;
constexpr int kMsgProduct = 1569, kMsgGetProduct = 1570, kMsgCavity = 1571;
constexpr int kMsgCapacity = 1572, kMsgBatch = 1573, kMsgResetStats = 1574;
constexpr int kMsgSsid = 1575, kMsgPsk = 1576, kMsgUpdateWifi = 1577, kMsgInfoServer = 1578;
constexpr int kMsgPort = 1579, kMsgFileServer = 1580, kMsgUpdateServer = 1581;
constexpr int kMsgRate = 1587, kMsgAskWifi = 1588, kMsgAskServer = 1589, kMsgAskReset = 1590;
constexpr int kMaxText = 99;

// Picks the pixel size for the current layout, so each geometry value below is given once for the
// large panel and once for the small one.
int px(int large, int small) {
    return largeLayout() ? large : small;
}

// At most 99 bytes, cut at a character boundary.
QByteArray cut(QByteArray bytes) {
    if (bytes.size() <= kMaxText)
        return bytes;
    bytes.truncate(kMaxText);
    while (!bytes.isEmpty() && QString::fromUtf8(bytes).toUtf8() != bytes)
        bytes.chop(1);  // a character cut in two
    return bytes;
}

// Turns every character above 0xFF into '?' before the Latin-1 conversion, then keeps the first
// kMaxText bytes. Latin-1 uses one byte per character, so this cut never splits a character.
QByteArray latin1(const QString& s) {
    QString t = s;
    for (QChar& c : t)
        if (c.unicode() > 0xFF)
            c = u'?';
    return t.toLatin1().left(kMaxText);
}
}  // namespace

OtherNetWidget::OtherNetWidget(Hooks hooks, KeyboardHost& keys, QWidget* parent)
    : ChooseBox(parent), m_hooks(std::move(hooks)) {
    setObjectName(QStringLiteral("otherNet"));
    yesButton()->setText(tx(kMsgConfirm));
    noButton()->setText(tx(kMsgReturn));
    const QFont font = pixelFont(kTextFont, px(20, 14));
    const int bw = px(220, 170), bh = px(56, 42);
    OtherNetWidget* self = this;
    // Member-function pointers in the same order as kPageCaptions, so button i opens page i. Each
    // lambda captures the pointer by value for its own button.
    void (OtherNetWidget::*const slotsOf[7])() = {
        &OtherNetWidget::SlotTel,     &OtherNetWidget::SlotNgVideo, &OtherNetWidget::SlotStatistics,
        &OtherNetWidget::SlotWifi,    &OtherNetWidget::SlotServer,  &OtherNetWidget::SlotRemind,
        &OtherNetWidget::SlotStartChk};
    for (int i = 0; i < 7; ++i) {
        auto* b = new ColorButton(tx(kPageCaptions[i]), this);
        b->setObjectName(QStringLiteral("netPage%1").arg(i));
        b->setCheckable(true);  // the selected page stays marked
        b->setFixedSize(bw, bh);
        // Shrinks the font until the caption fits the button with a small margin. This keeps long
        // translated captions inside the fixed button size.
        b->setFont(pixelFont(kTextFont, fittingPixelSize(kTextFont, px(20, 14), b->text(),
                                                         QSize(bw - 10, bh - 6), 8)));
        b->move(px(20, 12), px(20, 12) + i * (bh + px(12, 8)));
        m_pageButtons[std::size_t(i)] = b;
        const auto slot = slotsOf[i];
        connect(b, &QPushButton::clicked, this, [self, slot] { (self->*slot)(); });
    }
    const int x0 = px(270, 200), capW = px(230, 170), fieldW = px(360, 260), fieldH = px(44, 32);
    const int step = px(62, 46);
    int page = 0, y = 0;
    // Files a widget under the page currently in page, so page must be set before each group below
    // is built, or showPage would show the widget on the wrong page.
    auto add = [&](QWidget* w) {
        m_pageWidgets[std::size_t(page)].push_back(w);
        return w;
    };
    // Lays out one line: an optional caption label, then the field beside it (at x0 itself when
    // there is no caption). A width of 0 means the standard field width. Each call moves y down
    // one step.
    auto row = [&](int caption, QWidget* w, int width = 0) {
        if (caption) {
            QLabel* l = label(caption);
            l->move(x0, y + 6);
            add(l);
        }
        w->setFont(font);
        w->setFixedSize(width ? width : fieldW, fieldH);
        w->move(caption ? x0 + capW : x0, y);
        add(w);
        y += step;
    };
    // The flags value is passed to Edit as it stands.
    auto edit = [&](int flags, const char* name) {
        auto* e = new Edit(keys, flags, this);
        e->setObjectName(QLatin1String(name));
        return e;
    };
    // Adds a full-width button that runs slot and leaves a few extra pixels below it, more than a
    // plain row.
    auto button = [&](int caption, void (OtherNetWidget::*slot)()) {
        auto* b = new ColorButton(tx(caption), this);
        b->setFixedSize(px(300, 230), bh);
        b->move(x0, y);
        add(b);
        y += step + px(8, 4);
        connect(b, &QPushButton::clicked, this, [self, slot] { (self->*slot)(); });
        return b;
    };
    // A checkbox has no separate caption: its text is the caption, and it spans the caption and
    // field columns together.
    auto check = [&](int caption, const char* name) {
        auto* c = new CheckBox(tx(caption), this);
        c->setObjectName(QLatin1String(name));
        row(0, c, capW + fieldW);
        return c;
    };

    // 0 alarm notification
    page = 0, y = px(30, 20);
    m_sms = check(kMsgSms, "sms");
    row(kMsgTechName, m_techName = edit(6, "techName"));
    row(kMsgTechPhone, m_techPhone = edit(6, "techPhone"));
    // 1 NG video
    page = 1, y = px(30, 20);
    m_ngVideo = check(kMsgNgVideo, "ngVideo");
    // 2 device parameters
    page = 2, y = px(30, 20);
    m_product = new ComboBox(this);
    m_product->setObjectName(QStringLiteral("product"));
    m_product->setEditable(false);
    m_product->setStyleSheet(ComboBox::itemStyle(px(40, 28)));
    row(kMsgProduct, m_product);
    // Uses the same slot as the page button, which sends the product-name request again while this
    // page stays open.
    button(kMsgGetProduct, &OtherNetWidget::SlotStatistics);
    row(kMsgOperator, m_operator = edit(6, "operator"));
    const int numberCaptions[3] = {kMsgCavity, kMsgCapacity, kMsgBatch};
    for (int i = 0; i < 3; ++i)
        row(numberCaptions[i], m_numbers[std::size_t(i)] = edit(0, "number"));
    button(kMsgResetStats, &OtherNetWidget::SlotResetStatistics);
    // 3 Wi-Fi
    page = 3, y = px(30, 20);
    row(kMsgSsid, m_ssid = edit(6, "ssid"));
    row(kMsgPsk, m_psk = edit(6, "psk"));
    button(kMsgUpdateWifi, &OtherNetWidget::SlotUpdateWifi);
    // 4 servers
    page = 4, y = px(30, 20);
    // EditIP draws its own caption, so it is placed at x0 and y moves down by a taller amount than
    // the row step.
    m_infoIp = new EditIP(keys, tx(kMsgInfoServer), this);
    m_infoIp->move(x0, y);
    add(m_infoIp);
    y += px(84, 54);
    row(kMsgPort, m_infoPort = edit(0, "infoPort"), px(160, 120));
    m_fileIp = new EditIP(keys, tx(kMsgFileServer), this);
    m_fileIp->move(x0, y);
    add(m_fileIp);
    y += px(84, 54);
    row(kMsgPort, m_filePort = edit(0, "filePort"), px(160, 120));
    button(kMsgUpdateServer, &OtherNetWidget::SlotUpdateServer);
    // 5 reminders (Chinese headers only)
    page = 5;
    // Starts with 20 empty rows; SlotGetRemindList adds rows only when a reply has more. The table
    // is read-only.
    m_reminders = new QTableWidget(20, 5, this);
    m_reminders->setHorizontalHeaderLabels(
        {QStringLiteral("操作者"), QStringLiteral("创建时间"), QStringLiteral("提醒时间"),
         QStringLiteral("持续时间(min)"), QStringLiteral("提醒事项名称")});
    const int widths[5] = {150, 200, 200, 150, 400};
    for (int i = 0; i < 5; ++i)
        m_reminders->setColumnWidth(i, widths[i]);
    m_reminders->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_reminders->move(x0, px(30, 20));
    add(m_reminders);
    // 6 link test
    page = 6;
    m_ports = new QLabel(this);
    m_ports->setObjectName(QStringLiteral("ports"));
    m_ports->setFont(font);
    m_ports->setStyleSheet(QStringLiteral("color:yellow;"));
    m_ports->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_ports->move(x0, px(30, 20));
    add(m_ports);

    // Three seconds between samples; SlotTimerChk divides the byte difference by 3 to give a
    // per-second rate.
    m_chkTimer.setInterval(3000);
    connect(&m_chkTimer, &QTimer::timeout, this, [self] { self->SlotTimerChk(); });
    // Closing the dialog either way stops the link-test timer.
    connect(this, &QDialog::finished, this, [self] { self->SlotCloseWgt(); });
    showPage(0);
}

QLabel* OtherNetWidget::label(int text) {
    auto* l = new QLabel(tx(text), this);
    l->setFont(pixelFont(kTextFont, px(20, 14)));
    l->setStyleSheet(QStringLiteral("color:yellow;"));
    l->adjustSize();
    return l;
}

void OtherNetWidget::showEvent(QShowEvent* e) {
    // Centres a fixed-size dialog on the display each time it is shown, then places Confirm and
    // Return in the bottom-right corner and sizes the table and the port label to the remaining
    // area.
    const QSize size(px(1200, 960), px(700, 600));
    const QSize screen(displaySize().width, displaySize().height);
    setGeometry(QRect(
        QPoint((screen.width() - size.width()) / 2, (screen.height() - size.height()) / 2), size));
    const int bw = px(200, 150), bh = px(64, 48);
    yesButton()->setGeometry(width() - 2 * bw - px(50, 30), height() - bh - px(24, 16), bw, bh);
    noButton()->setGeometry(width() - bw - px(25, 15), height() - bh - px(24, 16), bw, bh);
    const int x0 = px(270, 200);
    m_reminders->setFixedSize(width() - x0 - px(25, 15), height() - px(140, 100));
    m_ports->setFixedSize(width() - x0 - px(25, 15), height() - px(140, 100));
    // a narrower table shrinks the name columns first: the times stay whole
    const int widths[5] = {150, 200, 200, 150, 400};
    const int shrunk[5] = {110, 200, 200, 110, 280};
    // Width left for the columns after the row header and a margin. From 1100 up the full widths
    // are used. Below that each column is scaled by room/900 and capped at its full width. For
    // room = 1000 this gives 122, 200, 200, 122 and 311 (total 955), so only the name columns
    // shrink.
    const int room = m_reminders->width() - m_reminders->verticalHeader()->width() - 24;
    for (int i = 0; i < 5; ++i)
        m_reminders->setColumnWidth(
            i, room >= 1100 ? widths[i] : std::min(widths[i], shrunk[i] * room / 900));
    QDialog::showEvent(e);
}

// Expects page in 0..6. Every widget is hidden first so that widgets of the previous page never
// stay visible, then the chosen page button is the only one marked.
void OtherNetWidget::showPage(int page) {
    for (auto& widgets : m_pageWidgets)
        for (QWidget* w : widgets)
            w->hide();
    for (QWidget* w : m_pageWidgets[std::size_t(page)])
        w->show();
    m_page = page;
    for (int i = 0; i < 7; ++i)
        m_pageButtons[std::size_t(i)]->setChecked(i == page);
}

void OtherNetWidget::loadFrom(const SystemParams& e) {
    // Index 4 of cnt_net is the message switch, 3 is NG video, and 5..7 are the three number
    // fields. storeInto writes the same indices back.
    m_sms->setCheckedState(e.cnt_net[4] != 0);
    m_techName->setText(QString::fromLatin1(e.cnt_msg_tech_name));
    m_techPhone->setText(QString::fromLatin1(e.cnt_msg_tech_num));
    m_ngVideo->setCheckedState(e.cnt_net[3] != 0);
    // The list is reset to the single stored name; a product-name reply can extend it later.
    m_product->clear();
    m_product->addItem(QString::fromUtf8(e.cnt_pro_name));
    m_operator->setText(QString::fromLatin1(e.cnt_operator));
    for (int i = 0; i < 3; ++i)
        m_numbers[std::size_t(i)]->setText(QString::number(e.cnt_net[std::size_t(5 + i)]));
    showPage(0);
}

void OtherNetWidget::storeInto(SystemParams& e) const {
    // Only a fully checked box counts as on.
    e.cnt_net[4] = m_sms->isCheckedFully() ? 1 : 0;
    e.cnt_net[3] = m_ngVideo->isCheckedFully() ? 1 : 0;
    // Text fields go back as Latin-1 with '?' for other characters. The product name alone is
    // stored as UTF-8, cut at a character boundary.
    e.cnt_msg_tech_name = latin1(m_techName->text());
    e.cnt_msg_tech_num = latin1(m_techPhone->text());
    e.cnt_operator = latin1(m_operator->text());
    e.cnt_pro_name = cut(m_product->currentText().toUtf8());
    for (int i = 0; i < 3; ++i)
        e.cnt_net[std::size_t(5 + i)] = m_numbers[std::size_t(i)]->text().trimmed().toInt();
}

void OtherNetWidget::SlotTel() {
    showPage(0);
}
void OtherNetWidget::SlotNgVideo() {
    showPage(1);
}
void OtherNetWidget::SlotStatistics() {
    // The request is sent only when both hooks are set and the link reports connected. The page
    // opens either way, and the reply is handled by SlotGetProductName.
    if (m_hooks.sendRequest && m_hooks.linkConnected && m_hooks.linkConnected())
        m_hooks.sendRequest(14);
    showPage(2);
}
void OtherNetWidget::SlotRemind() {
    if (m_hooks.sendRequest && m_hooks.linkConnected && m_hooks.linkConnected())
        m_hooks.sendRequest(17);
    showPage(5);
}

void OtherNetWidget::SlotWifi() {
    // Reads the stored Wi-Fi values each time the page opens, so unsaved typing on this page is
    // replaced.
    const netsettings::Wifi w = netsettings::readWifi(m_hooks.root);
    m_ssid->setText(w.ssid);
    m_psk->setText(w.psk);
    showPage(3);
}

void OtherNetWidget::SlotUpdateWifi() {
    if (!m_hooks.prompt->ask(tx(kMsgAskWifi)))
        return;
    QString why;
    // Written only after the operator confirms; on failure the reason from writeWifi is shown.
    if (!netsettings::writeWifi(m_hooks.root, m_hooks.workDir, {m_ssid->text(), m_psk->text()},
                                &why))
        m_hooks.prompt->warn(why);
}

void OtherNetWidget::SlotServer() {
    netsettings::Servers s;
    QString why;
    netsettings::readServers(m_hooks.workDir + QStringLiteral("/cnt_net/sysconf.db"), s, &why);
    m_infoIp->setText(s.infoIp);
    m_infoPort->setText(s.infoPort);
    m_fileIp->setText(s.fileIp);
    m_filePort->setText(s.filePort);
    showPage(4);
}

void OtherNetWidget::SlotUpdateServer() {
    if (!m_hooks.prompt->ask(tx(kMsgAskServer)))
        return;
    // Ports are trimmed; addresses are passed as the EditIP fields give them.
    const netsettings::Servers s{m_infoIp->text(), m_infoPort->text().trimmed(), m_fileIp->text(),
                                 m_filePort->text().trimmed()};
    QString why;
    if (!netsettings::writeServers(m_hooks.workDir + QStringLiteral("/cnt_net/sysconf.db"), s,
                                   &why)) {
        if (m_hooks.prompt)
            m_hooks.prompt->warn(tx(kMsgServersNotSaved).arg(why));
        return;
    }
    // Marks the save procedure's server-updated flag only after a successful write; a failed write
    // leaves it as it was.
    if (m_hooks.serversUpdated)
        *m_hooks.serversUpdated = true;
}

void OtherNetWidget::SlotResetStatistics() {
    if (!m_hooks.prompt->ask(tx(kMsgAskReset)))
        return;
    // After confirmation, deletes the statistics and manual-stop files and the three image folders
    // under workDir/cnt_net; the removal results are not checked. The plant link then reloads its
    // records.
    const QString net = m_hooks.workDir + QStringLiteral("/cnt_net");
    QFile::remove(net + QStringLiteral("/data/Statistics"));
    QFile::remove(net + QStringLiteral("/data/ManualStop"));
    for (const char* d : {"cnt_alarmimage", "cnt_tempimage", "cnt_fail"})
        QDir(net + u'/' + QLatin1String(d)).removeRecursively();
    if (m_hooks.reloadRecords)
        m_hooks.reloadRecords();
}

void OtherNetWidget::SlotGetProductName(const QJsonObject& reply) {
    const auto names = netsettings::productNames(reply);
    // A reply without product names leaves the list as it is.
    if (!names)
        return;
    // Combines the current name, whether the list had any entry, and the received names, then
    // selects the first entry of the merged list.
    const QStringList merged =
        netsettings::mergeProductNames(m_product->currentText(), m_product->count() > 0, *names);
    m_product->clear();
    m_product->addItems(merged);
    m_product->setCurrentIndex(0);
}

void OtherNetWidget::SlotGetRemindList(const QJsonObject& reply) {
    const auto rows = netsettings::reminders(reply);
    // The table grows to fit the reply but never shrinks, so it keeps at least its initial 20
    // rows.
    if (m_reminders->rowCount() < int(rows.size()))
        m_reminders->setRowCount(int(rows.size()));
    for (int r = 0; r < int(rows.size()); ++r) {
        const auto& e = rows[std::size_t(r)];
        const QString cells[5] = {e.operatorName, e.created, e.notify, e.duration, e.name};
        for (int c = 0; c < 5; ++c) {
            auto* item = new QTableWidgetItem(cells[c]);
            item->setTextAlignment(Qt::AlignCenter);
            item->setFont(pixelFont(kTextFont, 15));
            m_reminders->setItem(r, c, item);
        }
    }
}

void OtherNetWidget::SlotStartChk() {
    QFile f(m_hooks.root(QStringLiteral("/proc/net/dev")));
    // Takes the baseline received-byte counts; an unreadable file gives an empty baseline. The
    // first result appears one interval after the timer starts.
    m_rx = netsettings::receivedBytes(f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray());
    m_ports->clear();
    m_chkTimer.start();
    showPage(6);
}

void OtherNetWidget::SlotTimerChk() {
    QByteArray ifconfig;
    runOffThread(
        [&] { ifconfig = m_hooks.commands->execute(QStringLiteral("ifconfig"), {}, 1000).output; });
    QFile f(m_hooks.root(QStringLiteral("/proc/net/dev")));
    const auto now =
        netsettings::receivedBytes(f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray());
    QStringList lines;
    for (const auto& [name, bytes] : now) {
        // the interface's block in the ifconfig output says whether it runs
        const qsizetype at = ifconfig.indexOf(name.toLatin1() + ':');
        const qsizetype end = at < 0 ? -1 : ifconfig.indexOf("\n\n", at);
        const bool running =
            at >= 0 && ifconfig.mid(at, end < 0 ? -1 : end - at).contains("RUNNING");
        // An interface missing from the previous sample keeps its own count as the baseline, so it
        // shows a rate of 0 on its first line.
        qint64 before = bytes;
        for (const auto& [n, b] : m_rx)
            if (n == name)
                before = b;
        lines << QStringLiteral("%1   %2   %3")
                     .arg(name, running ? QStringLiteral("RUNNING") : QStringLiteral("DOWN"),
                          tx(kMsgRate).arg((bytes - before) / 3));
    }
    // The new sample becomes the baseline, so each line shows the rate over the last interval
    // only. For example, 9000 more bytes since the last tick gives 3000.
    m_rx = now;
    m_ports->setText(lines.join(u'\n'));
}

void OtherNetWidget::SlotCloseWgt() {
    m_chkTimer.stop();
}
