#pragma once

#include <QGraphicsItem>
#include <QVariant>
#include <QVector>
#include <QWidget>

/// The one contract between the window and every widget that edits parameters. The window never
/// knows the concrete class: it pushes values with SetValueWithKey, listens to ValueChanged, and
/// records one undo step per AddUndoStep, which a control sends when a gesture has finished.
///
/// A pushed value is shown silently: controls block their child widgets' signals while they show
/// it, so it never comes back as an edit or an undo step (the check box alone reports a changed
/// state back, which the window ignores while it pushes).
class ParameterControl : public QWidget
{
    Q_OBJECT

public:
    /// Controls are made without a parent; the panel's layout adopts them.
    explicit ParameterControl(QWidget* parent = nullptr) : QWidget(parent) {}

    /// The parameter ids this control edits.
    virtual QVector<int> GetKeys() const = 0;

public slots:
    /// Shows a value from outside when the key is one of GetKeys(); any other key is ignored.
    virtual void SetValueWithKey(int key, QVariant value) = 0;

signals:
    /// A user edit: the parameter id and its new value in the parameter's registered type. A
    /// continuous gesture reports every intermediate value.
    void ValueChanged(int key, QVariant val);
    /// A finished gesture (a release, a pick, a typed value): one undo step for its edits.
    void AddUndoStep();
};

/// A control that also draws and takes mouse input inside the preview: the same contract, plus a
/// graphics item of the preview scene (made without a parent item) that the subclass paints and
/// whose hover and mouse events the scene delivers.
class InPreviewParameterControl : public ParameterControl, public QGraphicsItem
{
    Q_OBJECT

public:
    explicit InPreviewParameterControl(QWidget* parent = nullptr)
        : ParameterControl(parent), QGraphicsItem(nullptr)
    {
    }
};
