/*
 * Places a tool button as a child inside a line edit and keeps it at the right edge on every
 * resize. The text signal picks the button's icon, and a click clears the text whichever icon is
 * showing.
 */
#include "ui/settings/LineEditWithButton.h"

#include <QIcon>
#include <QStyle>
#include <QToolButton>

LineEditWithButton::LineEditWithButton(QWidget* parent) : QLineEdit(parent)
{
    clearButton = new QToolButton(this);
    clearButton->setObjectName(QStringLiteral("ClearSearchButton"));
    clearButton->setIcon(QIcon(QStringLiteral(":/icons/search.png")));
    clearButton->setIconSize(QSize(17, 17));
    clearButton->setCursor(Qt::ArrowCursor);
    clearButton->setStyleSheet(QStringLiteral(
        "QToolButton#ClearSearchButton { border: none; padding: 0px; background: transparent; }"));
    connect(clearButton, &QToolButton::clicked, this, &QLineEdit::clear);
    connect(this, &QLineEdit::textChanged, this, &LineEditWithButton::updateCloseButton);

    int const frame = style()->pixelMetric(QStyle::PM_DefaultFrameWidth);
    QSize const button = clearButton->sizeHint();
    // The padding keeps typed text from running underneath the button, which is a child widget
    // that the line edit's own layout knows nothing about.
    setStyleSheet(QStringLiteral("QLineEdit { padding-right: %1px; } ").arg(frame + button.width() + 1));
    QSize const hint = minimumSizeHint();
    setMinimumSize(std::max(hint.width(), button.width() + 2 * frame + 2),
                   std::max(hint.height(), button.height() + 2 * frame + 2));
}

void LineEditWithButton::resizeEvent(QResizeEvent* event)
{
    QLineEdit::resizeEvent(event);
    int const frame = style()->pixelMetric(QStyle::PM_DefaultFrameWidth);
    QSize const button = clearButton->sizeHint();
    // The result matches the padding: at width 200, frame 2 and button width 17, x is 199 - 2 - 17
    // = 180, which leaves the 20 reserved pixels.
    clearButton->move(rect().right() - frame - button.width(), (rect().bottom() + 1 - button.height()) / 2);
}

void LineEditWithButton::updateCloseButton(QString const& text)
{
    clearButton->setIcon(
        QIcon(text.isEmpty() ? QStringLiteral(":/icons/search.png") : QStringLiteral(":/icons/clear.png")));
}
