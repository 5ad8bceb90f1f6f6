#pragma once

#include "imaging/core/IntRect.h"
#include "imaging/core/PixelOrganization.h"
#include "render/final/ProgressAbortDelegate.h"
#include "render/parameters/ParameterMap.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class FinalRenderer;
class FinishedRows;
class IHostAdapter;
class ImageIO;
class JzImageBuffer;
class QDialog;
class QWidget;
class StartedImageSave;

// The full-resolution render of a list of images, split in two: the Renderer walks the list and
// runs the final render of each image; a delegate decides where the pixels come from, what
// becomes of the result, where progress and cancellation go and how errors are shown.

/// What a driver asks of the one who renders a list of images. Progress and abort requests come
/// from ProgressAbortDelegate.
class RenderDelegate : public ProgressAbortDelegate
{
public:
    ~RenderDelegate() override = default;

    /// A run starts with the names of all its images; false cancels it.
    virtual bool BeginRendering(QStringList const& names) = 0;
    /// Image `index` of the run starts.
    virtual void BeginImage(int index, QString const& name, ParameterMap const& parameters) = 0;
    /// The current image's pixels, or null after a line was appended to errors.
    virtual std::shared_ptr<JzImageBuffer> LoadImage(QString& errors, PixelOrganization& organisation,
                                                     IntRect& layerRect, IntRect& documentRect,
                                                     IntRect& selectionRect) = 0;
    /// The current image's output buffer, before the render fills it, and how far down its rows are
    /// final as the render goes on (ended when the render ends). A delegate that can write the
    /// rows as they come starts its save here, and SaveImage completes it. By default nothing.
    virtual void BeginSave(std::shared_ptr<JzImageBuffer> const& /*output*/,
                           std::shared_ptr<FinishedRows> const& /*rows*/)
    {
    }
    /// The longest side loaded images are reduced to before rendering; 0 or less: full size.
    virtual int GetMaxOutputSize() = 0;
    /// Whether a loaded image shorter than GetMaxOutputSize is enlarged to it as well.
    virtual bool EnlargesToMaxOutputSize() { return false; }
    /// The current image's render ended with result (0 done, 1 aborted, negative failed).
    virtual void SaveImage(std::shared_ptr<JzImageBuffer> const& output, int result, QString& errors) = 0;
    /// The run has ended with these collected errors (possibly none).
    virtual void ShowErrors(QString const& errors) = 0;
    /// Where the result of a source file goes.
    virtual QString GetOutputPath(QString const& sourcePath) = 0;
};

/// Renders image files and writes each result as a file of the source's format, next to the
/// source or into a folder, with a suffix before the extension (with neither, over the source).
/// Errors of the run are collected and shown once, at its end.
class RenderAndSaveToDiskDelegate : public RenderDelegate
{
public:
    /// Shows the collected errors of a run (never called with an empty text).
    using ErrorPresenter = std::function<void(QString const& errors)>;

    /// sink may be null (then nothing is aborted and progress goes nowhere).
    RenderAndSaveToDiskDelegate(ProgressAbortDelegate* sink, QString folder, QString suffix);
    ~RenderAndSaveToDiskDelegate() override;

    bool IsAborted() override;
    /// The fraction goes on to the sink with the current path as its text.
    void SetProgress(QString const& text, double fraction) override;
    void SetImageProgress(int index, int count) override;
    bool BeginRendering(QStringList const& names) override;
    void BeginImage(int index, QString const& name, ParameterMap const& parameters) override;
    std::shared_ptr<JzImageBuffer> LoadImage(QString& errors, PixelOrganization& organisation,
                                             IntRect& layerRect, IntRect& documentRect,
                                             IntRect& selectionRect) override;
    /// Starts writing an output of a megapixel or more to its file, encoding the rows as they
    /// become final; a smaller one, or a save that cannot start (its folder, its file), is left to
    /// SaveImage, which tells why.
    void BeginSave(std::shared_ptr<JzImageBuffer> const& output,
                   std::shared_ptr<FinishedRows> const& rows) override;
    int GetMaxOutputSize() override { return 0; }
    /// Counts the image as done; on success writes the file (completing the save begun for this
    /// output), otherwise adds the failure's text and throws a begun save away.
    void SaveImage(std::shared_ptr<JzImageBuffer> const& output, int result, QString& errors) override;
    /// The presenter (by default the error dialog) when errors is not empty.
    void ShowErrors(QString const& errors) override;
    QString GetOutputPath(QString const& sourcePath) override;

    /// Replaces how errors are shown (the console of a run without a window, tests).
    void SetErrorPresenter(ErrorPresenter presenter) { presenter_ = std::move(presenter); }
    /// Files written in this run.
    int SavedCount() const { return savedCount_; }

protected:
    ProgressAbortDelegate* sink_;
    QString folder_;
    QString suffix_;
    QString currentPath_;
    int imageCount_ = 0;
    int currentIndex_ = 0;
    int doneCount_ = 0;
    int savedCount_ = 0;
    std::shared_ptr<ImageIO> reader_;
    /// The save begun for startedOutput_, until SaveImage.
    std::shared_ptr<StartedImageSave> startedSave_;
    std::shared_ptr<JzImageBuffer> startedOutput_;
    QString currentOutputPath_;
    ParameterMap currentParameters_;
    ErrorPresenter presenter_;
};

/// The delegate of the render server: the host adapter reads and writes the pixels, so nothing is
/// loaded or saved here; only the image counter moves.
class RemoteRenderDelegate : public RenderAndSaveToDiskDelegate
{
public:
    using RenderAndSaveToDiskDelegate::RenderAndSaveToDiskDelegate;

    bool BeginRendering(QStringList const& names) override;
    void BeginImage(int index, QString const& name, ParameterMap const& parameters) override;
    void BeginSave(std::shared_ptr<JzImageBuffer> const& output,
                   std::shared_ptr<FinishedRows> const& rows) override;
    void SaveImage(std::shared_ptr<JzImageBuffer> const& output, int result, QString& errors) override;
    void ShowErrors(QString const& errors) override;
};

/// Runs a list of image ids of the current filter facade's host adapter through a delegate.
class Renderer : public QObject
{
    Q_OBJECT

public:
    /// Images the delegate loads (files). The worst result of the rendered images (out of memory
    /// over failure over abort over success), -1 when none was rendered or the delegate refused
    /// the run. An abort ends the run.
    int RenderImagesWithDelegate(RenderDelegate* delegate, QList<int> imageIDs);
    /// Images whose pixels the host adapter reads and writes; results as above.
    int RenderHostImagesWithDelegate(RenderDelegate* delegate, QList<int> imageIDs);

    /// Tasks per render stage; 0 (the default) uses every core. Tests pin it.
    void SetTaskCount(int tasks) { taskCount_ = tasks; }

private:
    /// Fills the job of one image (pixels, layout, rectangles; the image as loaded in `loaded`);
    /// false skips the image after the errors were told.
    using PrepareJob = std::function<bool(IHostAdapter& adapter, FinalRenderer& job, QString& errors,
                                          std::shared_ptr<JzImageBuffer>& loaded)>;
    int RenderWithDelegate(RenderDelegate* delegate, QList<int> const& imageIDs, PrepareJob const& prepare);

    int taskCount_ = 0;
};

/// The bounds an image of `bounds` is rendered at when loaded images are reduced to a longest
/// side of maxSide: scaled with rounding and, unless `enlarge`, never enlarged; `bounds` itself
/// when maxSide < 1.
IntRect ReducedBounds(IntRect const& bounds, int maxSide, bool enlarge = false);

/// Where the result of sourcePath goes: folder (the source's own folder when empty) + "/" + the
/// source's file name with suffix inserted before its last ".". A name without "." is kept.
QString MakeOutputFileName(QString const& sourcePath, QString const& folder, QString const& suffix);

/// Why no file can be written into the folder of outputPath (it does not exist, is not a folder
/// or is not writable), as a sentence naming the folder; empty when it can.
QString OutputFolderProblem(QString const& outputPath);

/// The error dialog of a run: modal, titled with the product name, an "OK" button above a
/// read-only text of all errors. Not shown; the caller runs it.
std::unique_ptr<QDialog> MakeRenderErrorDialog(QString const& errors, QWidget* parent);

/// Where the usage facts of a final render go; the default is the process-wide Analytics.
struct FinalRenderUsageSink
{
    std::function<void()> writeReport;
    std::function<void(QString const& category, QString const& key, QString const& value)> logEvent;
};
FinalRenderUsageSink AnalyticsUsageSink();

/// Records the "FinalRender" usage facts of one render: the result, and for a successful one the
/// setting, medium, time taken, mask, area, depth and the new-layer preference. image is the
/// rendered image before any reduction; without one the host adapter's layer describes it.
void RecordFinalRenderUsage(int result, QDateTime const& start, std::shared_ptr<JzImageBuffer> const& image,
                            ParameterMap const& parameters,
                            FinalRenderUsageSink const& sink = AnalyticsUsageSink());
