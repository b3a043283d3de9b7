/*
 * Widget tests for the account panel and its dialogs, run over a real UserDataBase in a temporary
 * directory inside a TouchScreen window. The fixture builds the store, makes the panel the store's
 * prompt and opens it; tests log in through the store, refresh the panel, then press dialog
 * buttons directly or through TouchScreen::tap and read status texts and the store's rows. Dialogs
 * that run modally are handled by onNextModal, which acts once their event loop starts. TearDown
 * removes the window, and with it the panel and dialogs, before the store they point at.
 */
#include "../ui/touchscreen.h"

#include "access.h"
#include "colorbutton.h"
#include "drawuserwidget.h"
#include "edit.h"
#include "globals.h"
#include "permissions.h"
#include "platform.h"
#include "simplewidgets.h"
#include "userdatabase.h"
#include "userdialogs.h"

#include <gtest/gtest.h>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimer>

namespace {

// The account panel on a panel-sized window over a fresh store.
class AccountScreens : public ::testing::Test {
protected:
    void SetUp() override {
        // The global language is set before anything is built; the expected status texts below
        // depend on it.
        language = 1;
        ASSERT_TRUE(dir.isValid());
        UserDataBase::Settings s;
        s.dir = dir.path();
        // A connection name of its own, apart from the other tests' connections.
        s.connection = QStringLiteral("screens_test");
        s.clock = &clock;
        s.serviceCode = serviceCode;
        store = std::make_unique<UserDataBase>(s);
        // The panel is a child of the test window, which owns and deletes it; the fixture keeps
        // only a raw pointer.
        panel = new DrawUserWidget(*store, *screen.keys, screen.window.get());
        // The store reports missing log-ins and refusals through the panel, which shows the
        // message boxes used in the permission test.
        store->setPrompt(panel);
        panel->open();
    }
    void TearDown() override {
        screen.window.reset();  // the panel and dialogs before the store
        store.reset();
    }
    // The store is changed directly, then the panel is refreshed so its buttons and account label
    // match.
    void loginAs(const QString& name, const QString& password) {
        QString message;
        ASSERT_TRUE(store->login(name, password, message));
        panel->refresh();
    }
    // Leaves the administrator logged in, with one technician and two operators sharing a
    // password.
    void addAccounts() {
        loginAs("admin", "5728");
        QString message;
        ASSERT_TRUE(store->addUser(kTechnician, "tech", "2", message));
        ASSERT_TRUE(store->addUser(kOperator, "op", "3", message));
        ASSERT_TRUE(store->addUser(kOperator, "op2", "3", message));
    }
    // Collects the texts of every entry of a combo box.
    static QStringList items(const ComboBox& c) {
        QStringList out;
        for (int i = 0; i < c.count(); ++i)
            out << c.itemText(i);
        return out;
    }
    // isHidden is read rather than isVisible, so the check works whether or not the window itself
    // is on show.
    bool shown(DrawUserWidget::Button b) const { return !panel->button(b)->isHidden(); }

    // Declared first, so destroyed last among the members; without the reset in TearDown the store
    // would be destroyed before the panel that points at it.
    TouchScreen screen;
    QTemporaryDir dir;
    FakeClock clock{QDateTime(QDate(2026, 3, 14), QTime(9, 26))};
    std::unique_ptr<UserDataBase> store;
    DrawUserWidget* panel = nullptr;
};

// type 0 is logged out, 1 the administrator, 2 a technician, 3 an operator; the flags and caption
// are what the panel must show for that class.
struct PanelCase {
    int type;
    bool add, modify, remove, allocate;
    const char* switchCaption;
};

class PanelButtonsByType : public AccountScreens,
                           public ::testing::WithParamInterface<PanelCase> {};

TEST_P(PanelButtonsByType, ShowTheButtonsOfTheClass) {
    const PanelCase& c = GetParam();
    addAccounts();
    // Indexed by type; entry 0 is unused because type 0 is handled by logging out.
    const char* as[] = {nullptr, "admin", "tech", "op"};
    const char* pw[] = {nullptr, "5728", "2", "3"};
    if (c.type == 0)
        store->logout();
    else
        loginAs(as[c.type], pw[c.type]);
    panel->refresh();
    EXPECT_EQ(shown(DrawUserWidget::kAdd), c.add);
    EXPECT_EQ(shown(DrawUserWidget::kModify), c.modify);
    EXPECT_EQ(shown(DrawUserWidget::kDelete), c.remove);
    EXPECT_EQ(shown(DrawUserWidget::kAllocate), c.allocate);
    EXPECT_TRUE(shown(DrawUserWidget::kSwitch));
    EXPECT_TRUE(shown(DrawUserWidget::kReturn));
    EXPECT_EQ(panel->button(DrawUserWidget::kSwitch)->text(), QString(c.switchCaption));
    // The pure panelButtons function must agree with what the widget actually shows.
    EXPECT_EQ(panelButtons(c.type), (PanelButtons{c.add, c.modify, c.remove, c.allocate}));
    if (c.type > 0) {
        EXPECT_TRUE(panel->userLabel()->text().contains(QString("[%1]").arg(as[c.type])));
    }
}

// An operator sees only Modify; a technician sees all but Allocate; logged out, only Switch and
// Return remain, with Switch captioned for log-in.
INSTANTIATE_TEST_SUITE_P(Table, PanelButtonsByType,
                         ::testing::Values(PanelCase{0, false, false, false, false, "Login"},
                                           PanelCase{1, true, true, true, true, "Switch account"},
                                           PanelCase{2, true, true, true, false, "Switch account"},
                                           PanelCase{3, false, true, false, false,
                                                     "Switch account"}));

TEST_F(AccountScreens, ListsOfferRealAccountsAndLowerClassesOnly) {
    addAccounts();
    ChangeUserDialog& login = *panel->loginDialog();
    login.refresh();
    // The log-in list holds the four real accounts and never the LogOut pseudo-account.
    EXPECT_EQ(items(*login.users()), (QStringList{"admin", "tech", "op", "op2"}));
    loginAs("tech", "2");
    DeleteUserDialog& del = *panel->deleteDialog();
    del.refresh();
    // A technician may delete only lower classes, so only the operators are listed; logged out the
    // list is empty and OK is refused.
    EXPECT_EQ(items(*del.users()), (QStringList{"op", "op2"}));
    store->logout();
    del.refresh();
    EXPECT_EQ(del.users()->count(), 0);
    del.okBtnPressed();
    EXPECT_TRUE(del.statusIsRefusal());
}

TEST_F(AccountScreens, LogInClosesHalfASecondLaterAndThePanelShowsTheAccount) {
    addAccounts();
    store->logout();
    panel->refresh();
    ChangeUserDialog& login = *panel->loginDialog();
    login.refresh();
    login.show();
    EXPECT_EQ(login.status(), "Please select the user.");
    // Index 1 is tech, in the order admin, tech, op, op2.
    login.users()->setCurrentIndex(1);  // tech
    login.okBtnPressed();
    EXPECT_EQ(login.status(), "Please enter your password!");
    EXPECT_TRUE(login.statusIsRefusal());
    // "02" is refused although it equals "2" as a number: passwords compare as text.
    login.password()->setText("02");
    login.okBtnPressed();
    EXPECT_EQ(login.status(), "Password error!");
    login.password()->setText("2");
    TouchScreen::tap(login.confirmButton());
    EXPECT_EQ(login.status(), "Account switchover succeeded!");
    EXPECT_FALSE(login.statusIsRefusal());
    EXPECT_TRUE(login.acceptTimer().isActive());
    EXPECT_EQ(login.acceptTimer().interval(), 500);
    // Called directly in place of waiting the 500 ms for the timer to fire.
    login.accept();  // what the timer does
    panel->refresh();
    EXPECT_EQ(store->currentName(), "tech");
    EXPECT_TRUE(panel->userLabel()->text().contains("[tech]"));
}

TEST_F(AccountScreens, DoubleConfirmAddsOnce) {
    loginAs("admin", "5728");
    AddUserDialog& add = *panel->addDialog();
    add.reset();
    add.show();
    EXPECT_EQ(add.status(), "Please select a user type");
    add.operatorButton()->setChecked(true);
    // A name made only of digits is accepted.
    add.name()->setText("0123");
    add.password()->setText("7");
    add.again()->setText("7");
    TouchScreen::tap(add.confirmButton());
    TouchScreen::tap(add.confirmButton());
    // The two taps and this press add the account once; the later presses leave the success status
    // and add no second row.
    add.okBtnPressed();
    EXPECT_EQ(add.status(), "Account added successfully!");
    QStringList names;
    QList<int> types;
    store->listUsers(names, types);
    EXPECT_EQ(names.count("0123"), 1);
    EXPECT_EQ(types.last(), int(kOperator));
    // the next showing acts again
    add.reset();
    add.name()->setText("0123");
    add.password()->setText("7");
    add.again()->setText("7");
    add.okBtnPressed();
    EXPECT_EQ(add.status(), "Account already exists!");
    EXPECT_FALSE(add.acceptTimer().isActive());
}

TEST_F(AccountScreens, PasswordDialogChecksItsFieldsInOrder) {
    loginAs("admin", "5728");
    ChangePsdDialog& psd = *panel->passwordDialog();
    psd.reset();
    EXPECT_EQ(psd.status(), "Example Change the password of user [admin]");
    psd.oldPassword()->setText("5728");
    psd.newPassword()->setText("1");
    // The mismatch between new and repeated password is reported before anything is stored.
    psd.confirmBtnPressed();
    EXPECT_EQ(psd.status(), "The two entered passwords did not match!");
    psd.again()->setText("1");
    psd.confirmBtnPressed();
    EXPECT_EQ(psd.status(), "Password updated!");
    QString message;
    store->logout();
    // Logging in with the new password proves the change reached the file.
    EXPECT_TRUE(store->login("admin", "1", message));
}

TEST_F(AccountScreens, AutoLogoutWhileADialogIsOpenLeavesItPowerless) {
    loginAs("admin", "5728");
    AddUserDialog& add = *panel->addDialog();
    add.reset();
    add.show();
    add.name()->setText("late");
    add.password()->setText("1");
    add.again()->setText("1");
    // the main window's auto-logout: the store forgets the account, the open panel follows
    store->logout();
    // The dialog stays open across the logout; only the panel is refreshed.
    panel->refresh();
    EXPECT_FALSE(shown(DrawUserWidget::kAdd));
    EXPECT_EQ(panel->button(DrawUserWidget::kSwitch)->text(), "Login");
    // The confirm still runs but is refused because no one is logged in, and no row for the name
    // is added.
    TouchScreen::tap(add.confirmButton());
    EXPECT_EQ(add.status(), "Please log in first!");
    EXPECT_TRUE(add.statusIsRefusal());
    QStringList names;
    QList<int> types;
    store->listUsers(names, types);
    EXPECT_FALSE(names.contains("late"));

    AllocateDialog& allocate = *panel->allocateDialog();
    allocate.load();
    // Row 0 of the allocation grid maps to the store's type 1 flags, which stay 0 after the
    // refused confirm.
    allocate.box(0, 0)->setCheckedState(true);
    allocate.confirmBtnPressed();
    EXPECT_TRUE(allocate.statusIsRefusal());
    PermissionFlags flags{};
    store->permissions(1, flags);
    EXPECT_EQ(flags[0], 0);
}

TEST_F(AccountScreens, AllocationCancelledKeepsTheStoredFlags) {
    loginAs("admin", "5728");
    AllocateDialog& allocate = *panel->allocateDialog();
    allocate.load();
    allocate.show();
    allocate.box(1, 2)->setCheckedState(true);
    // Cancel hides the dialog and stores nothing, so the next load shows the stored, unchecked
    // state.
    TouchScreen::tap(allocate.cancelButton());
    EXPECT_FALSE(allocate.isVisible());
    allocate.load();
    EXPECT_FALSE(allocate.box(1, 2)->isCheckedFully());
    allocate.box(1, 2)->setCheckedState(true);
    allocate.confirmBtnPressed();
    EXPECT_TRUE(allocate.acceptTimer().isActive());
    PermissionFlags flags{};
    store->permissions(2, flags);
    // Row 1, column 2 of the grid is flag 2 of type 2, which is the only flag set.
    EXPECT_EQ(flags, (PermissionFlags{0, 0, 1, 0, 0, 0, 0}));
}

// Acts on the modal dialog once the event loop runs it; one that is not
// expected is closed so that the test ends.
template <typename Dialog, typename Act>
void onNextModal(Act act) {
    // A zero-delay timer fires only once an event loop runs, here the nested loop of the modal
    // dialog, so the action sees the dialog on show.
    QTimer::singleShot(0, [act] {
        QWidget* modal = QApplication::activeModalWidget();
        auto* d = qobject_cast<Dialog*>(modal);
        // A missing or wrong dialog records a failure, and any other dialog is rejected so its
        // nested loop ends and the test does not hang.
        EXPECT_NE(d, nullptr);
        if (d)
            act(*d);
        else if (auto* other = qobject_cast<QDialog*>(modal))
            other->reject();
    });
}

TEST_F(AccountScreens, PermissionCheckWarnsAndOffersTheLogIn) {
    QString seen;
    onNextModal<MessageDialog>([&](MessageDialog& box) {
        seen = box.text();
        TouchScreen::tap(box.confirmButton());
    });
    // Logged out, the check shows the log-in warning modally and returns false after it is
    // confirmed.
    EXPECT_FALSE(store->checkPermission(2));
    EXPECT_EQ(seen, "Please log in first!");
    // Confirm brings up the log-in dialog once the warning has closed
    bool loginShown = false;
    onNextModal<ChangeUserDialog>([&](ChangeUserDialog& d) {
        // The log-in dialog comes up after the warning closes; only the administrator exists yet,
        // so its list has one entry.
        loginShown = d.status() == "Please select the user." && d.users()->count() == 1;
        d.reject();
    });
    // Runs the events that bring up the log-in dialog, whose nested loop then runs the queued
    // action.
    QCoreApplication::processEvents();
    EXPECT_TRUE(loginShown);

    addAccounts();
    loginAs("op", "3");
    onNextModal<MessageDialog>([&](MessageDialog& box) {
        seen = box.text();
        // A plain refusal offers only a confirm button, with no cancel.
        EXPECT_EQ(box.cancelButton(), nullptr);
        TouchScreen::tap(box.confirmButton());
    });
    EXPECT_FALSE(store->checkPermission(2));
    EXPECT_EQ(seen, "No access!");
}

TEST_F(AccountScreens, ReturnClosesThePanel) {
    int returned = 0;
    QObject::connect(panel, &DrawUserWidget::returned, [&] { ++returned; });
    EXPECT_TRUE(panel->isOpen());
    // Return closes and hides the panel and emits returned exactly once.
    TouchScreen::tap(panel->button(DrawUserWidget::kReturn));
    EXPECT_FALSE(panel->isOpen());
    EXPECT_TRUE(panel->isHidden());
    EXPECT_EQ(returned, 1);
}

}  // namespace
