// Pictures of the cavity name editor and the help screen.

#include "cavitynames.h"
#include "display.h"
#include "edit.h"
#include "editcavitywidget.h"
#include "globals.h"
#include "helpwidget.h"
#include "keyboardhost.h"
#include "operatorprompt.h"
#include "simplewidgets.h"

#include <QDir>
#include <QTemporaryDir>
#include <functional>

// Draws through the caller's save callback at the current display size. The cavity database lives
// in a temporary directory that is removed when the function returns.
void renderCavityHelp(const std::function<void(QWidget&, const QString&)>& save) {
    const QSize screen(displaySize().width, displaySize().height);
    QWidget window;
    window.resize(screen);
    KeyboardHost keys(&window);
    FixedAnswerPrompt prompt(true);
    QTemporaryDir dir;
    {
        // The inner block closes the store before the help pages are drawn. dir, declared outside
        // the block, outlives it.
        CavityNameStore store(QStringLiteral("render_cavity"));
        store.open(dir.filePath(QStringLiteral("CavityDatabase.db")));
        QStringList names = CavityNameStore::defaultNames();
        // Replaces three default names with one containing a hyphen, one with an apostrophe and
        // underscore, and a 16-character name.
        names[0] = QStringLiteral("A-101");
        names[1] = QStringLiteral("O'Neil_02");
        names[5] = QStringLiteral("LongCavityName32");
        store.commit(1, names);
        EditCavitywidget::Hooks h;
        h.cameraCount = [] { return 4; };
        auto* editor = new EditCavitywidget(store, keys, prompt, std::move(h), &window);
        editor->openEditor();
        save(*editor, QStringLiteral("cavity-editor"));
        editor->chooser()->setCurrentIndex(1);
        save(*editor, QStringLiteral("cavity-editor-camera2"));
        // The editor is deleted explicitly while the store it was built on still exists. Otherwise
        // it would live on as a child of window until after the store is destroyed.
        delete editor;
    }
    // the help pages of the template in the current directory, and an empty folder
    for (const auto& [where, what] : {std::pair{QDir::currentPath(), QStringLiteral("help")},
                                      std::pair{dir.path(), QStringLiteral("help-empty")}}) {
        HelpWidget help(where, language, &window);
        help.setGeometry(QRect(QPoint(0, 0), screen));
        help.open(false);
        save(help, what);
        if (help.pages().count() > 1) {
            help.SlotNext();
            save(help, what + QStringLiteral("-next"));
            help.SlotAlarm();
            save(help, what + QStringLiteral("-alarm"));
        }
    }
}
