#pragma once

#include "ioconfig.h"

#include <QWidget>
#include <array>
#include <functional>

class CheckBox;
class ColorButton;
class ComboBox;
class OperatorPrompt;
class QLabel;
struct SystemParams;

// One row of the IO grid: its label, trigger combo, eight detection boxes and
// cut-mode combo. It shows what the grid decided and reports the operator's picks.
class IOCheckComBO : public QWidget {
    Q_OBJECT
public:
    explicit IOCheckComBO(int row, QWidget* parent = nullptr);

    int row() const { return m_row; }
    // Shows the grid's state of this row: trigger list, boxes (checked, usable,
    // blocked, hidden beyond the count) and cut mode.
    void showState(const ioconfig::IoGrid& grid);
    int triggerSelection() const { return m_trigger; }
    int firstSelection() const { return m_first; }
    ComboBox* triggerCombo() const { return m_triggerCombo; }
    ComboBox* cutCombo() const { return m_cutCombo; }
    CheckBox* box(int column) const { return m_boxes[std::size_t(column)]; }

    // Widths of the columns, shared with the grid's heading.
    static int labelWidth();
    static int comboWidth();
    static int boxWidth();

signals:
    void clickeCheckBox(int row, int column, int state);
    void changeTrigin(int row, int selection);
    void changeCutMode(int row, int mode);

public slots:
    void Slotclick0(int state) { click(0, state); }
    void Slotclick1(int state) { click(1, state); }
    void Slotclick2(int state) { click(2, state); }
    void Slotclick3(int state) { click(3, state); }
    void Slotclick4(int state) { click(4, state); }
    void Slotclick5(int state) { click(5, state); }
    void Slotclick6(int state) { click(6, state); }
    void Slotclick7(int state) { click(7, state); }
    void SlotChangeTrigin(int item);
    void SlotChangeCutMode(int item);

private:
    void click(int column, int state) { emit clickeCheckBox(m_row, column, state); }

    int m_row;
    int m_trigger = 0;
    int m_first = 0;
    QLabel* m_label = nullptr;
    ComboBox* m_triggerCombo = nullptr;
    std::array<CheckBox*, 8> m_boxes{};
    ComboBox* m_cutCombo = nullptr;
};

// The multi-detection IO configuration over the parameter screen: which row
// each detection belongs to, each row's trigger input and cut mode. Confirm
// writes the edit copy of the parameters.
class IOWidget : public QWidget {
    Q_OBJECT
public:
    struct Hooks {
        SystemParams* edit = nullptr;
        OperatorPrompt* prompt = nullptr;
        std::function<void()> accepted;  // the parameter page shows the new values
    };

    explicit IOWidget(Hooks hooks, QWidget* parent = nullptr);

    // Copies the multi-detection fields of from (prepare); stays hidden.
    void prepare(const SystemParams& from);
    // Prepares from the edit copy, shows the screen centred over its parent.
    void open();

    ioconfig::IoGrid& grid() { return m_grid; }
    IOCheckComBO* row(int r) const { return m_rows[std::size_t(r)]; }
    ComboBox* countCombo() const { return m_count; }
    CheckBox* notSequentialBox() const { return m_notSequential; }
    // Rewrites the captions that carry signal names (after the names changed).
    void relabel();

signals:
    void currentIndexChanged(int index);

public slots:
    void accept();
    void reset();
    void reject();
    void SlotChangeDetectNum(int index);
    void SlotClickCheckBox(int Detect, int NO, int state);
    void SlotChangeTrigin(int Detect, int index);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void showGrid();

    Hooks m_hooks;
    ioconfig::IoGrid m_grid;
    ComboBox* m_count = nullptr;
    CheckBox* m_notSequential = nullptr;
    std::array<QLabel*, 8> m_columnHeads{};
    std::array<IOCheckComBO*, 8> m_rows{};
};

// Chooses a machine-signal name for each trigger input and detection output.
class CustomIONameWidget : public QWidget {
    Q_OBJECT
public:
    CustomIONameWidget(IOWidget& io, SystemParams& edit, QWidget* parent = nullptr);

    // Sets the combos from the IO screen's copies and shows the screen.
    void prepare();
    ComboBox* inputCombo(int k) const { return m_inputs[std::size_t(k)]; }
    ComboBox* outputCombo(int k) const { return m_outputs[std::size_t(k)]; }

public slots:
    void accept();

protected:
    void paintEvent(QPaintEvent*) override;

private:
    IOWidget& m_io;
    SystemParams& m_edit;
    std::array<ComboBox*, 8> m_inputs{}, m_outputs{};
};
