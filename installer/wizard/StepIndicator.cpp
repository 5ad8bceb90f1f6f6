/*
 * Draws one row of the step column from two child labels, a dot and a caption. The look is set in
 * setCurrentStep alone, which the constructor and placeInParentView also call to start as not
 * current.
 */
#include "installer/wizard/StepIndicator.h"

#include "installer/wizard/WizardResources.h"

#include <QHBoxLayout>
#include <QLabel>

namespace installer
{

StepIndicator::StepIndicator(QWidget* parent)
    : QWidget(parent), indicator_(new QLabel(this)), label_(new QLabel(this)),
      dotBlue_(WizardImage(QStringLiteral("DotBlue"))), dotGray_(WizardImage(QStringLiteral("DotGray")))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 4, 8, 4);
    layout->addWidget(indicator_);
    layout->addWidget(label_, 1);
    // At least 12 by 12: a pixmap that failed to load measures 0 by 0 and would otherwise leave
    // the dot no room.
    indicator_->setFixedSize(dotBlue_.size().expandedTo(QSize(12, 12)));
    setCurrentStep(false);
}

void StepIndicator::placeInParentView(QWidget* parent, QPoint origin)
{
    setParent(parent);
    setGeometry(QRect(origin, QSize(parent->width(), sizeHint().height())));
    setCurrentStep(false);
    // setParent hides the widget, so it must be shown again.
    show();
}

void StepIndicator::setText(QString const& text)
{
    if (!text.isNull())
        label_->setText(text);
}

QString StepIndicator::text() const
{
    return label_->text();
}

void StepIndicator::setCurrentStep(bool current)
{
    current_ = current;
    indicator_->setPixmap(current ? dotBlue_ : dotGray_);
    QFont font = label_->font();
    font.setBold(current);
    label_->setFont(font);
    QPalette palette = label_->palette();
    palette.setColor(QPalette::WindowText, current ? Qt::black : Qt::gray);
    label_->setPalette(palette);
}

} // namespace installer
