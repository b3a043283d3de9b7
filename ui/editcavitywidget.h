#pragma once

#include <QStringList>
#include <QWidget>
#include <array>
#include <functional>

class CavityNameStore;
class ColorButton;
class ComboBox;
class Edit;
class KeyboardHost;
class OperatorPrompt;
class QLabel;

// The cavity name editor: the 16 names of one camera at a time over the store's
// working copy. Confirm commits every camera's edits and hands the committed
// names to the views; a failed commit warns and keeps the editor open. Cancel
// drops the edits (the next opening starts from the committed names).
class EditCavitywidget : public QWidget {
    Q_OBJECT
public:
    struct Hooks {
        std::function<int()> cameraCount;
        // the committed names of a camera for its view
        std::function<void(int camera, const QStringList& names)> namesChanged;
        std::function<void()> closed;  // after the editor hid
    };

    EditCavitywidget(CavityNameStore& store, KeyboardHost& keys, OperatorPrompt& prompt,
                     Hooks hooks, QWidget* parent = nullptr);

    // Starts from the committed names, loads the current camera and shows the editor.
    void openEditor();
    // Hands every camera's committed names to the views.
    void publishNames();

    int currentSlot() const { return m_slot; }
    Edit* field(int k) const { return m_fields[std::size_t(k)]; }
    ComboBox* chooser() const { return m_chooser; }
    QStringList fieldTexts() const;

public slots:
    void SlotChangeCam(int index);
    void Accept();
    void Reject();

protected:
    void paintEvent(QPaintEvent*) override;
    void hideEvent(QHideEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;

private:
    void loadFields();
    void fillChooser();
    void centre();

    CavityNameStore& m_store;
    KeyboardHost& m_keys;
    OperatorPrompt& m_prompt;
    Hooks m_hooks;
    int m_slot = 0;
    ComboBox* m_chooser = nullptr;
    ColorButton* m_confirm = nullptr;
    ColorButton* m_cancel = nullptr;
    std::array<Edit*, 16> m_fields{};
    std::array<QLabel*, 16> m_captions{};
};
