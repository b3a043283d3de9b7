/*
 * Checks the main window's account panel end to end on a temporary working directory: start-up
 * creates the user database, the screen opener's account slot opens the panel and hides the button
 * bar, and the idle log-out empties both the user store and the open panel. The panel's return
 * slot then closes it and brings the bar back.
 */
#include "../app/testworkdir.h"

#include "colorbutton.h"
#include "derawizard.h"
#include "drawuserwidget.h"
#include "globals.h"
#include "indexbutton.h"
#include "operatorprompt.h"
#include "platform.h"
#include "screenopener.h"
#include "userdatabase.h"

#include <gtest/gtest.h>
#include <QFile>
#include <QLabel>

namespace {

// The main window opens the account panel through its seam, and its idle
// timer's log-out reaches the store and the open panel.
TEST(AccountWindow, PanelOpensThroughItsSeamAndAutoLogoutEmptiesIt) {
    TestWorkDir wd;
    Platform platform = recordingPlatform();
    FixedAnswerPrompt prompt(false);
    auto w = std::make_unique<DeRaWizard>(platform, wd.path(), &prompt);
    ASSERT_TRUE(w->started());
    ASSERT_NE(w->users(), nullptr);
    DrawUserWidget& panel = *w->userPanel();
    EXPECT_TRUE(QFile::exists(wd.file(QStringLiteral("UserDataBase.db"))));
    EXPECT_FALSE(panel.isOpen());

    QString message;
    // The admin login has to happen before the panel opens so that the allocate button is shown
    // and the label names the user.
    ASSERT_TRUE(w->users()->login(QStringLiteral("admin"), QStringLiteral("5728"), message));
    w->screens()->SlotAccount();
    EXPECT_TRUE(panel.isOpen());
    EXPECT_TRUE(w->buttonBar()->isHidden());
    EXPECT_FALSE(panel.button(DrawUserWidget::kAllocate)->isHidden());
    EXPECT_TRUE(panel.userLabel()->text().contains(QStringLiteral("[admin]")));

    // Calls the idle timer's handler directly, so the test does not wait for the timer to fire.
    w->TimerLogout();
    EXPECT_EQ(w->users()->currentType(), int(kLoggedOut));
    EXPECT_EQ(w->accessLevel(), 0);
    EXPECT_TRUE(panel.button(DrawUserWidget::kAdd)->isHidden());
    EXPECT_TRUE(panel.button(DrawUserWidget::kAllocate)->isHidden());
    // After log-out the label shows "[ ]" in place of a user name.
    EXPECT_TRUE(panel.userLabel()->text().contains(QStringLiteral("[ ]")));

    panel.SlotReturn();
    EXPECT_FALSE(panel.isOpen());
    EXPECT_FALSE(w->buttonBar()->isHidden());
}

}  // namespace
