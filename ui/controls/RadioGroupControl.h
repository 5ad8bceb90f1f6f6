#pragma once

#include "ui/controls/ParameterControl.h"

#include <QMap>
#include <QString>

class QGridLayout;
class QGroupBox;
class QRadioButton;

/// A parameter whose value is one of a few choices, as a titled grid of radio buttons, each
/// standing for one integer value.
class RadioGroupControl : public ParameterControl
{
    Q_OBJECT

public:
    RadioGroupControl(int key, QString const& title, QString const& tooltip, int columns, int rows,
                      QWidget* parent = nullptr);

    QVector<int> GetKeys() const override;
    /// Puts a button for the value into the first free cell, row by row; with the grid full,
    /// nothing is added.
    void AddButton(int value, QString const& text, QString const& tooltip = QString());
    QMap<int, QRadioButton*> const& Buttons() const { return buttons_; }
    QGroupBox* GroupBox() const { return groupBox_; }

public slots:
    /// Checks the value's button silently; a value no button carries changes nothing.
    void SetValueWithKey(int in_key, QVariant val) override;
    void selectionChanged(bool checked);

private:
    int key_;
    int columns_;
    int rows_;
    QGroupBox* groupBox_;
    QGridLayout* grid_;
    QMap<int, QRadioButton*> buttons_;
};
