// Pictures of the status/IO bar and the IO configuration screens.

#include "display.h"
#include "globals.h"
#include "ioconfig.h"
#include "iostatuswidget.h"
#include "iowidget.h"
#include "operatorprompt.h"
#include "simplewidgets.h"
#include "systemparams.h"

#include <functional>

// Builds three status bars and then the IO grid and its name screen, each saved through the
// callback. The bars read the shared state through a lambda that captures it by reference, so each
// bar sees the group name set just before it is built.
void renderIo(const std::function<void(QWidget&, const QString&)>& save) {
    const QSize screen(displaySize().width, displaySize().height);
    QWidget window;
    window.resize(screen);
    FixedAnswerPrompt prompt(true);

    // the bar in the standard mode and with eight detections, a group and a login
    ioconfig::IoBarState state;
    // Uses a fixed time and fixed IO bits so every run draws the same bars.
    state.now = QDateTime(QDate(2026, 3, 14), QTime(9, 26, 5));
    state.cyclePeriod = 187;
    state.inputs = 0b101000101;
    state.outputs = 0b100000110;
    SystemParams standard;
    standard.enable_stop_not_alarm = 1;
    SystemParams multi;
    multi.system_mode = kModeMultiDetect;
    multi.multi_detect_count = 8;
    multi.is_psw_used = 1;
    multi.input_name_index = {0, 3, 4, 5, 8, 9, 14, 15};
    multi.output_name_index = {0, 1, 8, 9, 10, 11, 12, 13};
    // The standard parameters are drawn with an empty group. The multi-detection parameters are
    // drawn with a short group name and then with a long one.
    for (auto [params, what, group] :
         {std::tuple{&standard, "iobar-standard", ""},
          std::tuple{&multi, "iobar-multi", "Mould-A7"},
          std::tuple{&multi, "iobar-long-group", "Mould-A7-cavity-32-second-shift-spare-set"}}) {
        state.groupName = QString::fromUtf8(group);
        IOStatusWidget bar(
            *params, ioconfig::channelNames(*params, language), [&state] { return state; },
            &window);
        // The bar is as wide as the screen less 230 px, and as high as barHeight().
        bar.setGeometry(0, 0, screen.width() - 230, IOStatusWidget::barHeight());
        bar.refresh();
        save(bar, QLatin1String(what));
    }

    // the IO grid with eight detections on a staircase of rows
    SystemParams edit = multi;
    // Eight detections spread over rows 0 to 5, with two of them on row 0 and two on row 3.
    edit.detect_row = {0, 0, 1, 2, 3, 3, 4, 5};
    edit.row_trigger = {0, 1, 2, 3, 4, 5, 6, 7};
    edit.row_cut_mode = {0, 1, 2, 3, 4, 5, 0, 1};
    IOWidget::Hooks h;
    h.edit = &edit;
    h.prompt = &prompt;
    auto* io = new IOWidget(std::move(h), &window);
    io->open();
    save(*io, QStringLiteral("io-grid"));
    io->countCombo()->setCurrentIndex(2);  // four detections
    // The slot is called with the same index that was just chosen in the combo.
    io->SlotChangeDetectNum(2);
    save(*io, QStringLiteral("io-grid-four"));
    // The name screen is built on the IO widget, so it is deleted before the IO widget.
    auto* names = new CustomIONameWidget(*io, edit, &window);
    names->prepare();
    save(*names, QStringLiteral("io-names"));
    delete names;
    delete io;
}
