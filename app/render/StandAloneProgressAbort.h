#pragma once

#include "render/final/ProgressAbortDelegate.h"

#include <QDialog>
#include <memory>

class QFontMetrics;
class QLabel;
class QProgressBar;

/// The small modal dialog that shows the progress of a full-resolution render to disk and lets
/// the user cancel it: a bar and a text for the current image and, with the image counter, a bar
/// and "Image n of m" over the images. Cancel (or Escape) only marks the run aborted; the render
/// stops at its next poll and the caller then destroys the dialog.
class StandAloneProgressAbort : public QDialog, public ProgressAbortDelegate
{
    Q_OBJECT

public:
    StandAloneProgressAbort(bool showImageProgress, QWidget* parent);
    ~StandAloneProgressAbort() override;

    bool IsAborted() override { return aborted_; }
    /// The bar at int(fraction × 100); the text shortened on the left to the bar's width, shown
    /// once the dialog is.
    void SetProgress(QString const& text, double fraction) override;
    /// Nothing without the counter or once index reaches count; otherwise image index + 1 of count.
    void SetImageProgress(int index, int count) override;

    QProgressBar* ImageBar() const { return imageBar_; }
    QLabel* ImageLabel() const { return imageLabel_; }
    QProgressBar* ProgressBar() const { return progressBar_; }
    QLabel* ProgressLabel() const { return progressLabel_; }

public slots:
    void onCancel();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void ShowText();

    QProgressBar* imageBar_ = nullptr;
    QLabel* imageLabel_ = nullptr;
    QProgressBar* progressBar_ = nullptr;
    QLabel* progressLabel_ = nullptr;
    std::unique_ptr<QFontMetrics> fontMetrics_;
    QString text_;
    bool aborted_ = false;
};
