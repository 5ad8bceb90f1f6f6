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

    QToolButton* ClearButton() const { return clearButton; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private slots:
    void updateCloseButton(QString const& text);

private:
    QToolButton* clearButton = nullptr;
};
