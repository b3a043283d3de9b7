/*
 * Tests help paging and the help screen. HelpPages::folderFor picks a folder by language, and
 * HelpPages::list collects its picture files in name order, at most 50 of them. HelpPages then
 * steps through that list, wrapping at both ends and holding at most two pictures at once.
 * HelpWidget wraps the pages in buttons and reopens on the page it was left at. Pages are
 * generated with a gray level equal to their index, so one pixel identifies which page is shown.
 */
#include "colorbutton.h"
#include "globals.h"
#include "helpwidget.h"
#include "touchscreen.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

namespace {

// A help folder of n pages named "p00.png".., page i filled with gray level i.
void writePages(const QString& folder, int n) {
    // Names are zero-padded to two digits, so name order equals index order for up to 100 pages.
    QDir().mkpath(folder);
    for (int i = 0; i < n; ++i) {
        QImage img(8, 8, QImage::Format_RGB32);
        img.fill(qRgb(i, i, i));
        img.save(QStringLiteral("%1/p%2.png").arg(folder).arg(i, 2, 10, QLatin1Char('0')));
    }
}

// files is how many pictures are written and count is how many the list keeps.
struct PagingCase {
    int files;
    int count;
    int lastPage;   // previous from the first page
    int alarmPage;  // where the alarm button leads
};

class HelpPaging : public ::testing::TestWithParam<PagingCase> {};

// Starting at 0, previous wraps to the last page and next wraps back. A full round shows every
// page in order with at most two pictures held, and ends at 0 again. With no files every step
// stays at 0 and no picture is shown.
TEST_P(HelpPaging, WrapsAndNeverLeavesTheLoadedPages) {
    const PagingCase c = GetParam();
    QTemporaryDir dir;
    writePages(dir.filePath(QStringLiteral("help")), c.files);
    HelpPages pages(HelpPages::list(HelpPages::folderFor(dir.path(), 0)));
    ASSERT_EQ(pages.count(), c.count);
    EXPECT_EQ(pages.current(), 0);
    pages.previous();
    EXPECT_EQ(pages.current(), c.lastPage);
    pages.next();
    EXPECT_EQ(pages.current(), 0);
    for (int i = 0; i < c.count; ++i) {
        EXPECT_FALSE(pages.picture().isNull()) << i;
        EXPECT_EQ(qGray(pages.picture().pixel(0, 0)), i);  // name order
        EXPECT_LE(pages.held(), 2);
        pages.next();
    }
    EXPECT_EQ(pages.current(), 0);
    pages.alarm();
    EXPECT_EQ(pages.current(), c.alarmPage);
    EXPECT_EQ(pages.picture().isNull(), c.count == 0);
}

INSTANTIATE_TEST_SUITE_P(Folders, HelpPaging,
                         ::testing::Values(PagingCase{0, 0, 0, 0}, PagingCase{3, 3, 2, 2},
                                           PagingCase{60, 50, 49, 6}));

// Language 0 reads "help". Languages 1 and 2 both read "help-en".
TEST(Help, OtherLanguagesReadTheEnglishFolder) {
    QTemporaryDir dir;
    writePages(dir.filePath(QStringLiteral("help")), 2);
    writePages(dir.filePath(QStringLiteral("help-en")), 5);
    EXPECT_EQ(HelpPages::list(HelpPages::folderFor(dir.path(), 0)).size(), 2);
    EXPECT_EQ(HelpPages::list(HelpPages::folderFor(dir.path(), 1)).size(), 5);
    EXPECT_EQ(HelpPages::list(HelpPages::folderFor(dir.path(), 2)).size(), 5);
}

// The broken file p99.png sorts last, so previous from the first page lands on it. It yields a
// null picture rather than a failure.
TEST(Help, UnreadablePageShowsNoPicture) {
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("help"));
    writePages(folder, 1);
    QFile bad(folder + QStringLiteral("/p99.png"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("not a picture");
    bad.close();
    HelpPages pages(HelpPages::list(folder));
    pages.previous();
    EXPECT_TRUE(pages.picture().isNull());
}

// The screen on an empty folder, and the buttons on three pages.
TEST(Help, ScreenButtonsPageAndReturn) {
    // The same steps run once on an empty folder and once on three pages. Every page number
    // collapses to 0 when there are none.
    for (int files : {0, 3}) {
        TouchScreen screen;
        QTemporaryDir dir;
        writePages(dir.filePath(QStringLiteral("help")), files);
        const int saved = language;
        // Language 0 is set only while the widget is built, so it reads the "help" folder written
        // above.
        language = 0;
        auto* help = new HelpWidget(dir.path(), 0, screen.window.get());
        language = saved;
        screen.show();
        // open(true) lands on page 2 with three pages, the page alarm() gives there. Button 1
        // wraps forward to 0, button 0 goes back to 2, and button 3 closes.
        help->open(true);
        EXPECT_TRUE(help->isVisible());
        EXPECT_EQ(help->pages().current(), files == 0 ? 0 : 2);
        TouchScreen::tap(help->button(1));
        EXPECT_EQ(help->pages().current(), 0);
        TouchScreen::tap(help->button(0));
        EXPECT_EQ(help->pages().current(), files == 0 ? 0 : 2);
        EXPECT_FALSE(help->grab().isNull());
        TouchScreen::tap(help->button(3));
        EXPECT_FALSE(help->isVisible());
        help->open(false);  // reopens where it was left
        EXPECT_EQ(help->pages().current(), files == 0 ? 0 : 2);
    }
}

}  // namespace
