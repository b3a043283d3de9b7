/*
 * Builds the network settings page: a box that turns the plant link on, a card list whose choice
 * fills three address fields, plus host name, video type, frame rate and a connection test. Edits
 * go straight into the shared SystemParams (cnt_net, cnt_use_name) and the pending NetworkState
 * (host name, per-card addresses); this page applies none of them. InitCntNetWidget rebuilds the
 * controls from that state with signals blocked, then runs the card slot once by hand so the
 * address fields match the chosen card. The test runs ip and ping through the CommandRunner away
 * from the GUI thread and shows one line per check.
 */
#include "networkpage.h"

#include "background.h"
#include "colorbutton.h"
#include "display.h"
#include "edit.h"
#include "editip.h"
#include "globals.h"
#include "platform.h"
#include "simplewidgets.h"
#include "systemparams.h"

#include <QLabel>
#include <QSignalBlocker>

namespace {
// Ids handed to tx for every caption and for each line the connection test can print.
constexpr int kMsgUseNet = 1341, kMsgIp = 1342, kMsgMask = 1343, kMsgGateway = 1344;
constexpr int kMsgHostName = 1345, kMsgVideoType = 1346, kMsgNoVideo = 1347;
constexpr int kMsgScreenImage = 1348, kMsgCameraImage = 1349, kMsgFps = 1350;
constexpr int kMsgUseCard = 1351, kMsgTest = 1352, kMsgOthers = 1353;
constexpr int kMsgNoGateway = 1591, kMsgLanOk = 1592, kMsgLanNg = 1593, kMsgNetOk = 1594;
constexpr int kMsgNetNg = 1595, kMsgServerOk = 1596, kMsgServerNg = 1597;
// a public host that answers ping reliably
const QString kPublicHost = QStringLiteral("223.5.5.5");
// The frame-rate list holds 1 to 25, so index i means i + 1; InitCntNetWidget clamps a stored
// cnt_net[2] to 0..24, so a stored 30 shows as 25.
constexpr int kFpsChoices = 25;

int px(int large, int small) {
    return largeLayout() ? large : small;
}

QLabel* caption(const QString& text, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setFont(pixelFont(kTextFont, px(22, 14)));
    l->setStyleSheet(QStringLiteral("color:yellow;"));
    l->adjustSize();
    return l;
}

QString timeOf(const QByteArray& pingOutput) {
    const qsizetype at = pingOutput.indexOf("time=");
    return at < 0 ? QString()
                  : QString::fromLatin1(pingOutput.mid(at + 5).split('\n').first()).trimmed();
}
}  // namespace

// Lays out a left column (link box, card list, three address rows) and a right column at a fixed
// x, then wires the slots; video and frame rate write their index straight into cnt_net[1] and
// cnt_net[2], and the host name goes trimmed into pendingHostName.
NetworkPage::NetworkPage(Hooks hooks, KeyboardHost& keys, QWidget* parent)
    : QWidget(parent), m_hooks(std::move(hooks)) {
    setObjectName(QStringLiteral("networkPage"));
    const bool large = largeLayout();
    const int left = px(30, 15), top = px(90, 60), rowH = px(80, 50);
    const QFont font = pixelFont(kTextFont, px(20, 13));

    m_useNet = new CheckBox(tx(kMsgUseNet), this);
    m_useNet->setObjectName(QStringLiteral("useNet"));
    m_useNet->setFont(font);
    m_useNet->setFixedSize(px(600, 400), px(40, 28));
    m_useNet->move(left, top);

    m_cards = new ComboBox(this);
    m_cards->setObjectName(QStringLiteral("cards"));
    m_cards->setStyleSheet(ComboBox::itemStyle(px(40, 28)));
    m_cards->setFont(font);
    m_cards->setFixedSize(px(300, 200), px(44, 30));
    m_cards->move(left, top + px(56, 38));

    int y = top + px(110, 74);
    EditIP** ips[3] = {&m_ip, &m_mask, &m_gateway};
    const int ipCaptions[3] = {kMsgIp, kMsgMask, kMsgGateway};
    // Fills m_ip, m_mask and m_gateway through pointers to the members; on the small layout the
    // rows land at y 134, 184 and 234.
    for (int i = 0; i < 3; ++i) {
        *ips[i] = new EditIP(keys, tx(ipCaptions[i]), this);
        (*ips[i])->setObjectName(QStringLiteral("ip%1").arg(i));
        (*ips[i])->move(left, y);
        y += rowH;
    }

    const int rx = large ? 720 : 420;
    int ry = top + px(56, 38);
    const int fieldW = px(300, 200), fieldH = px(44, 30), capW = px(150, 100);
    m_hostCaption = caption(tx(kMsgHostName), this);
    m_hostCaption->move(rx, ry + 8);
    m_hostName = new Edit(keys, 6, this);
    m_hostName->setObjectName(QStringLiteral("hostName"));
    m_hostName->setMaxLength(63);
    m_hostName->setFont(font);
    m_hostName->setFixedSize(fieldW, fieldH);
    m_hostName->move(rx + capW, ry);
    ry += px(62, 42);
    m_videoCaption = caption(tx(kMsgVideoType), this);
    m_videoCaption->move(rx, ry + 8);
    m_video = new ComboBox(this);
    m_video->setObjectName(QStringLiteral("video"));
    m_video->setStyleSheet(ComboBox::itemStyle(px(40, 28)));
    m_video->setFont(font);
    m_video->setFixedSize(fieldW, fieldH);
    for (int id : {kMsgNoVideo, kMsgScreenImage, kMsgCameraImage})
        m_video->addItem(tx(id));
    m_video->move(rx + capW, ry);
    ry += px(62, 42);
    m_fpsCaption = caption(tx(kMsgFps), this);
    m_fpsCaption->move(rx, ry + 8);
    m_fps = new ComboBox(this);
    m_fps->setObjectName(QStringLiteral("fps"));
    m_fps->setStyleSheet(ComboBox::itemStyle(px(40, 28)));
    m_fps->setFont(font);
    m_fps->setFixedSize(fieldW, fieldH);
    for (int i = 1; i <= kFpsChoices; ++i)
        m_fps->addItem(QString::number(i));
    m_fps->move(rx + capW, ry);
    ry += px(62, 42);
    m_useCard = new CheckBox(tx(kMsgUseCard), this);
    m_useCard->setObjectName(QStringLiteral("useCard"));
    m_useCard->setFont(font);
    m_useCard->setFixedSize(capW + fieldW, px(40, 28));
    m_useCard->move(rx, ry);
    ry += px(60, 40);
    m_check = new ColorButton(tx(kMsgTest), this);
    m_check->setObjectName(QStringLiteral("testConnection"));
    m_check->setFixedSize(px(220, 140), px(56, 36));
    m_check->move(rx, ry);
    m_others = new ColorButton(tx(kMsgOthers), this);
    m_others->setObjectName(QStringLiteral("otherSettings"));
    m_others->setFixedSize(px(220, 140), px(56, 36));
    // The font size is fitted to the button's text inside the button less a 10 by 6 pixel margin,
    // since the caption may be longer than the button.
    m_others->setFont(pixelFont(kTextFont, fittingPixelSize(kTextFont, px(20, 13), m_others->text(),
                                                            m_others->size() - QSize(10, 6), 8)));
    m_others->move(rx + px(230, 150), ry);
    // The button works only when a handler for other settings was given; SlotNetOthers checks the
    // hook again.
    m_others->setEnabled(static_cast<bool>(m_hooks.otherSettings));
    ry += px(70, 46);
    m_result = new QLabel(this);
    m_result->setObjectName(QStringLiteral("checkResult"));
    m_result->setFont(font);
    m_result->setStyleSheet(QStringLiteral("color:#00E5EE;"));
    m_result->setFixedSize(capW + fieldW + px(80, 60), px(130, 90));
    m_result->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_result->move(rx, ry);

    NetworkPage* self = this;
    connect(m_useNet, &QCheckBox::stateChanged, this,
            [self](int s) { self->SlotCBoxIsUseCntNet(s); });
    connect(m_cards, &QComboBox::currentIndexChanged, this,
            [self](int i) { self->SlotCmbCard(i); });
    connect(m_useCard, &QCheckBox::clicked, this, [self] { self->SlotCntClick(); });
    connect(m_check, &QPushButton::clicked, this, [self] { self->SlotCheckPing(); });
    connect(m_others, &QPushButton::clicked, this, [self] { self->SlotNetOthers(); });
    connect(m_ip, &EditIP::textchange, this,
            [self](const QString& t) { self->SlotIpTimelyModify(t); });
    connect(m_mask, &EditIP::textchange, this,
            [self](const QString& t) { self->SlotMaskTimelyModify(t); });
    connect(m_gateway, &EditIP::textchange, this,
            [self](const QString& t) { self->SlotWayTimelyModify(t); });
    SystemParams* edit = m_hooks.edit;
    netsettings::NetworkState* state = m_hooks.state;
    // The index -1 that a cleared list reports is ignored, so cnt_net[1] keeps 0..2: no video,
    // screen image, camera image, in list order.
    connect(m_video, &QComboBox::currentIndexChanged, this, [edit](int i) {
        if (i >= 0)
            edit->cnt_net[1] = i;
    });
    connect(m_fps, &QComboBox::currentIndexChanged, this, [edit](int i) {
        if (i >= 0)
            edit->cnt_net[2] = i;
    });
    connect(m_hostName, &QLineEdit::textChanged, this,
            [state](const QString& t) { state->pendingHostName = t.trimmed(); });
}

QString NetworkPage::selectedCard() const {
    return m_cards->currentText();
}

void NetworkPage::InitCntNetWidget() {
    const SystemParams& e = *m_hooks.edit;
    {
        // With these signals blocked, loading values neither writes back into the params nor names
        // a card.
        const QSignalBlocker b1(m_cards), b2(m_useNet), b3(m_video), b4(m_fps), b5(m_hostName),
            b6(m_useCard);
        m_cards->clear();
        for (const auto& [name, a] : m_hooks.state->pendingAddresses)
            m_cards->addItem(name);
        const int used = m_cards->findText(QString::fromLatin1(e.cnt_use_name));
        // A stored card name missing from the pending addresses falls back to the first card.
        m_cards->setCurrentIndex(used >= 0 ? used : 0);
        m_useNet->setCheckedState(e.cnt_net[0] != 0);
        m_video->setCurrentIndex(std::clamp(e.cnt_net[1], 0, 2));
        m_fps->setCurrentIndex(std::clamp(e.cnt_net[2], 0, kFpsChoices - 1));
        m_hostName->setText(m_hooks.state->pendingHostName);
    }
    // Until the operator taps the card box again, SlotCntName leaves cnt_use_name alone.
    m_cardTouched = false;
    // Runs after the blocker scope so the fields are filled for the card now shown, even when its
    // index did not change.
    SlotCmbCard(m_cards->currentIndex());
    showLinkControls();
}

void NetworkPage::showLinkControls() {
    // With the link off, every right-column control is hidden; the link box, card list and address
    // fields stay visible.
    const bool on = m_hooks.edit->cnt_net[0] != 0;
    for (QWidget* w : std::initializer_list<QWidget*>{m_hostCaption, m_hostName, m_videoCaption,
                                                      m_video, m_fpsCaption, m_fps, m_useCard,
                                                      m_check, m_others, m_result})
        w->setVisible(on);
}

void NetworkPage::SlotCBoxIsUseCntNet(int state) {
    m_hooks.edit->cnt_net[0] = state == Qt::Checked ? 1 : 0;
    showLinkControls();
}

void NetworkPage::SlotCmbCard(int index) {
    if (index < 0)
        return;
    // A card with no pending entry shows empty fields rather than the previous card's values.
    const auto it = m_hooks.state->pendingAddresses.find(m_cards->itemText(index));
    const netsettings::Address a =
        it == m_hooks.state->pendingAddresses.end() ? netsettings::Address{} : it->second;
    for (auto [field, value] : {std::pair{m_ip, a.address}, std::pair{m_mask, a.netmask},
                                std::pair{m_gateway, a.gateway}}) {
        // Blocked so that setting the text does not reach modify and copy the same value back into
        // the pending addresses.
        const QSignalBlocker block(field);
        field->setText(value);
    }
    const QSignalBlocker block(m_useCard);
    // Checked only when this card is the one stored in cnt_use_name.
    m_useCard->setCheckedState(QString::fromLatin1(m_hooks.edit->cnt_use_name) ==
                               m_cards->itemText(index));
}

void NetworkPage::SlotClickCmbCard() {
    SlotCmbCard(m_cards->currentIndex());
}

void NetworkPage::SlotCntClick() {
    // an operator's tap, never a loaded state, names the card
    m_cardTouched = true;
    SlotCntName(m_useCard->checkState());
}

void NetworkPage::SlotCntName(int state) {
    if (!m_cardTouched)
        return;
    // A checked box stores the card's name cut to 99 Latin-1 bytes; an unchecked box stores the
    // word "null".
    m_hooks.edit->cnt_use_name =
        state == Qt::Checked ? selectedCard().toLatin1().left(99) : QByteArrayLiteral("null");
}

// Writes one address field of the selected card through a pointer to member; operator[] adds an
// entry when the card has none, so typing into a new card's field creates it.
void NetworkPage::modify(const QString& text, QString netsettings::Address::*field) {
    const QString card = selectedCard();
    if (card.isEmpty() || card.contains(QLatin1String("wlan")))
        return;  // the wireless card takes its address from the access point
    m_hooks.state->pendingAddresses[card].*field = text;
}

void NetworkPage::SlotIpTimelyModify(const QString& text) {
    modify(text, &netsettings::Address::address);
}
void NetworkPage::SlotMaskTimelyModify(const QString& text) {
    modify(text, &netsettings::Address::netmask);
}
void NetworkPage::SlotWayTimelyModify(const QString& text) {
    modify(text, &netsettings::Address::gateway);
}

void NetworkPage::SlotNetOthers() {
    if (m_hooks.otherSettings)
        m_hooks.otherSettings();
}

QString NetworkPage::checkText() const {
    return m_result->text();
}

QStringList NetworkPage::connectivityLines(CommandRunner& run, bool linkConnected) {
    // The default gateway is read from the routing table; each command may take up to 30 seconds.
    const CommandResult routes =
        run.execute(QStringLiteral("ip"), {QStringLiteral("route"), QStringLiteral("show")}, 30000);
    const QString gateway = netsettings::defaultGateway(routes.output);
    // Without a gateway neither ping can say anything, so the single no-gateway line is returned.
    if (gateway.isEmpty())
        return {tx(kMsgNoGateway)};
    QStringList lines;
    // Pings the gateway for 2 seconds; any reply line containing "time=" counts as reachable, and
    // its time is appended, e.g. "1.23 ms".
    const CommandResult lan = run.execute(
        QStringLiteral("ping"), {gateway, QStringLiteral("-w"), QStringLiteral("2")}, 30000);
    lines << (lan.output.contains("time=") ? tx(kMsgLanOk) + u' ' + timeOf(lan.output)
                                           : tx(kMsgLanNg));
    // The public host gets 3 seconds; the same "time=" test decides the line.
    const CommandResult net = run.execute(
        QStringLiteral("ping"), {kPublicHost, QStringLiteral("-w"), QStringLiteral("3")}, 30000);
    lines << (net.output.contains("time=") ? tx(kMsgNetOk) + u' ' + timeOf(net.output)
                                           : tx(kMsgNetNg));
    // The server line reports the link state the caller passed in; nothing here tests the server,
    // so a full result is four lines.
    lines << (linkConnected ? tx(kMsgServerOk) : tx(kMsgServerNg));
    return lines;
}

void NetworkPage::SlotCheckPing() {
    CommandRunner& run = *m_hooks.commands;
    // The link state is read on the GUI thread before the work moves away; a missing hook counts
    // as not connected.
    const bool link = m_hooks.linkConnected && m_hooks.linkConnected();
    QStringList lines;
    // ip and ping may take seconds: off the GUI thread
    runOffThread([&] { lines = connectivityLines(run, link); });
    m_result->setText(lines.join(u'\n'));
}
