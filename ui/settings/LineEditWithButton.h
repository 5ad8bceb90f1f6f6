#pragma once

#include <QLineEdit>
#include <QString>

class QToolButton;

/// A search field with a button inside its right edge: a magnifier while the field is empty,
/// a clear button that empties it otherwise.
class LineEditWithButton : public QLineEdit
{
    Q_OBJECT

public:
    explicit LineEditWithButton(QWidget* parent = nullptr);

    QToolButton* Button() const { return button_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private slots:
    void updateCloseButton(QString const& text);

private:
    QToolButton* button_ = nullptr;
};
