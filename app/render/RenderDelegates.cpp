/*
 * Renders lists of images and passes the results to a delegate. Both Renderer entry points share
 * one loop and differ in how they prepare a job: one has the delegate load an image and allocates
 * buffers, the other lets the host adapter supply and receive the pixels. For each image the loop
 * calls BeginImage, prepares, may begin a save that follows the finished rows, renders, records
 * usage and calls SaveImage. Error texts collect in one string that ShowErrors receives after the
 * loop. The disk delegate keeps the current path, parameters and file reader between those calls,
 * so their order matters.
 */
#include "app/render/RenderDelegates.h"

#include "app/analytics/Analytics.h"
#include "imaging/core/Image.h"
#include "imaging/core/JzImageBuffer.h"
#include "imaging/resample/ResampleImage.h"
#include "render/application/Preferences.h"
#include "render/files/ImageIO.h"
#include "render/files/ImageIOException.h"
#include "render/filter/Brushfold.h"
#include "render/filter/Filter.h"
#include "render/filter/GeneralFilter.h"
#include "render/final/FinalRenderer.h"
#include "render/final/FinishedRows.h"
#include "render/host/IHostAdapter.h"
#include "render/parameters/ParameterIds.h"
#include "render/product/ProductIdentity.h"
#include "render/settings/SettingsManager.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSize>
#include <QTextEdit>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <new>

namespace
{

// A fixed translation context, because these functions and delegates use no tr() of their own.
// Texts must be listed under "QObject" to be found.
QString Tr(char const* text)
{
    return QCoreApplication::translate("QObject", text);
}

/// The organisation a driver starts an image with: no colour space, no channels.
PixelOrganization EmptyOrganisation()
{
    PixelOrganization organisation(ColorSpace::None, 0, false);
    organisation.totalChannels = 0;
    return organisation;
}

/// How bad a render result is: out of memory, then any failure, then an abort, then success.
int Severity(int result)
{
    if (result == JzResult::kOutOfMemory)
        return 3;
    if (result < 0)
        return 2;
    return result == JzResult::kAborted ? 1 : 0;
}

/// Outputs smaller than this are written after their render: their encoding takes a few
/// milliseconds at most, which the render would not hide.
constexpr long long kSmallestOutputWrittenWhileRendering = 1 << 20;

/// The stored JPEG quality, 0 to 1. Read as a number with a fraction: a hand-edited store may hold one.
float StoredJpegQuality()
{
    // The store holds a percentage: 80 becomes 0.8.
    return Preferences().Stored(preferences::jpegCompressionLevel).toFloat() * 0.01f;
}

// Null both without a filter instance and when the instance has no adapter, so callers check the
// one result.
IHostAdapter* FacadeAdapter()
{
    return GeneralFilterInstance ? GeneralFilterInstance->hostAdapter : nullptr;
}

// Makes a separate filter for the run, of the same product as the one in the global instance, so
// that rendering does not work on that instance's filter object. Product code 0 is used when there
// is none.
std::shared_ptr<Filter> RunFilter()
{
    int const code = GeneralFilterInstance && GeneralFilterInstance->filter
                         ? GeneralFilterInstance->filter->GetProductCode()
                         : 0;
    return CreateBrushfoldFilter(code);
}

template <class T> Image<T> ViewOf(JzImageBuffer const& buffer, PixelOrganization const& organisation)
{
    return Image<T>(organisation, buffer.bounds, reinterpret_cast<T*>(buffer.data), buffer.rowBytes);
}

/// The image reduced so that its longest side is at most maxSide (or, with `enlarge`, exactly
/// maxSide), with the three rectangles scaled alike; the image itself when maxSide is below 1.
std::shared_ptr<JzImageBuffer> Reduce(std::shared_ptr<JzImageBuffer> const& image,
                                      PixelOrganization const& org, int maxSide, bool enlarge,
                                      IntRect& layerRect, IntRect& documentRect, IntRect& selectionRect)
{
    IntRect const bounds = image->bounds;
    IntRect const reduced = ReducedBounds(bounds, maxSide, enlarge);
    // The same buffer is handed back here, not a copy, and the three rectangles stay as they were.
    if (reduced == bounds)
        return image;
    // The division is sound: ReducedBounds returns the bounds unchanged for an empty image or a
    // maxSide below 1, and both cases have left above.
    double const s = static_cast<double>(maxSide) / std::max(bounds.Width(), bounds.Height());
    // When reducing, each rectangle is cut to its former extent, as ReducedBounds does with the
    // image, so rounding cannot push an edge outside. Enlarging has to grow past it, so no cut is
    // made.
    auto scaled = [s, enlarge](IntRect const& rect)
    { return enlarge ? rect.ScaledWithRounding(s) : rect.ScaledWithRounding(s).Intersection(rect); };
    layerRect = scaled(layerRect);
    documentRect = scaled(documentRect);
    selectionRect = scaled(selectionRect);
    auto target = std::make_shared<JzImageBuffer>(reduced, image->bytesPerChannel, image->channels);
    // The views must have the buffer's component type; a depth other than two bytes is handled as
    // 8-bit.
    if (image->bytesPerChannel == 2)
    {
        Image<unsigned short> to = ViewOf<unsigned short>(*target, org);
        ResampleImageOnAllCores(to, ViewOf<unsigned short>(*image, org), bounds, reduced,
                                kResampleSincReduce);
    }
    else
    {
        Image<unsigned char> to = ViewOf<unsigned char>(*target, org);
        ResampleImageOnAllCores(to, ViewOf<unsigned char>(*image, org), bounds, reduced, kResampleSincReduce);
    }
    return target;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// RenderAndSaveToDiskDelegate

RenderAndSaveToDiskDelegate::RenderAndSaveToDiskDelegate(ProgressAbortDelegate* sink, QString folder,
                                                         QString suffix)
    : sink_(sink), folder_(std::move(folder)), suffix_(std::move(suffix)),
      reader_(std::make_shared<ImageIO>())
{
}

RenderAndSaveToDiskDelegate::~RenderAndSaveToDiskDelegate() = default;

bool RenderAndSaveToDiskDelegate::IsAborted()
{
    return sink_ ? sink_->IsAborted() : false;
}

// The renderer's text is dropped and the path of the current image is reported in its place.
void RenderAndSaveToDiskDelegate::SetProgress(QString const& /*text*/, double fraction)
{
    if (sink_)
        sink_->SetProgress(currentPath_, fraction);
}

void RenderAndSaveToDiskDelegate::SetImageProgress(int index, int count)
{
    if (sink_)
        sink_->SetImageProgress(index, count);
}

bool RenderAndSaveToDiskDelegate::BeginRendering(QStringList const& names)
{
    imageCount_ = names.size();
    doneCount_ = 0;
    savedCount_ = 0;
    return true;
}

// The index and parameters are kept for the later calls; LoadImage, BeginSave and SaveImage take
// the path from here. The progress sent is the number of images finished so far, so the first
// image starts at 0.
void RenderAndSaveToDiskDelegate::BeginImage(int index, QString const& name, ParameterMap const& parameters)
{
    currentIndex_ = index;
    currentPath_ = name;
    currentParameters_ = parameters;
    SetImageProgress(doneCount_, imageCount_);
}

std::shared_ptr<JzImageBuffer>
RenderAndSaveToDiskDelegate::LoadImage(QString& errors, PixelOrganization& organisation, IntRect& layerRect,
                                       IntRect& documentRect, IntRect& selectionRect)
{
    // The outputs are emptied first, so a failed load leaves no values from an earlier image in
    // them.
    organisation = EmptyOrganisation();
    layerRect = documentRect = selectionRect = IntRect();
    try
    {
        // The reader is a member because the save calls go through it too: it must still hold this
        // image's file when the output is written.
        reader_->Load(currentPath_);
        std::shared_ptr<JzImageBuffer> buffer = reader_->GetSourceBuffer();
        if (!buffer)
            throw std::runtime_error("no pixels");
        IHostAdapter* const adapter = FacadeAdapter();
        organisation = adapter ? adapter->GetPixelOrganization(buffer)
                               : PixelOrganization(ColorSpace::RGB, 3, buffer->channels == 4);
        layerRect = documentRect = selectionRect = buffer->bounds;
        return buffer;
    }
    catch (ImageIOException const& e)
    {
        // Each message ends with its own line break, since texts from several images are joined
        // into one string.
        errors += Tr("Unable to load '%1': %2\n").arg(currentPath_, e.message);
    }
    catch (std::bad_alloc const&)
    {
        errors += Tr("Unable to load '%1': Ran out of memory.\n").arg(currentPath_);
    }
    catch (...)
    {
        errors += Tr("Unable to load '%1'. Please verify that it is a valid TIFF image.\n").arg(currentPath_);
    }
    return nullptr;
}

// Starts writing while the render is still running, when that is worth it. Without both an output
// and its row tracker, with a small output or with an unusable folder it does nothing, and
// SaveImage then writes the file after the render. The size limit is 1048576 pixels: 1024 by 1024
// is written early, 1000 by 1000 is not. Widening to long long before multiplying keeps huge
// outputs from overflowing an int.
void RenderAndSaveToDiskDelegate::BeginSave(std::shared_ptr<JzImageBuffer> const& output,
                                            std::shared_ptr<FinishedRows> const& rows)
{
    startedSave_.reset();
    startedOutput_.reset();
    if (!output || !rows ||
        static_cast<long long>(output->Width()) * output->Height() < kSmallestOutputWrittenWhileRendering ||
        !OutputFolderProblem(GetOutputPath(currentPath_)).isEmpty())
        return;
    try
    {
        // The writer calls back with a row number and waits until that row is rendered. The lambda
        // holds its own reference to the tracker, so the tracker lives as long as the writer may
        // ask.
        startedSave_ = reader_->StartSave(GetOutputPath(currentPath_), output, StoredJpegQuality(),
                                          [rows](int y) { return rows->WaitFor(y); });
        // Recorded after StartSave has succeeded. SaveImage compares this pointer with the output
        // it receives and so completes a begun save only for the same buffer.
        startedOutput_ = output;
    }
    catch (...)
    {
        // SaveImage tries again the usual way and tells what stopped it.
    }
}

// Called after the render whether it succeeded or not; the image counts as done in either case,
// while savedCount_ rises only after a write without an exception.
void RenderAndSaveToDiskDelegate::SaveImage(std::shared_ptr<JzImageBuffer> const& output, int result,
                                            QString& errors)
{
    ++doneCount_;
    SetImageProgress(doneCount_, imageCount_);
    // Taken over here: a begun save that is not completed below is thrown away with its file.
    std::shared_ptr<StartedImageSave> const started = startedOutput_ == output ? startedSave_ : nullptr;
    startedSave_.reset();
    startedOutput_.reset();
    // A failed render must not pass for a written file: the caller only learns of it here.
    if (result == JzResult::kOutOfMemory)
        errors += Tr("Unable to render '%1': Ran out of memory.\n").arg(currentPath_);
    else if (result < 0)
        errors += Tr("Unable to render '%1'.\n").arg(currentPath_);
    // An abort also leaves here, but without a message, because the user asked for it. Returning
    // drops the last reference this function holds to a begun save.
    if (result != 0)
        return;

    currentOutputPath_ = GetOutputPath(currentPath_);
    // A missing or read-only folder would otherwise surface as the codec's guess that the file
    // is open elsewhere, naming a path the user never chose.
    QString const folderProblem = OutputFolderProblem(currentOutputPath_);
    // Checked again although BeginSave has looked already: that call reports nothing, and the
    // folder may have changed during the render.
    if (!folderProblem.isEmpty())
    {
        errors += Tr("Unable to save '%1': %2\n").arg(currentOutputPath_, folderProblem);
        return;
    }
    try
    {
        if (started)
        {
            // The parameters are handed over at this point because the begun save was started
            // without them.
            reader_->FinishSave(*started, currentParameters_);
        }
        else
        {
            std::shared_ptr<JzImageBuffer> buffer = output;
            reader_->Save(currentOutputPath_, currentParameters_, buffer, StoredJpegQuality());
        }
        ++savedCount_;
    }
    catch (ImageIOException const& e)
    {
        errors += Tr("Unable to save '%1': %2\n").arg(currentPath_, e.message);
    }
    catch (std::bad_alloc const&)
    {
        errors += Tr("Unable to save '%1': Ran out of memory.\n").arg(currentPath_);
    }
    catch (...)
    {
        // This one text has no line break of its own; the next line must still start on its own.
        errors += Tr("Unable to save '%1'. Please verify that it is a valid TIFF image.").arg(currentPath_) +
                  QLatin1Char('\n');
    }
}

void RenderAndSaveToDiskDelegate::ShowErrors(QString const& errors)
{
    if (errors.isEmpty())
        return;
    // An installed presenter replaces the dialog entirely. Otherwise exec blocks until the user
    // closes the dialog.
    if (presenter_)
    {
        presenter_(errors);
        return;
    }
    std::unique_ptr<QDialog> const dialog = MakeRenderErrorDialog(errors, QApplication::activeWindow());
    dialog->exec();
}

// Both BeginSave and SaveImage get their path here, so a file begun early and the one checked at
// the end have the same name.
QString RenderAndSaveToDiskDelegate::GetOutputPath(QString const& sourcePath)
{
    return MakeOutputFileName(sourcePath, folder_, suffix_);
}

// ---------------------------------------------------------------------------------------------
// RemoteRenderDelegate

bool RemoteRenderDelegate::BeginRendering(QStringList const& /*names*/)
{
    return true;
}

void RemoteRenderDelegate::BeginImage(int /*index*/, QString const& /*name*/,
                                      ParameterMap const& /*parameters*/)
{
}

void RemoteRenderDelegate::BeginSave(std::shared_ptr<JzImageBuffer> const& /*output*/,
                                     std::shared_ptr<FinishedRows> const& /*rows*/)
{
}

// The pixels and the result are not used; the call just moves the image count forward.
void RemoteRenderDelegate::SaveImage(std::shared_ptr<JzImageBuffer> const& /*output*/, int /*result*/,
                                     QString& /*errors*/)
{
    ++doneCount_;
    SetImageProgress(doneCount_, imageCount_);
}

void RemoteRenderDelegate::ShowErrors(QString const& /*errors*/) {}

// ---------------------------------------------------------------------------------------------
// Renderer

int Renderer::RenderImagesWithDelegate(RenderDelegate* delegate, QList<int> imageIDs)
{
    // The delegate loads each image; the render reads and writes held buffers.
    return RenderWithDelegate(
        delegate, imageIDs,
        [delegate](IHostAdapter&, FinalRenderer& r, QString& errors, std::shared_ptr<JzImageBuffer>& loaded)
        {
            PixelOrganization organisation = EmptyOrganisation();
            IntRect layerRect, documentRect, selectionRect;
            // The result goes into the loop's variable and stays unreduced there, so the usage
            // record reports the size of the loaded image and not that of the reduced one.
            loaded = delegate->LoadImage(errors, organisation, layerRect, documentRect, selectionRect);
            // False makes the loop skip this image; LoadImage has received the error string to
            // explain why.
            if (!loaded)
                return false;
            std::shared_ptr<JzImageBuffer> const source =
                Reduce(loaded, organisation, delegate->GetMaxOutputSize(),
                       delegate->EnlargesToMaxOutputSize(), layerRect, documentRect, selectionRect);
            QSize const inputSize(source->Width(), source->Height());
            // Starts as the input size and is passed to the filter, which can set another size for
            // its result.
            QSize outputSize = inputSize;
            r.filter->GetOutputSize(0, r.parameters, inputSize, outputSize);
            r.pixelOrganization = organisation;
            r.layerRect = layerRect;
            r.selectionRect = selectionRect;
            r.imageRect = documentRect;
            r.sourceBuffer = source;
            // The output starts at (0, 0) whatever the source's origin, and keeps the source's
            // depth and channel count.
            r.outputBuffer =
                std::make_shared<JzImageBuffer>(IntRect(0, 0, outputSize.width(), outputSize.height()),
                                                source->bytesPerChannel, source->channels);
            return true;
        });
}

int Renderer::RenderHostImagesWithDelegate(RenderDelegate* delegate, QList<int> imageIDs)
{
    // The host adapter reads the pixels and takes the result; nothing is loaded or reduced.
    return RenderWithDelegate(
        delegate, imageIDs,
        [](IHostAdapter& adapter, FinalRenderer& r, QString&, std::shared_ptr<JzImageBuffer>&)
        {
            // With a host adapter set and no output buffer, the loop begins no early save, and
            // SaveImage later receives a null output.
            r.hostAdapter = &adapter;
            r.pixelOrganization = adapter.GetPixelOrganization(nullptr);
            r.layerRect = adapter.GetLayerRect();
            r.selectionRect = adapter.GetSelectionRect();
            r.imageRect = adapter.GetImageRect();
            return true;
        });
}

// Returns the worst result of the images that got as far as a result. A failing image does not
// stop the run; an abort does. Without a delegate or an adapter, or when the delegate declines in
// BeginRendering, it returns kFailed before any image is begun and without calling ShowErrors.
int Renderer::RenderWithDelegate(RenderDelegate* delegate, QList<int> const& imageIDs,
                                 PrepareJob const& prepare)
{
    IHostAdapter* const adapter = FacadeAdapter();
    if (!delegate || !adapter)
        return JzResult::kFailed;
    // One filter object serves the whole run; the parameters and the seed are set anew for each
    // image.
    std::shared_ptr<Filter> const filter = RunFilter();

    QStringList names;
    for (int id : imageIDs)
        names.append(adapter->GetImageName(id));
    if (!delegate->BeginRendering(names))
        return JzResult::kFailed;

    // Stands when no image reaches a result, for example when none could be loaded.
    int result = JzResult::kFailed;
    bool rendered = false;
    QString errors;
    for (int i = 0; i < imageIDs.size(); ++i)
    {
        int const id = imageIDs[i];
        QString const name = adapter->GetImageName(id);
        ParameterMap const parameters = adapter->GetImageParameters(id);
        int const seed = adapter->GetImageRandomSeed(id);
        delegate->BeginImage(i, name, parameters);

        FinalRenderer r;
        r.progressDelegate = delegate;
        r.filter = filter;
        r.multiThreaded = true;
        r.threadCount = taskCount_;
        r.parameters = parameters;
        r.scale = 1.0;
        r.maskFromTransparency = adapter->IsMaskFromTransparency();
        r.applyInNewLayer = adapter->IsApplyingInNewLayer();
        r.randomSeed = seed;
        r.maskPass = 0;
        std::shared_ptr<JzImageBuffer> loaded;
        int code = JzResult::kFailed;
        // Taken before the preparation, so the reported time includes loading and reducing as well
        // as the render.
        QDateTime const start = QDateTime::currentDateTime();
        // Covers the preparation too: a failed allocation of one image's buffers becomes that
        // image's result, and the next image still gets its turn.
        try
        {
            // A skipped image gets no usage record and no SaveImage call, and it does not affect
            // the result.
            if (!prepare(*adapter, r, errors, loaded))
                continue;
            // Rows are tracked only when the render writes into a buffer held here. The save must
            // begin before the render, as its writer follows the rows while they are made.
            if (r.outputBuffer && !r.hostAdapter)
            {
                r.finishedRows = std::make_shared<FinishedRows>();
                delegate->BeginSave(r.outputBuffer, r.finishedRows);
            }
            code = RunFinalRender(r).code;
            // A small image can be done before the render's poll ever sees a cancel; the user
            // still asked for it, so the image is not saved and the run ends here.
            if (code == JzResult::kSuccess && delegate->IsAborted())
                code = JzResult::kAborted;
        }
        catch (std::bad_alloc const&)
        {
            code = JzResult::kOutOfMemory;
        }
        catch (...)
        {
            code = JzResult::kFailed;
        }
        // A begun save waits for rows that a render which never ran would never tell.
        if (r.finishedRows)
            r.finishedRows->End(false);
        RecordFinalRenderUsage(code, start, loaded, parameters);
        delegate->SaveImage(r.outputBuffer, code, errors);
        // The first result replaces the initial kFailed, later ones only if they are worse:
        // success, failure, success returns the failure, and success followed by an abort returns
        // the abort.
        if (!rendered || Severity(code) > Severity(result))
            result = code;
        rendered = true;
        // The loop ends without returning, so errors from earlier images are still shown.
        if (code == JzResult::kAborted)
            break;
    }
    delegate->ShowErrors(errors);
    return result;
}

// ---------------------------------------------------------------------------------------------
// Free functions

IntRect ReducedBounds(IntRect const& bounds, int maxSide, bool enlarge)
{
    int const longest = std::max(bounds.Width(), bounds.Height());
    if (maxSide < 1 || longest <= 0)
        return bounds;
    // For bounds at the origin: 4000 by 3000 with maxSide 1000 gives 0.25 and 1000 by 750. For 800
    // by 600 the factor is 1.25, which gives 1000 by 750 with enlarge; without it, the
    // intersection brings that back to 800 by 600.
    double const s = static_cast<double>(maxSide) / longest;
    if (enlarge)
        return bounds.ScaledWithRounding(s);
    return bounds.ScaledWithRounding(s).Intersection(bounds);
}

// An empty folder means the source's own folder; with an empty suffix as well, the result names
// the source file itself.
QString MakeOutputFileName(QString const& sourcePath, QString const& folder, QString const& suffix)
{
    QFileInfo const source(sourcePath);
    QString dir = folder.isEmpty() ? source.dir().absolutePath() : folder;
    if (!dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    QString name = source.fileName();
    // The suffix goes before the last dot: "a.b.tif" with "_new" becomes "a.b_new.tif". A name
    // without a dot is left as it is.
    int const dot = name.lastIndexOf(QLatin1Char('.'));
    if (!suffix.isEmpty() && dot >= 0)
        name.insert(dot, suffix);
    return dir + name;
}

// Looks at the folder alone, not at the file, and returns an empty text when nothing stands in the
// way. Existence is tested first, because a missing path is not a directory either and would get
// the wrong message.
QString OutputFolderProblem(QString const& outputPath)
{
    QFileInfo const folder(QFileInfo(outputPath).absolutePath());
    QString const shown = QDir::toNativeSeparators(folder.absoluteFilePath());
    if (!folder.exists())
        return Tr("The folder '%1' does not exist.").arg(shown);
    if (!folder.isDir())
        return Tr("'%1' is not a folder.").arg(shown);
    if (!folder.isWritable())
        return Tr("The folder '%1' cannot be written. Please choose another folder.").arg(shown);
    return QString();
}

std::unique_ptr<QDialog> MakeRenderErrorDialog(QString const& errors, QWidget* parent)
{
    // The caller owns the dialog through the pointer; the button, text field and layout are its Qt
    // children and go with it.
    auto dialog = std::make_unique<QDialog>(parent, Qt::WindowTitleHint | Qt::WindowSystemMenuHint);
    dialog->setWindowTitle(GetProductName());
    dialog->setModal(true);
    auto* layout = new QVBoxLayout(dialog.get());
    auto* ok = new QPushButton(Tr("OK"), dialog.get());
    ok->setObjectName(QStringLiteral("OKButton"));
    QObject::connect(ok, &QPushButton::clicked, dialog.get(), &QDialog::accept);
    layout->addWidget(ok, 0, Qt::AlignRight);
    auto* text = new QTextEdit(dialog.get());
    text->setReadOnly(true);
    text->setPlainText(errors);
    text->setMinimumWidth(450);
    layout->addWidget(text);
    return dialog;
}

FinalRenderUsageSink AnalyticsUsageSink()
{
    FinalRenderUsageSink sink;
    sink.writeReport = [] { Analytics::instance().WriteReport(); };
    sink.logEvent = [](QString const& category, QString const& key, QString const& value)
    { Analytics::instance().LogEvent(category, key, value); };
    return sink;
}

// Logs the result code for every call and the details only for a success. The image is null for
// renders through the host adapter; size and depth then come from the adapter, or are empty and 0
// without one.
void RecordFinalRenderUsage(int result, QDateTime const& start, std::shared_ptr<JzImageBuffer> const& image,
                            ParameterMap const& parameters, FinalRenderUsageSink const& sink)
{
    QString const category = QStringLiteral("FinalRender");
    auto log = [&](QString const& key, QString const& value)
    {
        if (sink.logEvent)
            sink.logEvent(category, key, value);
    };
    auto localized = [&](int textId, int mapId)
    {
        QString text = GetStringParameter(parameters, textId);
        // The English text is preferred over the displayed one, so that a setting is reported
        // under the same name whatever language the user works in.
        QString const english = GetMapParameter(parameters, mapId).value(QStringLiteral("en-us")).toString();
        if (!english.isEmpty())
            text = english;
        return SettingsManager::EscapeFileName(text);
    };

    // Either function of the sink may be unset, so both are tested before use.
    if (sink.writeReport)
        sink.writeReport();
    log(QStringLiteral("Result"), QString::number(result));
    if (result == 0)
    {
        IHostAdapter* const adapter = FacadeAdapter();
        QString const settingType = GetBoolParameter(parameters, ParamId::SEus)
                                        ? QStringLiteral("UserSetting")
                                        : QStringLiteral("FactorySetting");
        log(QStringLiteral("Category"), localized(ParamId::SEca, ParamId::SElc));
        log(QStringLiteral("Setting"), localized(ParamId::SEna, ParamId::SEls));
        log(QStringLiteral("SettingModified"),
            GetBoolParameter(parameters, ParamId::SEmo) ? QStringLiteral("YES") : QStringLiteral("NO"));
        log(QStringLiteral("SettingType"), settingType);
        QString const mode =
            GeneralFilterInstance && GeneralFilterInstance->filter
                ? GeneralFilterInstance->filter->GetModeName(GetIntParameter(parameters, ParamId::FiMO))
                : QString();
        log(QStringLiteral("FilterUsed"), mode);
        // Milliseconds to seconds with the fraction kept: 2500 becomes 2.5. The loop calls this
        // before SaveImage, so completing the file is not counted.
        double const seconds = start.msecsTo(QDateTime::currentDateTime()) / 1000.0;
        log(QStringLiteral("TimeTaken"), QStringLiteral("%1").arg(seconds, 0, 'g', -1));
        log(QStringLiteral("HasMask"),
            adapter && adapter->HasHostMask() ? QStringLiteral("YES") : QStringLiteral("NO"));
        log(QStringLiteral("SettingType"), settingType);
        IntRect const area = image ? image->bounds : (adapter ? adapter->GetLayerRect() : IntRect());
        log(QStringLiteral("Area"), QStringLiteral("%1x%2").arg(area.Width()).arg(area.Height()));
        int const bytes = image ? image->bytesPerChannel : (adapter ? adapter->GetBytesPerChannel() : 0);
        // Bytes to bits per channel: 2 is logged as 16.
        log(QStringLiteral("ColorDepth"), QString::number(bytes * 8));
        log(QStringLiteral("OutputInNewLayer"),
            QString::number(Preferences().Read(preferences::outputOnNewLayer)));
    }
    if (sink.writeReport)
        sink.writeReport();
}
