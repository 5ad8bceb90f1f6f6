#pragma once

#include "imaging/geometry/RandomGenerator.h"
#include "ui/controls/ParameterControl.h"

class QLineEdit;
class QPushButton;

/// The random seed of a medium (1 to 9999), as a "Random Seed" button that draws a new one and a
/// field to type one. A typed seed counts when the field loses focus, not on Return.
class RandomSeedControl : public ParameterControl
{
    Q_OBJECT

public:
    static constexpr int kMinimum = 1;
    static constexpr int kMaximum = 9999;

    explicit RandomSeedControl(int key, QWidget* parent = nullptr);

    QVector<int> GetKeys() const override;
    int Seed() const { return seed_; }
    QPushButton* Button() const { return button_; }
    QLineEdit* Field() const { return field_; }
    /// The control's own generator, seeded from the clock; tests fix its state.
    RandomGenerator& Generator() { return generator_; }

public slots:
    void SetValueWithKey(int in_key, QVariant val) override;
    /// Applies the field's text: a new seed in range is reported, anything out of range shows the
    /// seed again.
    virtual void OnValueChanged();
    void OnButtonPressed();
    bool eventFilter(QObject* obj, QEvent* ev) override;

private:
    /// The seed the window holds: the facade's current parameter, or this control's own seed
    /// while there is no facade.
    int CurrentParameterValue() const;

    int key_;
    int seed_ = 1;
    QPushButton* button_;
    QLineEdit* field_;
    RandomGenerator generator_;
};
