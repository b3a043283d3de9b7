#pragma once

#include <QDialog>
#include <array>
#include <functional>

class ComboBox;
class OperatorPrompt;
class QLabel;

// Which camera each screen position shows, as the reordering dialog edits it.
namespace camorder {
// position -> camera from the camera layer's camera -> position (unassigned
// positions keep their own camera).
std::array<int, 8> positionsFromOrder(const std::array<int, 8>& order, int count);
std::array<int, 8> orderFromPositions(const std::array<int, 8>& positions, int count);
// The first camera (0-based) named by two positions, or -1.
int repeatedCamera(const std::array<int, 8>& positions, int count);
}  // namespace camorder

// The camera reordering dialog: one row per screen position with the camera it
// shows. The rows edit a copy; OK checks it and hands it on, anything else
// drops it.
class WidgetChangeCamera : public QDialog {
    Q_OBJECT
public:
    // commit receives camera -> position when OK found no repeat.
    WidgetChangeCamera(OperatorPrompt& prompt,
                       std::function<void(const std::array<int, 8>&)> commit,
                       QWidget* parent = nullptr);

    // Shows the dialog for count cameras in the order given (camera -> position).
    void openFor(const std::array<int, 8>& order, int count);
    ComboBox* row(int position) const { return m_rows[std::size_t(position)]; }
    const std::array<int, 8>& positions() const { return m_positions; }

public slots:
    void SetCameraNO0(int c) { set(0, c); }
    void SetCameraNO1(int c) { set(1, c); }
    void SetCameraNO2(int c) { set(2, c); }
    void SetCameraNO3(int c) { set(3, c); }
    void SetCameraNO4(int c) { set(4, c); }
    void SetCameraNO5(int c) { set(5, c); }
    void SetCameraNO6(int c) { set(6, c); }
    void SetCameraNO7(int c) { set(7, c); }
    void SlotOK();

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void set(int position, int camera);

    OperatorPrompt& m_prompt;
    std::function<void(const std::array<int, 8>&)> m_commit;
    std::array<int, 8> m_positions{0, 1, 2, 3, 4, 5, 6, 7};
    int m_count = 0;
    std::array<QLabel*, 8> m_labels{};
    std::array<ComboBox*, 8> m_rows{};
};
