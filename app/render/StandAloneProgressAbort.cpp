/*
 * Shows a render's progress in a modal dialog and turns a cancel into a flag. SetProgress moves
 * the bar and stores the text, which reaches the label only while the dialog is visible or once it
 * is shown. A second bar and label for the image count exist only on request, and SetImageProgress
 * does nothing without them.
 */
#include "app/render/StandAloneProgressAbort.h"

#include "render/application/ApplicationServices.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

StandAloneProgressAbort::StandAloneProgressAbort(bool showImageProgress, QWidget* parent)
    : QDialog(parent, Qt::WindowTitleHint | Qt::CustomizeWindowHint)
{
    setModal(true);
    setMinimumSize(250, 50);
    QString const labelStyle = FontSizeStyleSheet(QStringLiteral("QLabel"), 12, QString());

    auto* layout = new QVBoxLayout(this);
    progressBar_ = new QProgressBar(this);
    progressBar_->setTextVisible(false);
    layout->addWidget(progressBar_);
    progressLabel_ = new QLabel(this);
    progressLabel_->setAlignment(Qt::AlignCenter);
    progressLabel_->setStyleSheet(labelStyle);
    layout->addWidget(progressLabel_);
    if (showImageProgress)
    {
        imageBar_ = new QProgressBar(this);
        imageBar_->setTextVisible(false);
        layout->addWidget(imageBar_);
        imageLabel_ = new QLabel(this);
        imageLabel_->setAlignment(Qt::AlignCenter);
        imageLabel_->setStyleSheet(labelStyle);
        layout->addWidget(imageLabel_);
    }
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* cancel = new QPushButton(tr("Cancel"), this);
    buttons->addWidget(cancel);
    buttons->addStretch();
    layout->addLayout(buttons);

    connect(cancel, &QPushButton::clicked, this, &StandAloneProgressAbort::onCancel);
    // Escape rejects a QDialog without a click on the button, so it has to set the flag too.
    connect(this, &QDialog::rejected, this, &StandAloneProgressAbort::onCancel);
    fontMetrics_ = std::make_unique<QFontMetrics>(MakeUIFont(12));
}

StandAloneProgressAbort::~StandAloneProgressAbort() = default;

void StandAloneProgressAbort::SetProgress(QString const& text, double fraction)
{
    // Truncates to the bar's default range of 0 to 100: 0.999 gives 99, so only a full 1.0 reaches
    // 100.
    progressBar_->setValue(static_cast<int>(fraction * 100));
    text_ = text;
    // A hidden dialog (a render from the command line) measures no text: the first measurement
    // loads the system's fonts, a long piece of work on the thread that polls the render while the
    // render's tasks want every core.
    if (isVisible())
        ShowText();
}

void StandAloneProgressAbort::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Catches up on text that SetProgress stored while the dialog was hidden.
    ShowText();
}

void StandAloneProgressAbort::ShowText()
{
    QRect const bar = progressBar_->geometry();
    // QRect::right() is left + width - 1, hence the + 1.
    int const width = bar.right() - bar.left() + 1;
    // Cutting on the left keeps the end of a long path, where the file name is.
    progressLabel_->setText(fontMetrics_->elidedText(text_, Qt::ElideLeft, width));
}

void StandAloneProgressAbort::SetImageProgress(int index, int count)
{
    // A count of 0 would divide by zero.
    if (!imageBar_ || !imageLabel_ || index == count || count <= 0)
        return;
    // index counts from 0: index 1 of 4 puts the bar at 25 and the label at "Image 2 of 4".
    imageBar_->setValue(static_cast<int>(static_cast<double>(index) / count * 100));
    imageLabel_->setText(tr("Image %1 of %2").arg(index + 1).arg(count));
}

void StandAloneProgressAbort::onCancel()
{
    // Only sets the flag; the Cancel button does not close the dialog.
    aborted_ = true;
}
