#pragma once

#include "render/color/JzColor.h"
#include "ui/controls/ColorPicker.h"

#include <QByteArray>
#include <QColor>
#include <QDialog>
#include <QFrame>
#include <QPointer>
#include <QSpinBox>
#include <QValidator>
#include <QWidget>

class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

/// A spin box of 0 to 255 (or 0 to 359 for hue); only its type tells it apart.
class JzColSpinBox : public QSpinBox
{
    Q_OBJECT

public:
    explicit JzColSpinBox(QWidget* parent = nullptr) : QSpinBox(parent) {}
};

/// Shows 0 to 100 percent of a full scale of bytes (255 in every use). Values set by the
/// program never come back as edits.
class JzPercentSpinBox : public QSpinBox
{
    Q_OBJECT

public:
    explicit JzPercentSpinBox(QWidget* parent = nullptr, float fullScale = 255.0f);

    /// Shows floor(v x 100 / full scale + 0.5).
    void SetFromByte(float value);
    /// Shows the integer part of f x 100.
    void SetFromFraction(float fraction);
    /// The integer part of the shown percent x full scale / 100.
    int ByteValue() const;

private:
    float fullScale_;
};

/// The hexadecimal field's validator: an empty text, or one hexadecimal digit.
class HexStringValidator : public QValidator
{
    Q_OBJECT

public:
    explicit HexStringValidator(QObject* parent = nullptr) : QValidator(parent) {}
    State validate(QString& input, int& pos) const override;
};

/// The old-and-new swatch: the upper band shows the colour being chosen, the lower band the colour
/// the dialog was opened with; a click on the lower band goes back to it, a drag carries the new
/// colour away and a dropped colour lands in the upper band.
class JzColorShowLabel : public QFrame
{
    Q_OBJECT

public:
    JzColorShowLabel(JzColor const& newColor, JzColor const& openingColor, QWidget* parent = nullptr);

    void SetNewColor(QColor const& color);
    void SetNewColor(JzColor const& color);
    JzColor NewColor() const { return newColor_; }
    JzColor OpeningColor() const { return openingColor_; }

signals:
    void colorDropped(QRgb rgb);
    void colorReverted(const JzColor& color);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    JzColor newColor_;
    JzColor openingColor_;
    bool pressed_ = false;
    QPoint pressPos_;
};

/// The numeric half of the colour dialog: hue, saturation, brightness, red, green, blue, a
/// hexadecimal field and, inside the plug-in server only, ink fields whose values the host
/// converts. The current colour is the dialog's state; an ink edit keeps the typed ink values so
/// that the result stays in CMYK.
class JzColorShower : public QWidget
{
    Q_OBJECT

public:
    JzColorShower(QWidget* dialog, JzColor const& colour);

    void SetJzColor(JzColor const& color);
    JzColor CurrentJzColor() const;
    QColor CurrentColor() const { return current_; }
    void SelectDominantComponent(DominantComponentId id);
    DominantComponentId Dominant() const { return dominant_; }
    static DominantComponentId LoadDominantComponent();
    void SaveDominantComponent() const;
    void RetranslateLabels();
    bool OffersInk() const { return offersInk_; }
    bool IsCmyk() const { return cmyk_; }

    JzColorShowLabel* Swatch() const { return swatch_; }
    QSpinBox* HueBox() const { return hue_; }
    QSpinBox* SaturationBox() const { return saturation_; }
    QSpinBox* BrightnessBox() const { return brightness_; }
    QSpinBox* RedBox() const { return red_; }
    QSpinBox* GreenBox() const { return green_; }
    QSpinBox* BlueBox() const { return blue_; }
    /// Null without ink fields; 0 cyan, 1 magenta, 2 yellow, 3 black.
    QSpinBox* InkBox(int i) const { return ink_[i]; }
    QLineEdit* HexField() const { return hex_; }
    /// 0 to 5 in the order of DominantComponentId.
    QRadioButton* Radio(int id) const { return radios_[id]; }

public slots:
    void setColor(const QColor& color);
    void setColorAndEmitColorChanged(const JzColor& color);
    void rgbEd();
    void hsvEd();
    void CMYKEdited();
    void RawHexEdited(QString text);
    void HSV_H_Radio_Toggle(bool on);
    void HSV_S_Radio_Toggle(bool on);
    void HSV_V_Radio_Toggle(bool on);
    void RGB_R_Radio_Toggle(bool on);
    void RGB_G_Radio_Toggle(bool on);
    void RGB_B_Radio_Toggle(bool on);
    void currentColorRequested();

signals:
    void currentColorChanged(const QColor& color);
    void DominantColorComponentChanged(DominantComponentId id);

private:
    void RadioToggled(DominantComponentId id, bool on);
    void UpdateRgbFields();
    void UpdateHsvFields();
    void UpdateHexField();
    void UpdateCmykFields();
    void UpdateCmykFieldsFromValues();
    void UpdateSwatch();
    void Finish();

    QColor current_;
    JzColorShowLabel* swatch_ = nullptr;
    JzColSpinBox* hue_ = nullptr;
    JzPercentSpinBox* saturation_ = nullptr;
    JzPercentSpinBox* brightness_ = nullptr;
    JzColSpinBox* red_ = nullptr;
    JzColSpinBox* green_ = nullptr;
    JzColSpinBox* blue_ = nullptr;
    JzPercentSpinBox* ink_[4] = {};
    QRadioButton* radios_[6] = {};
    QLabel* letters_[6] = {};
    QLabel* inkLetters_[4] = {};
    QLabel* hashLabel_ = nullptr;
    QLineEdit* hex_ = nullptr;
    /// CMYK bytes, 255 meaning no ink; meaningful while cmyk_ is set.
    float inkValues_[4] = {255, 255, 255, 255};
    bool offersInk_ = false;
    bool cmyk_ = false;
    DominantComponentId dominant_ = DominantValue;
};

/// The modal "Select Color" dialog of a colour control: field and strip on the left, the numeric
/// editor on the right. It returns RGB, or the ink values exactly as typed when they were the last
/// edit (or the opening CMYK colour was left alone).
class JzColorDialog : public QDialog
{
    Q_OBJECT

public:
    JzColorDialog(JzColor const& colour, QWidget* parent = nullptr);
    JzColorDialog(QColor const& colour, QWidget* parent = nullptr);

    /// Runs the dialog modally: the opening colour when cancelled, else the editor's colour.
    JzColor GetColor();
    bool WasCancelled() const { return cancelled_; }
    void OpenWith(QObject* receiver, const char* member);
    void SetCurrentQColor(QColor const& color);
    void SetCurrentColor(JzColor const& color);
    QColor SelectedQColor() const { return selected_; }

    JzColorPicker* Field() const { return field_; }
    JzColorLuminancePicker* Strip() const { return strip_; }
    JzColorShower* Editor() const { return editor_; }
    QPushButton* OkButton() const { return ok_; }
    QPushButton* CancelButton() const { return cancel_; }

    void setVisible(bool visible) override;
    void done(int result) override;

signals:
    void colorSelected(const QColor& color);

protected:
    void changeEvent(QEvent* event) override;

private:
    JzColorPicker* field_ = nullptr;
    JzColorLuminancePicker* strip_ = nullptr;
    JzColorShower* editor_ = nullptr;
    QDialogButtonBox* buttons_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* ok_ = nullptr;
    QColor selected_;
    bool cancelled_ = false;
    QPointer<QObject> receiver_;
    QByteArray member_;
};
