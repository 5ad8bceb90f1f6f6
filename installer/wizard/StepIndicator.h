#pragma once

#include <QPixmap>
#include <QWidget>

class QLabel;

namespace installer
{

/// A step's dot and label in the indicator column: a blue dot and a black bold label while the
/// step is current, a grey dot and a grey label otherwise.
class StepIndicator : public QWidget
{
    Q_OBJECT

public:
    explicit StepIndicator(QWidget* parent = nullptr);

    /// Puts the indicator into `parent` at `origin`, as wide as the parent, not current.
    void placeInParentView(QWidget* parent, QPoint origin);
    /// A null text is ignored.
    void setText(QString const& text);
    void setCurrentStep(bool current);
    bool isCurrentStep() const { return current_; }
    QString text() const;
    float height() const { return static_cast<float>(sizeHint().height()); }

private:
    QLabel* indicator_;
    QLabel* label_;
    QPixmap dotBlue_;
    QPixmap dotGray_;
    bool current_ = false;
};

} // namespace installer
