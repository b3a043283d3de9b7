/*
 * Builds the account panel as a fixed-size column: a label naming the current account above six
 * account buttons, each wired to a slot that prepares one of the owned dialogs and runs it
 * modally. open() refreshes, places and raises the panel, and refresh() rebuilds the label text
 * and shows only the buttons that panelButtons allows for the current account type. SlotReturn
 * hides the panel and emits returned. The PermissionPrompt overrides show a modal warning, and the
 * login warning can lead into the same switch-account path as the button.
 */
#include "drawuserwidget.h"

#include "colorbutton.h"
#include "display.h"
#include "globals.h"
#include "permissions.h"
#include "pixmaps.h"
#include "userdialogs.h"

#include <QFontMetrics>
#include <QLabel>
#include <QVBoxLayout>

namespace {
constexpr int kMsgReturn = 1507, kMsgWarning = 1521, kMsgLogInFirst = 1522, kMsgNoAccess = 1523;
constexpr int kMsgCurrent = 1524, kMsgLogin = 1535, kMsgSwitchAccount = 1536;
constexpr int kMsgAddAccount = 1537, kMsgModifyPassword = 1538, kMsgDeleteAccount = 1539;
constexpr int kMsgAssignAuthority = 1540;
constexpr int kButtonPicture = 2;  // buttonu.png

// The label and every button share this size, and place() derives the column height from it, so
// changing it moves the whole column consistently.
QSize itemSize() {
    return largeLayout() ? QSize(240, 81) : QSize(120, 45);
}
}  // namespace

// Each dialog takes the window as parent when one is given and falls back to the panel only
// without one; all of them share the same store and keyboard host.
DrawUserWidget::DrawUserWidget(UserDataBase& store, KeyboardHost& keys, QWidget* parent)
    : QWidget(parent),
      m_store(store),
      m_user(new QLabel(this)),
      m_login(new ChangeUserDialog(store, keys, parent ? parent : this)),
      m_add(new AddUserDialog(store, keys, parent ? parent : this)),
      m_password(new ChangePsdDialog(store, keys, parent ? parent : this)),
      m_delete(new DeleteUserDialog(store, keys, parent ? parent : this)),
      m_allocate(new AllocateDialog(store, keys, parent ? parent : this)) {
    const QSize item = itemSize();
    auto* column = new QVBoxLayout(this);
    column->setSpacing(1);
    column->setContentsMargins(0, 0, 0, 0);
    // With a fixed-size constraint the panel always takes the column's size hint, so buttons
    // hidden by refresh() shrink the panel instead of leaving gaps.
    column->setSizeConstraint(QLayout::SetFixedSize);

    m_user->setFixedSize(item);
    m_user->setAlignment(Qt::AlignCenter);
    // white on the shared button picture
    QPalette pal = m_user->palette();
    pal.setColor(QPalette::WindowText, Qt::white);
    const QPixmap& face = gPixmaps().numbered[kButtonPicture];
    // A solid colour stands in when the picture failed to load; otherwise the picture is scaled to
    // the item size so it fills the label exactly.
    pal.setBrush(QPalette::Window,
                 face.isNull() ? QBrush(QColor(0x3d, 0x6f, 0x98)) : QBrush(face.scaled(item)));
    m_user->setPalette(pal);
    // A QLabel paints its Window brush only with auto-fill on; without it the picture and colour
    // would not show.
    m_user->setAutoFillBackground(true);
    column->addWidget(m_user);

    // The captions follow the order of the Button enum, so index b is button b; the switch caption
    // set here is replaced by refresh() according to the login state.
    const std::array<int, kButtonCount> captions = {kMsgAddAccount,      kMsgModifyPassword,
                                                    kMsgDeleteAccount,   kMsgLogin,
                                                    kMsgAssignAuthority, kMsgReturn};
    for (int b = 0; b < kButtonCount; ++b) {
        auto* button = new ColorButton(tx(captions[std::size_t(b)]), this, 4);
        button->setFixedSize(item);
        column->addWidget(button);
        m_buttons[std::size_t(b)] = button;
    }
    connect(button(kAdd), &QPushButton::clicked, this, &DrawUserWidget::SlotAddaccount);
    connect(button(kModify), &QPushButton::clicked, this, &DrawUserWidget::SlotModaccount);
    connect(button(kDelete), &QPushButton::clicked, this, &DrawUserWidget::SlotDelaccount);
    connect(button(kSwitch), &QPushButton::clicked, this, &DrawUserWidget::SlotSwiaccount);
    connect(button(kAllocate), &QPushButton::clicked, this, &DrawUserWidget::Slotallocate);
    connect(button(kReturn), &QPushButton::clicked, this, &DrawUserWidget::SlotReturn);
    hide();
}

void DrawUserWidget::place() {
    // the column stands at the right edge, where the button bar was
    const QSize item = itemSize();
    // Seven items (label plus six buttons) and six 1-pixel gaps; in the small layout that is 7 *
    // 45 + 6 = 321.
    const int height = 7 * item.height() + 6;
    const int screenH = parentWidget() ? parentWidget()->height() : displaySize().height;
    const int screenW = parentWidget() ? parentWidget()->width() : displaySize().width;
    // The column starts 250/1080 of the way down and is clamped so its bottom stays on screen; at
    // 1080 high top is 250, while a 300-high parent with a 321-high column gives max(0, -21) = 0.
    const int top = std::clamp(screenH * 250 / 1080, 0, std::max(0, screenH - height));
    // The column is right-aligned with a 5-pixel margin, e.g. 1920 - 240 - 5 = 1675 in the large
    // layout.
    move(screenW - item.width() - 5, top);
}

void DrawUserWidget::open() {
    m_open = true;
    // Refreshing before show keeps the panel from appearing with a stale account or button set.
    refresh();
    place();
    show();
    raise();
}

void DrawUserWidget::refresh() {
    // "Current  [name]"; the English entry of "Current" is blank
    const QString current = tx(kMsgCurrent).trimmed();
    const QString name = QStringLiteral("[%1]").arg(m_store.currentName());
    // With a blank caption only the bracketed name remains, e.g. "[op]"; otherwise two spaces
    // separate caption and name.
    const QString text = current.isEmpty() ? name : current + QStringLiteral("  ") + name;
    // a long account name is drawn smaller, then shortened, rather than cut off
    const QSize room = itemSize() - QSize(10, 4);
    // The starting and lowest pixel sizes are 36 and 16 in the large layout, 18 and 10 otherwise,
    // within the cell less 10 by 4 pixels.
    const int px =
        fittingPixelSize(kTextFont, largeLayout() ? 36 : 18, text, room, largeLayout() ? 16 : 10);
    m_user->setFont(pixelFont(kTextFont, px));
    // Middle elision keeps both ends of the text visible when even the smallest size is too wide.
    m_user->setText(QFontMetrics(m_user->font()).elidedText(text, Qt::ElideMiddle, room.width()));

    const int type = m_store.currentType();
    button(kSwitch)->setText(tx(type == kLoggedOut ? kMsgLogin : kMsgSwitchAccount));
    // Only four buttons follow the account type; switch and return are never hidden here.
    const PanelButtons shown = panelButtons(type);
    button(kAdd)->setVisible(shown.add);
    button(kModify)->setVisible(shown.modifyPassword);
    button(kDelete)->setVisible(shown.remove);
    button(kAllocate)->setVisible(shown.allocate);
}

void DrawUserWidget::SlotAddaccount() {
    m_add->reset();
    m_add->exec();
}

void DrawUserWidget::SlotModaccount() {
    m_password->reset();
    m_password->exec();
}

void DrawUserWidget::SlotDelaccount() {
    m_delete->refresh();
    m_delete->exec();
}

void DrawUserWidget::SlotSwiaccount() {
    m_login->refresh();
    m_login->exec();
    // exec() blocks until the login dialog closes, and the account may have changed, so the panel
    // is refreshed afterwards.
    refresh();
}

void DrawUserWidget::Slotallocate() {
    m_allocate->load();
    m_allocate->exec();
}

void DrawUserWidget::SlotReturn() {
    hide();
    m_open = false;
    emit returned();
}

void DrawUserWidget::askToLogIn() {
    MessageDialog box(tx(kMsgWarning), tx(kMsgLogInFirst), MessageDialog::kCancelAndLogIn,
                      parentWidget() ? parentWidget() : this);
    // Queued, so the login dialog is opened from the event loop rather than from within the
    // message box's signal emission; the connection's receiver is the panel, so it does not depend
    // on the local box outliving the call.
    connect(&box, &MessageDialog::logInRequested, this, &DrawUserWidget::SlotSwiaccount,
            Qt::QueuedConnection);
    box.exec();
}

void DrawUserWidget::refuseAccess() {
    MessageDialog box(tx(kMsgWarning), tx(kMsgNoAccess), MessageDialog::kConfirmOnly,
                      parentWidget() ? parentWidget() : this);
    box.exec();
}
