/*
 * Tests CavityNameStore, which keeps 16 cavity names for each of eight camera slots in a database
 * file. The names sit in a committed table (CavityName_table) and a working table
 * (TempSave_table). The tests also cover the EditCavitywidget editor built on the store. Each test
 * writes into its own temporary folder. Each store opens a distinct connection name because Qt
 * keeps named database connections in one process-wide registry. Later stores reopen the same file
 * under new names to show what was really written. The editor reports through hooks and an
 * OperatorPrompt, and the tests record both to check commits, closings and warnings.
 */
#include "cavitynames.h"
#include "editcavitywidget.h"
#include "globals.h"
#include "operatorprompt.h"
#include "simplewidgets.h"
#include "touchscreen.h"

#include <gtest/gtest.h>
#include <QFile>
#include <QLabel>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

namespace {

// Collects warnings for later checks and answers every question with yes, so no test waits on a
// dialog.
class NotingPrompt final : public OperatorPrompt {
public:
    void warn(const QString& text) override { warnings << text; }
    bool ask(const QString&) override { return true; }
    QStringList warnings;
};

// Returns prefix followed by 1..kCavities, e.g. "N1" to "N16".
QStringList numbered(const QString& prefix) {
    QStringList n;
    for (int k = 1; k <= CavityNameStore::kCavities; ++k)
        n << prefix + QString::number(k);
    return n;
}

// Returns -1 when the query yields no row, for example when the table does not exist.
int rowCount(const QString& connection, const QString& table) {
    QSqlQuery q(QSqlDatabase::database(connection));
    q.exec(QStringLiteral("select count(*) from %1").arg(table));
    return q.next() ? q.value(0).toInt() : -1;
}

class CavityNames : public ::testing::Test {
protected:
    QString file() const { return dir.filePath(QStringLiteral("CavityDatabase.db")); }
    QTemporaryDir dir;
};

// A new file gets eight rows in each table, one per slot. Both copies hold the default names. Slot
// 8 is past the last slot, so it has no value.
TEST_F(CavityNames, FreshFileHoldsEightDefaultRowsInBothTables) {
    CavityNameStore store(QStringLiteral("cav_fresh"));
    ASSERT_TRUE(store.open(file()));
    const QStringList defaults = CavityNameStore::defaultNames();
    EXPECT_EQ(defaults.first(), QStringLiteral("模腔1"));
    EXPECT_EQ(defaults.last(), QStringLiteral("模腔16"));
    for (const char* t : {"CavityName_table", "TempSave_table"})
        EXPECT_EQ(rowCount(QStringLiteral("cav_fresh"), QLatin1String(t)), 8) << t;
    for (int c = 0; c < CavityNameStore::kSlots; ++c) {
        EXPECT_EQ(store.committed(c), defaults);
        EXPECT_EQ(store.working(c), defaults);
    }
    EXPECT_FALSE(store.committed(8).has_value());
}

// Quotes and statement text are values, never SQL.
TEST_F(CavityNames, NamesWithQuotesRoundTripVerbatim) {
    QStringList names = numbered(QStringLiteral("N"));
    names[0] = QStringLiteral("O'Brien");
    names[1] = QStringLiteral("');drop_table_CavityName_table;--");
    names[2] = QStringLiteral("\"A\"");
    names[3] = QStringLiteral("Camera0'");
    {
        CavityNameStore store(QStringLiteral("cav_quotes"));
        ASSERT_TRUE(store.open(file()));
        // The quote-bearing names are written to slot 2 only. The committed table still has eight
        // rows afterwards, so no statement text ran as SQL.
        ASSERT_TRUE(store.commit(2, names));
        EXPECT_EQ(rowCount(QStringLiteral("cav_quotes"), QStringLiteral("CavityName_table")), 8);
    }
    // A second store on the same file, under its own connection, reads back exactly what was
    // committed. It also does not treat the file as damaged.
    CavityNameStore again(QStringLiteral("cav_quotes2"));
    ASSERT_TRUE(again.open(file()));
    EXPECT_EQ(again.committed(2), names);
    EXPECT_EQ(again.committed(1), CavityNameStore::defaultNames());
    EXPECT_TRUE(again.movedAside().isEmpty());
}

// Each position keeps its index. An empty name falls back to that position's default (模腔2 at index
// 1). Inner blanks become underscores and outer ones are trimmed: " tab\there " gives "tab_here".
TEST_F(CavityNames, EmptyNamesAndBlanksDoNotShiftTheFollowingNames) {
    CavityNameStore store(QStringLiteral("cav_blanks"));
    ASSERT_TRUE(store.open(file()));
    QStringList names = numbered(QStringLiteral("P"));
    names[1] = QString();
    names[2] = QStringLiteral("two words");
    names[3] = QStringLiteral(" tab\there ");
    ASSERT_TRUE(store.commit(0, names));
    const auto back = store.committed(0);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->value(0), QStringLiteral("P1"));
    EXPECT_EQ(back->value(1), QStringLiteral("模腔2"));
    EXPECT_EQ(back->value(2), QStringLiteral("two_words"));
    EXPECT_EQ(back->value(3), QStringLiteral("tab_here"));
    EXPECT_EQ(back->value(15), QStringLiteral("P16"));
}

// A file of 4096 repeated bytes is not a readable database. open still succeeds: the old file is
// moved aside with its bytes unchanged, and a fresh file with default names takes its place.
TEST_F(CavityNames, DamagedFileIsMovedAsideAndMadeAnew) {
    const QByteArray junk(4096, '\x5a');
    {
        QFile f(file());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(junk);
    }
    CavityNameStore store(QStringLiteral("cav_damaged"));
    ASSERT_TRUE(store.open(file()));
    ASSERT_FALSE(store.movedAside().isEmpty());
    QFile aside(store.movedAside());
    ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
    EXPECT_EQ(aside.readAll(), junk);  // kept for inspection, untouched
    EXPECT_EQ(store.committed(7), CavityNameStore::defaultNames());
}

// The first store commits slot 1, then drops the working table and deletes the Camera5 row behind
// the store's back. Reopening restores the lost row with defaults and recreates the working table
// with defaults. resetWorking then copies the committed names into it.
TEST_F(CavityNames, MissingWorkingTableKeepsTheCommittedNames) {
    {
        CavityNameStore store(QStringLiteral("cav_missing"));
        ASSERT_TRUE(store.open(file()));
        ASSERT_TRUE(store.commit(1, numbered(QStringLiteral("K"))));
        QSqlQuery q(QSqlDatabase::database(QStringLiteral("cav_missing")));
        ASSERT_TRUE(q.exec(QStringLiteral("drop table TempSave_table")));
        ASSERT_TRUE(q.exec(QStringLiteral("delete from CavityName_table where Camera='Camera5'")));
    }
    CavityNameStore store(QStringLiteral("cav_missing2"));
    ASSERT_TRUE(store.open(file()));
    EXPECT_EQ(store.committed(1), numbered(QStringLiteral("K")));
    EXPECT_EQ(store.committed(5), CavityNameStore::defaultNames());  // the lost row is back
    EXPECT_EQ(store.working(1), CavityNameStore::defaultNames());
    ASSERT_TRUE(store.resetWorking());
    EXPECT_EQ(store.working(1), numbered(QStringLiteral("K")));
}

// The editor on a panel of three cameras.
struct EditorRig {
    // The store is opened before the editor is built on it. The hooks report three cameras, keep
    // the names pushed to each camera's view in shown, and count closings.
    explicit EditorRig(const QString& file, const QString& connection) : store(connection) {
        store.open(file);
        EditCavitywidget::Hooks h;
        h.cameraCount = [] { return 3; };
        h.namesChanged = [this](int c, const QStringList& n) { shown[std::size_t(c)] = n; };
        h.closed = [this] { ++closings; };
        editor =
            new EditCavitywidget(store, *screen.keys, prompt, std::move(h), screen.window.get());
        screen.show();
        editor->openEditor();
    }
    // Sets the text of field k on the page of the camera currently chosen.
    void type(int k, const QString& text) { editor->field(k)->setText(text); }

    TouchScreen screen;
    NotingPrompt prompt;
    CavityNameStore store;
    EditCavitywidget* editor = nullptr;
    std::array<QStringList, 8> shown;
    int closings = 0;
};

// Edits on cameras 1 and 2 are made on separate chooser pages. A single confirm commits both,
// closes the editor once and pushes new names for each of the three cameras. shown[3] stays empty
// because only three cameras exist.
TEST_F(CavityNames, ConfirmCommitsTheEditsOfEveryCameraAndRenewsTheViews) {
    EditorRig rig(file(), QStringLiteral("cav_editor"));
    EXPECT_EQ(rig.editor->chooser()->count(), 3);
    rig.editor->chooser()->setCurrentIndex(1);
    rig.type(0, QStringLiteral("B'1"));
    rig.editor->chooser()->setCurrentIndex(2);
    rig.type(15, QStringLiteral("C16"));
    TouchScreen::tap(rig.editor->findChild<ColorButton*>(QStringLiteral("confirm")));
    EXPECT_FALSE(rig.editor->isVisible());
    EXPECT_EQ(rig.closings, 1);
    EXPECT_EQ(rig.store.committed(1)->value(0), QStringLiteral("B'1"));
    EXPECT_EQ(rig.store.committed(2)->value(15), QStringLiteral("C16"));
    EXPECT_EQ(rig.shown[1].value(0), QStringLiteral("B'1"));
    EXPECT_EQ(rig.shown[2].value(15), QStringLiteral("C16"));
    EXPECT_TRUE(rig.shown[3].isEmpty());  // no fourth camera
}

// The edit reaches the working copy when the chooser moves. Cancel still leaves the committed
// names alone, and reopening shows the default again in field 4.
TEST_F(CavityNames, CancelDropsTheEditsAtTheNextOpening) {
    EditorRig rig(file(), QStringLiteral("cav_cancel"));
    rig.type(4, QStringLiteral("X"));
    rig.editor->chooser()->setCurrentIndex(1);  // camera 0's edit reaches the working copy
    TouchScreen::tap(rig.editor->findChild<ColorButton*>(QStringLiteral("cancel")));
    EXPECT_FALSE(rig.editor->isVisible());
    EXPECT_EQ(rig.store.committed(0), CavityNameStore::defaultNames());
    rig.editor->chooser()->setCurrentIndex(0);
    rig.editor->openEditor();
    EXPECT_EQ(rig.editor->field(4)->text(), QStringLiteral("模腔5"));
}

// query_only makes every write fail. Confirm then warns once with tx(2002), stays open, keeps the
// typed text and leaves the committed names as they were.
TEST_F(CavityNames, FailedConfirmWarnsAndStaysOpen) {
    EditorRig rig(file(), QStringLiteral("cav_fail"));
    rig.type(0, QStringLiteral("Y"));
    QSqlQuery q(QSqlDatabase::database(QStringLiteral("cav_fail")));
    ASSERT_TRUE(q.exec(QStringLiteral("PRAGMA query_only=1")));  // every write fails
    TouchScreen::tap(rig.editor->findChild<ColorButton*>(QStringLiteral("confirm")));
    EXPECT_TRUE(rig.editor->isVisible());
    EXPECT_EQ(rig.closings, 0);
    EXPECT_EQ(rig.prompt.warnings, QStringList{tx(2002)});
    EXPECT_EQ(rig.editor->field(0)->text(), QStringLiteral("Y"));  // nothing typed is lost
    EXPECT_EQ(rig.store.committed(0), CavityNameStore::defaultNames());
}

// Stored defaults are the Simplified Chinese names in every language; the
// captions above the fields follow the language.
TEST_F(CavityNames, DefaultsInEveryLanguage) {
    // This fixture does not restore the language, so the test saves it and puts it back after the
    // loop.
    const int saved = language;
    const struct {
        int language;
        const char* firstCaption;
        const char* lastCaption;
    } cases[] = {{0, "模腔1", "模腔16"}, {1, "1#", "16#"}, {2, "模腔1", "模腔16"}};
    for (const auto& c : cases) {
        language = c.language;
        QTemporaryDir d;
        EditorRig rig(d.filePath(QStringLiteral("c.db")),
                      QStringLiteral("cav_lang%1").arg(c.language));
        QStringList captions;
        for (const QLabel* l : rig.editor->findChildren<QLabel*>())
            captions << l->text();
        EXPECT_TRUE(captions.contains(QString::fromUtf8(c.firstCaption))) << c.language;
        EXPECT_TRUE(captions.contains(QString::fromUtf8(c.lastCaption))) << c.language;
        EXPECT_EQ(rig.editor->field(0)->text(), QStringLiteral("模腔1")) << c.language;
        EXPECT_EQ(rig.store.committed(0), CavityNameStore::defaultNames());
    }
    language = saved;
}

}  // namespace
