/*
 * The account dialogs are built on one shared frame, AccountDialog, with five subclasses for
 * log-in, adding an account, changing a password, deleting an account and assigning permissions,
 * plus the MessageDialog warning. Each subclass lays its fields into body() and connects Confirm
 * to its own slot. That slot passes the field text to an accountforms function. The returned ok
 * flag and message go to apply. On a refusal, apply shows red text and the dialog stays open. On
 * success, it shows the message, latches settled, disables Confirm and starts a single-shot timer
 * that accepts. Each subclass's refresh, reset or load must run before every showing, because it
 * calls rearm to clear that latch.
 */
#include "userdialogs.h"

#include "accountforms.h"
#include "boxes.h"
#include "display.h"
#include "edit.h"
#include "globals.h"
#include "keyboardhost.h"
#include "passwordhash.h"
#include "pixmaps.h"
#include "simplewidgets.h"
#include "userdatabase.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <algorithm>

namespace {
constexpr int kMsgConfirm = 121, kMsgCancel = 1246;
constexpr int kMsgTechnician = 1508, kMsgOperator = 1509;
constexpr int kMsgSelectUser = 1525, kMsgEnterPassword = 1526, kMsgSelectType = 1527;
constexpr int kMsgEnterName = 1528, kMsgEnterPasswordAgain = 1529, kMsgChangePasswordOf = 1531;
constexpr int kMsgEnterOldPassword = 1532, kMsgEnterNewPassword = 1533;
constexpr int kMsgEnterNewPasswordAgain = 1534;
constexpr int kMsgLogin = 1535, kMsgAddAccount = 1537, kMsgModifyPassword = 1538;
constexpr int kMsgDeleteAccount = 1539, kMsgAssignAuthority = 1540;
constexpr int kMsgOriginalPassword = 1541, kMsgNewPassword = 1542;
constexpr int kBackgroundPicture = 10;
constexpr int kAcceptDelayMs = 500;

const QString kPromptColour = QStringLiteral("#03A9F4");
const QString kRefusalColour = QStringLiteral("#F44336");

// Cancel and Confirm share one caption size, as large as both captions allow.
int barButtonPixelSize() {
    const QSize room = QSize(AccountDialog::scaled(100), AccountDialog::scaled(50)) - QSize(8, 4);
    return std::min(fittingPixelSize(kTextFont, AccountDialog::scaled(32), tx(kMsgCancel), room),
                    fittingPixelSize(kTextFont, AccountDialog::scaled(32), tx(kMsgConfirm), room));
}

// NoFocus means tapping a bar button leaves keyboard focus on whichever field had it. The disabled
// style is what shows Confirm greyed out after succeed.
QPushButton* barButton(const QString& caption, const QString& colour, QWidget* parent) {
    auto* b = new QPushButton(caption, parent);
    b->setFixedSize(AccountDialog::scaled(100), AccountDialog::scaled(50));
    b->setFocusPolicy(Qt::NoFocus);
    b->setFont(pixelFont(kTextFont, barButtonPixelSize()));
    b->setStyleSheet(QStringLiteral("QPushButton{outline:0px;border:none;color:white;"
                                    "background-color:%1;}QPushButton:disabled{color:#DDDDDD;"
                                    "background-color:#9E9E9E;}")
                         .arg(colour));
    return b;
}

// %2 sets both the combo height and the drop-down width, so the arrow area is square. The item
// heights follow the layout through scaled as well.
QString comboStyle() {
    const int h = AccountDialog::scaled(60);
    return QStringLiteral(
               "QComboBox{color:white;font-size:%1px;height:%2px;border:1px solid #BDBDBD;"
               "background-color:#607D8B;combobox-popup:0;padding-left:8px;}"
               "QComboBox::drop-down{width:%2px;border-style:none;}"
               "QComboBox::down-arrow{width:%4px;height:%4px;image:url(images/right.png);}"
               "QComboBox QAbstractItemView{background-color:white;}"
               "QComboBox QAbstractItemView::item{outline:0px;color:black;min-height:%3px;"
               "background-color:white;}"
               "QComboBox QAbstractItemView::item:focus{color:white;min-height:%3px;"
               "background-color:#607D8B;}")
        .arg(AccountDialog::scaled(28))
        .arg(h)
        .arg(AccountDialog::scaled(50))
        .arg(AccountDialog::scaled(25));
}

ComboBox* accountCombo(QWidget* parent) {
    auto* c = new ComboBox(parent);
    c->setStyleSheet(comboStyle());
    c->setIconSize(QSize(AccountDialog::scaled(40), AccountDialog::scaled(40)));
    c->setFixedHeight(AccountDialog::scaled(60));
    return c;
}

// Clears the combo first so repeated refreshes do not stack entries. Each item shows the account
// name, which the slots later read back through currentText. An empty list leaves an empty combo
// whose currentText is empty.
void fillAccounts(ComboBox& combo, const QList<accountforms::Account>& accounts) {
    combo.clear();
    for (const accountforms::Account& a : accounts)
        combo.addItem(QIcon(accountIcon(a.type)), a.name);
}

QLabel* whiteLabel(const QString& text, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setStyleSheet(QStringLiteral("color:white;"));
    l->setFont(pixelFont(kTextFont, AccountDialog::scaled(25)));
    return l;
}
// The account dialogs' background picture with a thin grey frame.
void paintDialogBackground(QWidget& w) {
    QPainter p(&w);
    const QPixmap& back = gPixmaps().numbered[kBackgroundPicture];
    if (back.isNull())
        p.fillRect(w.rect(), QColor(0x42, 0x42, 0x42));
    else
        p.drawPixmap(w.rect(), back);
    p.setPen(QColor(0x9E, 0x9E, 0x9E));
    p.drawRect(w.rect().adjusted(0, 0, -1, -1));
}

}  // namespace

// Draws on a transparent square: a dark disc, then a head circle and a body closed from one cubic
// curve, both in the colour picked by type. Any type that is neither administrator nor technician
// gets the third colour. At side 50, the head is a 16×16 circle at (17, 8). When checked, a ring 4
// px wide (0.08 × 50) is drawn over the edge.
QPixmap accountIcon(int type, bool checked, int side) {
    QPixmap pm(side, side);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor colour = type == kAdministrator ? QColor(0xFF, 0xB3, 0x00)
                          : type == kTechnician  ? QColor(0x29, 0xB6, 0xF6)
                                                 : QColor(0x9C, 0xCC, 0x65);
    const qreal s = side;
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x26, 0x32, 0x38));
    p.drawEllipse(QRectF(1, 1, s - 2, s - 2));
    p.setBrush(colour);
    p.drawEllipse(QRectF(s * 0.34, s * 0.16, s * 0.32, s * 0.32));
    QPainterPath body;
    body.moveTo(s * 0.18, s * 0.84);
    body.cubicTo(s * 0.18, s * 0.52, s * 0.82, s * 0.52, s * 0.82, s * 0.84);
    body.closeSubpath();
    p.drawPath(body);
    if (type == kAdministrator) {  // a small star: the administrator
        p.setBrush(Qt::white);
        p.drawEllipse(QRectF(s * 0.46, s * 0.64, s * 0.08, s * 0.08));
    }
    if (checked) {
        QPen ring(QColor(0x8B, 0xC3, 0x4A));
        ring.setWidthF(s * 0.08);
        p.setPen(ring);
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QRectF(s * 0.05, s * 0.05, s * 0.9, s * 0.9));
    }
    return pm;
}

// The small layout takes three quarters, rounded half up. For example, 100 becomes 75, 50 becomes
// (150 + 2) / 4 = 38, and 25 becomes 19.
int AccountDialog::scaled(int largePx) {
    return largeLayout() ? largePx : (largePx * 3 + 2) / 4;
}

// size is given in large-layout pixels and stored already scaled in m_size, which showEvent
// reuses.
AccountDialog::AccountDialog(const QString& title, QSize size, int titleFontPx, KeyboardHost& keys,
                             QWidget* parent)
    : QDialog(parent),
      m_keys(keys),
      m_size(scaled(size.width()), scaled(size.height())),
      m_cancel(nullptr),
      m_confirm(nullptr),
      m_status(new QLabel(this)),
      m_body(new QVBoxLayout) {
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setModal(true);
    setGeometry(boxGeometry(m_size));

    auto* bar = new QWidget(this);
    bar->setAttribute(Qt::WA_StyledBackground);
    bar->setStyleSheet(QStringLiteral("background-color:rgb(80,80,80);"));
    bar->setFixedHeight(scaled(60));
    auto* titleLabel = new QLabel(title, bar);
    titleLabel->setStyleSheet(QStringLiteral("color:white;"));
    // The title gets the bar width left after both buttons, three spacings and 16 px. In the large
    // layout the buttons and spacings take 2 × 100 + 3 × 8 = 224, so a 500-wide dialog leaves 260
    // px for the title.
    const int cancelAndConfirm = 2 * scaled(100) + 3 * scaled(8);
    titleLabel->setFont(pixelFont(
        kTextFont, fittingPixelSize(kTextFont, scaled(titleFontPx), title,
                                    QSize(m_size.width() - cancelAndConfirm - 16, scaled(60)))));
    m_cancel = barButton(tx(kMsgCancel), QStringLiteral("#E91E63"), bar);
    m_confirm = barButton(tx(kMsgConfirm), QStringLiteral("#8BC34A"), bar);
    auto* barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(scaled(12), 0, scaled(8), 0);
    barRow->setSpacing(scaled(8));
    barRow->addWidget(titleLabel);
    barRow->addStretch();
    barRow->addWidget(m_cancel);
    barRow->addWidget(m_confirm);

    m_status->setAlignment(Qt::AlignCenter);
    m_status->setWordWrap(true);
    m_status->setFont(pixelFont(kTextFont, scaled(28)));
    m_status->setMinimumHeight(scaled(44));

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(scaled(6));
    column->addWidget(bar);
    column->addWidget(m_status);
    // Subclasses fill m_body through body(). The stretch after it keeps their fields directly
    // under the status line.
    column->addLayout(m_body);
    column->addStretch();
    m_body->setContentsMargins(scaled(20), 0, scaled(20), scaled(15));
    m_body->setSpacing(scaled(20));

    // Cancel rejects at once. Accept is reached only through the timer after a success, so the
    // success message stays visible for kAcceptDelayMs first.
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    m_acceptTimer.setSingleShot(true);
    m_acceptTimer.setInterval(kAcceptDelayMs);
    connect(&m_acceptTimer, &QTimer::timeout, this, &QDialog::accept);
}

QString AccountDialog::status() const {
    return m_status->text();
}

// Every field takes its text from the keypad owned by m_keys. The placeholder colour is set in the
// palette because the style sheet does not cover it.
Edit* AccountDialog::makeField(const QString& placeholder, bool password, int largeHeight) {
    auto* e = new Edit(m_keys, 5, this);
    e->setStyleSheet(
        QStringLiteral("QLineEdit{color:white;border-style:none;border-radius:4px;"
                       "background-color:#505050;padding:0px 8px;}"
                       "QLineEdit:focus{border:2px solid #3498DB;}"));
    e->setFont(pixelFont(kTextFont, scaled(25)));
    e->setFixedHeight(scaled(largeHeight));
    e->setMaxLength(passwords::kColumnLength);  // as long as the stored columns
    QPalette pal = e->palette();
    pal.setColor(QPalette::PlaceholderText, QColor(0xBD, 0xBD, 0xBD));
    e->setPalette(pal);
    if (password)
        e->setEchoMode(QLineEdit::Password);
    e->setPlaceholderText(placeholder);
    return e;
}

// m_refusal records which colour is showing, so statusIsRefusal can report it along with the text.
void AccountDialog::setPrompt(const QString& text) {
    m_refusal = false;
    m_status->setStyleSheet(QStringLiteral("color:%1;font-style:italic;").arg(kPromptColour));
    m_status->setText(text);
}

void AccountDialog::setRefusal(const QString& text) {
    m_refusal = true;
    m_status->setStyleSheet(QStringLiteral("color:%1;font-style:italic;").arg(kRefusalColour));
    m_status->setText(text);
}

// Two guards apply here: settled makes the subclass slots return early, and disabling Confirm
// stops further taps. The timer then accepts after the delay.
void AccountDialog::succeed(const QString& message) {
    setPrompt(message);
    m_settled = true;
    m_confirm->setEnabled(false);
    m_acceptTimer.start();
}

// The timer is stopped first. Otherwise an accept still pending from an earlier success could
// close the dialog right after it is shown again.
void AccountDialog::rearm() {
    m_acceptTimer.stop();
    m_settled = false;
    m_confirm->setEnabled(true);
}

void AccountDialog::apply(bool ok, const QString& message) {
    if (ok)
        succeed(message);
    else
        setRefusal(message);
}

// Re-applies the geometry from the stored scaled size before each showing.
void AccountDialog::showEvent(QShowEvent* e) {
    setGeometry(boxGeometry(m_size));
    QDialog::showEvent(e);
}

// Only an edit inside this dialog is detached from the keyboard host. A field in another window
// keeps its link, but the keyboards are hidden either way.
void AccountDialog::releaseField() {
    if (QWidget* f = focusWidget())
        f->clearFocus();
    if (Edit* current = m_keys.currentEdit(); current && isAncestorOf(current))
        m_keys.setCurrentEdit(nullptr);
    m_keys.hideKeyboards();
}

// Stopping the timer here covers Cancel during the success delay. After that reject, the pending
// accept never fires on the hidden dialog.
void AccountDialog::hideEvent(QHideEvent* e) {
    releaseField();
    m_acceptTimer.stop();
    QDialog::hideEvent(e);
}

// A tap that reaches the dialog itself, not a field, drops focus and hides the keypad.
void AccountDialog::mouseReleaseEvent(QMouseEvent* e) {
    releaseField();
    QDialog::mouseReleaseEvent(e);
}

void AccountDialog::paintEvent(QPaintEvent*) {
    paintDialogBackground(*this);
}

ChangeUserDialog::ChangeUserDialog(UserDataBase& store, KeyboardHost& keys, QWidget* parent)
    : AccountDialog(tx(kMsgLogin), QSize(500, 400), 28, keys, parent),
      m_store(store),
      m_users(accountCombo(this)),
      m_password(makeField(tx(kMsgEnterPassword), true, 60)) {
    body()->addWidget(m_users);
    body()->addWidget(m_password);
    connect(confirmButton(), &QPushButton::clicked, this, &ChangeUserDialog::okBtnPressed);
}

// rearm comes first so Confirm works again. The list of choices is rebuilt from the store on each
// call, and the old password is cleared.
void ChangeUserDialog::refresh() {
    rearm();
    fillAccounts(*m_users, accountforms::loginChoices(m_store));
    setPrompt(tx(kMsgSelectUser));
    m_password->clear();
    m_password->setPlaceholderText(tx(kMsgEnterPassword));
}

// Confirm is disabled after a success, but the slot is public and can still be called directly.
// The settled check stops a second log-in during the delay.
void ChangeUserDialog::okBtnPressed() {
    if (settled())
        return;
    const auto r = accountforms::logIn(m_store, m_users->currentText(), m_password->text());
    apply(r.ok, r.message);
}

AddUserDialog::AddUserDialog(UserDataBase& store, KeyboardHost& keys, QWidget* parent)
    : AccountDialog(tx(kMsgAddAccount), QSize(550, 460), 32, keys, parent),
      m_store(store),
      m_technician(new QRadioButton(tx(kMsgTechnician), this)),
      m_operator(new QRadioButton(tx(kMsgOperator), this)),
      m_name(makeField(tx(kMsgEnterName), false)),
      m_password(makeField(tx(kMsgEnterPassword), true)),
      m_again(makeField(tx(kMsgEnterPasswordAgain), true)) {
    const int icon = scaled(50);
    // The off and on icons are captured by value in the lambda. Each button then swaps its own
    // icon whenever its checked state changes.
    for (auto [button, type] :
         {std::pair{m_technician, int(kTechnician)}, std::pair{m_operator, int(kOperator)}}) {
        // the style draws a radio button's icon in one state only: swap it on a change
        const QIcon off(accountIcon(type, false, icon)), on(accountIcon(type, true, icon));
        connect(button, &QRadioButton::toggled, button,
                [button, off, on](bool checked) { button->setIcon(checked ? on : off); });
        button->setIcon(off);
        button->setIconSize(QSize(icon, icon));
        button->setFocusPolicy(Qt::NoFocus);
        button->setFont(pixelFont(kTextFont, scaled(25)));
        button->setStyleSheet(
            QStringLiteral("QRadioButton{color:white;spacing:%1px;}"
                           "QRadioButton:checked{color:#8BC34A;}"
                           "QRadioButton::indicator{width:0px;height:0px;border:none;"
                           "image:none;}")
                .arg(scaled(10)));
    }
    // Checking comes after the connections, so the toggled signal draws the technician's ticked
    // icon. Radio buttons with the same parent are auto-exclusive, so choosing operator unticks
    // technician, and both icons swap.
    m_technician->setChecked(true);
    auto* types = new QHBoxLayout;
    types->addStretch();
    types->addWidget(m_technician);
    types->addSpacing(scaled(60));
    types->addWidget(m_operator);
    types->addStretch();
    body()->addLayout(types);
    body()->addWidget(m_name);
    body()->addWidget(m_password);
    body()->addWidget(m_again);
    connect(confirmButton(), &QPushButton::clicked, this, &AddUserDialog::okBtnPressed);
}

// The type buttons keep their last choice across resets. Only the text fields and the prompt start
// over.
void AddUserDialog::reset() {
    rearm();
    m_name->clear();
    m_password->clear();
    m_again->clear();
    m_name->setPlaceholderText(tx(kMsgEnterName));
    m_password->setPlaceholderText(tx(kMsgEnterPassword));
    m_again->setPlaceholderText(tx(kMsgEnterPasswordAgain));
    setPrompt(tx(kMsgSelectType));
}

void AddUserDialog::okBtnPressed() {
    if (settled())
        return;
    // Technician is the fallback whenever operator is not checked.
    const int type = m_operator->isChecked() ? kOperator : kTechnician;
    const auto r = accountforms::addAccount(m_store, type, m_name->text(), m_password->text(),
                                            m_again->text());
    apply(r.ok, r.message);
}

ChangePsdDialog::ChangePsdDialog(UserDataBase& store, KeyboardHost& keys, QWidget* parent)
    : AccountDialog(tx(kMsgModifyPassword), QSize(550, 400), 32, keys, parent),
      m_store(store),
      m_old(makeField(tx(kMsgEnterOldPassword), true)),
      m_new(makeField(tx(kMsgEnterNewPassword), true)),
      m_again(makeField(tx(kMsgEnterNewPasswordAgain), true)) {
    auto* grid = new QGridLayout;
    grid->setContentsMargins(0, scaled(10), 0, scaled(15));
    grid->setVerticalSpacing(scaled(20));
    grid->setHorizontalSpacing(scaled(12));
    const std::array<std::pair<int, Edit*>, 3> rows = {std::pair{kMsgOriginalPassword, m_old},
                                                       std::pair{kMsgNewPassword, m_new},
                                                       std::pair{kMsgNewPassword, m_again}};
    for (int r = 0; r < 3; ++r) {
        grid->addWidget(whiteLabel(tx(rows[std::size_t(r)].first), this), r, 0);
        grid->addWidget(rows[std::size_t(r)].second, r, 1);
    }
    // Only the field column stretches, so the labels stay as wide as their text and the fields
    // take the rest of the width.
    grid->setColumnStretch(1, 1);
    body()->addLayout(grid);
    connect(confirmButton(), &QPushButton::clicked, this, &ChangePsdDialog::confirmBtnPressed);
}

void ChangePsdDialog::reset() {
    rearm();
    for (auto [field, placeholder] :
         {std::pair{m_old, kMsgEnterOldPassword}, std::pair{m_new, kMsgEnterNewPassword},
          std::pair{m_again, kMsgEnterNewPasswordAgain}}) {
        field->clear();
        field->setPlaceholderText(tx(placeholder));
    }
    // The prompt names the account currently held by the store.
    setPrompt(tx(kMsgChangePasswordOf).arg(m_store.currentName()));
}

void ChangePsdDialog::confirmBtnPressed() {
    if (settled())
        return;
    const auto r =
        accountforms::changePassword(m_store, m_old->text(), m_new->text(), m_again->text());
    apply(r.ok, r.message);
}

DeleteUserDialog::DeleteUserDialog(UserDataBase& store, KeyboardHost& keys, QWidget* parent)
    : AccountDialog(tx(kMsgDeleteAccount), QSize(500, 400), 28, keys, parent),
      m_store(store),
      m_users(accountCombo(this)) {
    body()->addWidget(m_users);
    connect(confirmButton(), &QPushButton::clicked, this, &DeleteUserDialog::okBtnPressed);
}

void DeleteUserDialog::refresh() {
    rearm();
    // The choices come from deleteChoices, not loginChoices, so this list can differ from the
    // log-in list.
    fillAccounts(*m_users, accountforms::deleteChoices(m_store));
    setPrompt(tx(kMsgSelectUser));
}

void DeleteUserDialog::okBtnPressed() {
    if (settled())
        return;
    const auto r = accountforms::deleteAccount(m_store, m_users->currentText());
    apply(r.ok, r.message);
}

// Column 0 is technicians and column 1 is operators. Each flag's row is flag + 1 because row 0
// holds the two header labels. In the large layout, the check boxes keep their own font.
AllocateDialog::AllocateDialog(UserDataBase& store, KeyboardHost& keys, QWidget* parent)
    : AccountDialog(tx(kMsgAssignAuthority), QSize(650, 500), 32, keys, parent), m_store(store) {
    auto* grid = new QGridLayout;
    grid->setContentsMargins(scaled(30), 0, 0, 0);
    grid->setVerticalSpacing(scaled(14));
    grid->addWidget(whiteLabel(tx(kMsgTechnician), this), 0, 0);
    grid->addWidget(whiteLabel(tx(kMsgOperator), this), 0, 1);
    const auto& labels = permissionLabelIds();
    for (int column = 0; column < 2; ++column)
        for (int flag = 0; flag < kPermissionCount; ++flag) {
            auto* b = new CheckBox(tx(labels[std::size_t(flag)]), this);
            b->setFocusPolicy(Qt::NoFocus);
            if (!largeLayout())
                b->setFont(pixelFont(kTextFont, 16));
            m_boxes[std::size_t(column)][std::size_t(flag)] = b;
            grid->addWidget(b, flag + 1, column);
        }
    body()->addLayout(grid);
    connect(confirmButton(), &QPushButton::clicked, this, &AllocateDialog::confirmBtnPressed);
}

// Each column's flags start zeroed and are then read from the store. A check box is ticked only
// where its flag equals 1.
void AllocateDialog::load() {
    rearm();
    setPrompt(QString());
    for (int column = 0; column < 2; ++column) {
        PermissionFlags flags{};
        m_store.permissions(column == 0 ? 1 : 2, flags);
        for (int flag = 0; flag < kPermissionCount; ++flag)
            box(column, flag)->setCheckedState(flags[std::size_t(flag)] == 1);
    }
}

// Only fully checked boxes count as set. Both columns are gathered first and sent to the store in
// a single allocate call.
void AllocateDialog::confirmBtnPressed() {
    if (settled())
        return;
    std::array<PermissionFlags, 2> flags{};
    for (int column = 0; column < 2; ++column)
        for (int flag = 0; flag < kPermissionCount; ++flag)
            flags[std::size_t(column)][std::size_t(flag)] = box(column, flag)->isCheckedFully();
    const auto r = accountforms::allocate(m_store, flags[0], flags[1]);
    apply(r.ok, r.message);
}

// buttons is a bit set. kCancelOnly adds Cancel and kConfirmOnly adds Confirm, while
// kCancelAndLogIn adds both, with Confirm wired to loginaccept. With 0, neither button is made and
// both pointers stay null. 0x101 gives both buttons, with Confirm plainly accepting.
MessageDialog::MessageDialog(const QString& title, const QString& text, int buttons,
                             QWidget* parent)
    : QDialog(parent), m_message(new QLabel(text, this)) {
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setModal(true);
    const QSize size(AccountDialog::scaled(500), AccountDialog::scaled(400));
    setGeometry(boxGeometry(size));

    auto* bar = new QWidget(this);
    bar->setAttribute(Qt::WA_StyledBackground);
    bar->setStyleSheet(QStringLiteral("background-color:rgb(80,80,80);"));
    bar->setFixedHeight(AccountDialog::scaled(60));
    auto* titleLabel = new QLabel(title, bar);
    titleLabel->setStyleSheet(QStringLiteral("color:white;"));
    titleLabel->setFont(pixelFont(kTextFont, AccountDialog::scaled(32)));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(AccountDialog::scaled(12), 0, AccountDialog::scaled(8), 0);
    row->setSpacing(AccountDialog::scaled(8));
    row->addWidget(titleLabel);
    row->addStretch();
    if (buttons & (kCancelOnly | kCancelAndLogIn)) {
        m_cancel = barButton(tx(kMsgCancel), QStringLiteral("#E91E63"), bar);
        row->addWidget(m_cancel);
        connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    }
    if (buttons & (kConfirmOnly | kCancelAndLogIn)) {
        m_confirm = barButton(tx(kMsgConfirm), QStringLiteral("#8BC34A"), bar);
        row->addWidget(m_confirm);
        if (buttons & kCancelAndLogIn)
            connect(m_confirm, &QPushButton::clicked, this, &MessageDialog::loginaccept);
        else
            connect(m_confirm, &QPushButton::clicked, this, &QDialog::accept);
    }

    m_message->setObjectName(QStringLiteral("message"));
    m_message->setWordWrap(true);
    m_message->setMargin(10);
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setStyleSheet(QStringLiteral("color:white;"));
    m_message->setFont(pixelFont(kTextFont, AccountDialog::scaled(28)));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(bar);
    column->addWidget(m_message, 1);
}

QString MessageDialog::text() const {
    return m_message->text();
}

// accept runs before the signal, so the warning is already hidden when receivers open the log-in
// dialog.
void MessageDialog::loginaccept() {
    accept();
    emit logInRequested();
}

void MessageDialog::paintEvent(QPaintEvent*) {
    paintDialogBackground(*this);
}
