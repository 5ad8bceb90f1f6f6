/*
 * Routes the Before button and the Before keys into one Press and Release pair, which switches the
 * window's preview and then refreshes the control visibility; the key path adds panning on top.
 */
#include "ui/window/BeforeView.h"

#include "app/analytics/UsageRecords.h"

#include <QCoreApplication>
#include <QToolButton>

BeforeView::BeforeView(std::unique_ptr<Window> window, QObject* parent)
    : QObject(parent), window_(std::move(window))
{
}

BeforeView::~BeforeView() = default;

QToolButton* BeforeView::MakeButton(QWidget* parent)
{
    button_ = new QToolButton(parent);
    // The texts keep the window's translation context.
    button_->setText(QCoreApplication::translate("FilterWindow", "Before"));
    button_->setToolTip(QCoreApplication::translate("FilterWindow", "Press to show original image"));
    button_->setObjectName(QStringLiteral("OriginalButton"));
    connect(button_, &QToolButton::pressed, this, &BeforeView::Press);
    connect(button_, &QToolButton::released, this, &BeforeView::Release);
    return button_;
}

void BeforeView::Press()
{
    // Only a press that found a preview is counted, as ShowOriginal answers false without one.
    if (window_->ShowOriginal(true))
        UIUsageCounts()[QStringLiteral("OriginalPressed")] += 1;
    window_->UpdateControlVisibility();
}

void BeforeView::Release()
{
    window_->ShowOriginal(false);
    window_->UpdateControlVisibility();
}

void BeforeView::KeyPressed()
{
    Press();
    window_->HoldPanKey(true);
}

void BeforeView::KeyReleased()
{
    Release();
    window_->HoldPanKey(false);
}

void BeforeView::ReleaseButton()
{
    // Null until MakeButton has run. setDown emits no released signal, so Release does not run
    // from here and the view stays as it is until End or Release switches it back.
    if (button_)
        button_->setDown(false);
}

void BeforeView::End()
{
    if (!window_->ShowsOriginal())
        return;
    window_->ShowOriginal(false);
    window_->UpdateControlVisibility();
}
