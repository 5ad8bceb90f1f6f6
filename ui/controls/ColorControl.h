#pragma once

#include "render/color/JzColor.h"
#include "ui/controls/ParameterControl.h"

#include <QRgb>
#include <QString>
#include <QVector>
#include <memory>

class QAction;
class QLabel;
class QMenu;
class QToolButton;

/// The six most recently picked colours, newest first, shared by every colour control and kept
/// in the settings group "ColorHistory" (keys "0" to "5"). It exists while at least one colour
/// control does; the next control after the last one loads it again.
class ColorHistory
{
public:
    static constexpr int kSize = 6;

    /// Loads the entries; absent or unreadable ones are the default grey.
    ColorHistory();
    /// Puts the colour first, drops the oldest, and stores all six. Repeats are kept.
    void Add(JzColor const& color);
    JzColor const& Entry(int i) const { return entries_[i]; }

    /// The shared history; null while no colour control exists.
    static ColorHistory* Shared();

private:
    QVector<JzColor> entries_;
};

/// The colour square of a colour control; a click opens the colour dialog.
class ColorControlSwatch : public QWidget
{
    Q_OBJECT

public:
    explicit ColorControlSwatch(QWidget* parent = nullptr);

    JzColor const& Color() const { return color_; }
    void SetColor(JzColor const& color);

signals:
    void ColorPicked(const JzColor& color);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void OpenDialog();

    bool pressed_ = false;
    JzColor color_;
    /// Keeps a second dialog from opening while the first one runs its own event loop.
    bool dialogOpen_ = false;
};

/// A colour parameter: a label, a swatch that opens the colour dialog, and a menu button with
/// quick choices (eyedropper, the host's foreground and background, black, white and the shared
/// history). It reports the colour's text form, then asks for an undo step.
class ColorControl : public ParameterControl
{
    Q_OBJECT

public:
    ColorControl(int key, QString const& label, QString const& tooltip, bool eyedropper);
    ~ColorControl() override;

    QVector<int> GetKeys() const override;
    JzColor GetColor() const;
    void RefreshHostColors();

    ColorControlSwatch* Swatch() const { return swatch_; }
    QToolButton* Button() const { return button_; }
    QMenu* Menu() const { return menu_.get(); }
    bool EyedropperActive() const { return eyedropperActive_; }

    bool eventFilter(QObject* watched, QEvent* event) override;

public slots:
    void SetValueWithKey(int in_key, QVariant val) override;
    void SwatchColorPicked(const JzColor& color);
    void EyedropperSelected();
    void ForegroundSelected();
    void BackgroundSelected();
    void WhiteSelected();
    void BlackSelected();
    void ColorHistorySelected();
    void EyeDropperColorSelected(QRgb rgb);

signals:
    void colorSelected(QRgb rgb);
    /// Every new colour; nothing in the program listens to it.
    void valueChanged(JzColor color);

private:
    void BuildMenu();
    void Choose(JzColor const& color);
    void Report(JzColor const& color);
    void RefreshHistoryIcons();
    /// Ends the eyedropper mode: the application filter and the cursor go.
    void EndEyedropper();

    int key_;
    QLabel* label_ = nullptr;
    ColorControlSwatch* swatch_ = nullptr;
    QToolButton* button_ = nullptr;
    QVector<QAction*> historyActions_;
    JzColor foreground_;
    JzColor background_;
    JzColor white_;
    JzColor black_;
    std::unique_ptr<QMenu> menu_;
    bool eyedropperActive_ = false;
    bool eyedropperOffered_;
    /// The swatch's colour before the eyedropper previewed others in it; Escape puts it back.
    JzColor beforeEyedropper_;
};
