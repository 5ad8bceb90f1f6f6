/*
 * Serves image files as if a host application had supplied them, and keeps the list of images with
 * their parameters and seeds. SelectImage reads a file, replaces the loaded reader and display
 * image, then publishes a snapshot that the pixel and geometry getters read. With prepare, it also
 * starts the pyramid build, whose completion hands finished levels to the scaled reads. The
 * snapshot lets a reader keep one consistent image while another is being selected. Results go the
 * other way through PrepareOutputImage and WriteOutputPixels into the loaded file's output buffer.
 */
#include "app/host/StandaloneHostAdapter.h"

#include "app/host/PyramidRead.h"
#include "imaging/color/ColorConversion.h"
#include "imaging/core/Image.h"
#include "imaging/core/JzImageBuffer.h"
#include "imaging/geometry/RandomGenerator.h"
#include "imaging/operations/RegionCopy.h"
#include "imaging/resample/ResampleImage.h"
#include "platform/codecs/ImageCodec.h"
#include "platform/process/ProcessorCount.h"
#include "render/files/ImageIO.h"
#include "render/files/ImageIOException.h"
#include "render/filter/GeneralFilter.h"
#include "render/product/ProductIdentity.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMessageBox>
#include <algorithm>
#include <cstring>
#include <lcms2.h>
#include <new>
#include <vector>

namespace
{

// The cast does not check anything: T must match the buffer's bytesPerChannel, and the buffer must
// outlive the view, which uses its memory and row stride.
template <class T> Image<T> ViewOf(JzImageBuffer const& buffer, PixelOrganization const& organization)
{
    return Image<T>(organization, buffer.bounds, reinterpret_cast<T*>(buffer.data), buffer.rowBytes);
}

PixelOrganization OrganizationForChannels(int channels)
{
    return PixelOrganization(ColorSpace::RGB, 3, channels == 4);
}

int JobCount()
{
    return platform::UsableProcessorCount();
}

} // namespace

StandaloneHostAdapter::Services StandaloneHostAdapter::DefaultServices()
{
    Services services;
    services.readFile = [](QString const& path)
    {
        auto io = std::make_shared<ImageIO>();
        // Whatever Load throws passes out of this function; SelectImage and LoadImage turn it into
        // a message and decide what becomes of the image.
        io->Load(path);
        return io;
    };
    services.showWarning = [](QString const& text)
    { QMessageBox::warning(nullptr, GetProductName(), text, QMessageBox::Ok); };
    services.quitApplication = [] { QCoreApplication::quit(); };
    services.launchingHost = SystemLaunchingHostProbe();
    return services;
}

StandaloneHostAdapter::StandaloneHostAdapter(Services services, QObject* parent)
    : IHostAdapter(parent), services_(std::move(services))
{
    // Qt's automatic connection runs the slot in the adapter's own thread even when the signal is
    // emitted from another one.
    connect(&pyramid_, &ImagePyramid::PyramidCompleted, this, &StandaloneHostAdapter::PyramidCompleted);
    // The detected kind later decides two things: whether onOK starts rendering and whether the
    // program quits once its last image has failed to load.
    DetectLaunchingHost(services_.launchingHost, hostKind_, hostName_);
}

StandaloneHostAdapter::~StandaloneHostAdapter()
{
    pyramid_.Reset();
    // The transform is held as a raw handle, so no member's destructor would free it.
    ReleaseDisplayTransform();
}

int StandaloneHostAdapter::GetBytesPerChannel()
{
    return image_.Get()->bytesPerChannel;
}

IntRect StandaloneHostAdapter::GetImageRect()
{
    return image_.Get()->imageRect;
}

IntRect StandaloneHostAdapter::GetLayerRect()
{
    return GetImageRect();
}

IntRect StandaloneHostAdapter::GetSelectionRect()
{
    return GetImageRect();
}

QString StandaloneHostAdapter::GetCurrentImageName()
{
    return image_.Get()->name;
}

// The requested rectangle is ignored and the whole buffer is filled evenly, as the selection is
// the full image. The fill value depends on the depth: 255 for one byte per channel, 32768 (not
// 65535) for two. Other depths give -1 and leave the buffer alone.
int StandaloneHostAdapter::ReadMaskPixels(IntRect const& /*rect*/, JzImageBuffer& mask)
{
    PixelOrganization const organization(ColorSpace::None, mask.channels, false);
    if (mask.bytesPerChannel == 1)
    {
        Image<unsigned char> view = ViewOf<unsigned char>(mask, organization);
        view.Fill(255, mask.bounds);
        return 0;
    }
    if (mask.bytesPerChannel == 2)
    {
        Image<unsigned short> view = ViewOf<unsigned short>(mask, organization);
        view.Fill(32768, mask.bounds);
        return 0;
    }
    return -1;
}

int StandaloneHostAdapter::ReadSourcePixels(JzImageBuffer& target)
{
    // One snapshot is held for the whole read, so the size and the pixels belong to the same image
    // even if another is published meanwhile.
    std::shared_ptr<HostImageSnapshot const> const image = image_.Get();
    return ReadSnapshotPixels(*image, target, image->layerRect.Size(), JobCount());
}

int StandaloneHostAdapter::ReadScaledSourcePixels(JzImageBuffer& target, Vector2<int> const& scaledSize)
{
    return ReadSnapshotPixels(*image_.Get(), target, scaledSize, JobCount());
}

int StandaloneHostAdapter::ReadScaledSourcePixelsOfImage(int imageID, JzImageBuffer& target,
                                                         Vector2<int> const& scaledSize)
{
    std::shared_ptr<HostImageSnapshot const> const image = image_.Get();
    // After the last image is removed, the published snapshot has id -1 but still carries pixels.
    // The separate test for -1 keeps a request for "no image" from being answered with them.
    if (image->id != imageID || imageID == -1)
        return kImageUnavailable;
    // The callback is the direct read from the snapshot held above, for when the finished levels
    // do not serve the request. The id goes along so that levels of another image are not taken
    // for this one's.
    return finishedLevels_.ReadScaled(imageID, target, scaledSize, JobCount(),
                                      [&]
                                      { return ReadSnapshotPixels(*image, target, scaledSize, JobCount()); });
}

int StandaloneHostAdapter::ReadScaledSourcePixelsCached(Image<unsigned char>& target,
                                                        Vector2<int> const& scaledSize, bool usePyramid)
{
    return ReadScaledFromPyramid(pyramid_, target, scaledSize, usePyramid,
                                 [&] { return ReadScaledSourcePixels(target.buffer, scaledSize); });
}

std::shared_ptr<JzImageBuffer> StandaloneHostAdapter::GetMaskBuffer()
{
    // Files bring no selection.
    return nullptr;
}

PixelOrganization StandaloneHostAdapter::GetPixelOrganization(std::shared_ptr<JzImageBuffer> const& buffer)
{
    // A buffer is judged by its own channel count, because it may belong to a file other than the
    // current one. Without a buffer the current image's organisation is given.
    if (buffer)
        return OrganizationForChannels(buffer->channels);
    return image_.Get()->organisation;
}

void StandaloneHostAdapter::ConvertColor(int fromSpace, unsigned short const in[4], int toSpace,
                                         unsigned short out[4])
{
    // The components travel as unsigned shorts but mean signed 16-bit numbers.
    int v[4];
    for (int i = 0; i < 4; ++i)
        v[i] = static_cast<short>(in[i]);
    if (fromSpace == toSpace)
    {
        // The raw input is copied, not the signed values, so all four components come through bit
        // for bit.
        std::copy(in, in + 4, out);
        return;
    }
    if (fromSpace == static_cast<int>(ColorSpace::RGB) && toSpace == static_cast<int>(ColorSpace::Gray))
    {
        // Adding 1 before dividing by 3 rounds a non-negative sum to the nearest whole: 10, 11, 11
        // gives 33 / 3 = 11, while 10, 10, 11 gives 32 / 3 = 10.
        int const g = (v[0] + v[1] + v[2] + 1) / 3;
        std::fill(out, out + 4, static_cast<unsigned short>(g));
        return;
    }
    if (fromSpace == static_cast<int>(ColorSpace::CMYK) && toSpace == static_cast<int>(ColorSpace::RGB))
    {
        // 255 means no ink.
        double cmyk[4];
        // Turns the inverted bytes into ink amounts from 0 to 1: 255 becomes 0.0, 51 becomes 0.8
        // and 0 becomes 1.0.
        for (int i = 0; i < 4; ++i)
            cmyk[i] = (255.0 - v[i]) / 255.0;
        double rgb[3];
        CMYKToRGB(cmyk, rgb);
        // The fraction is cut off, not rounded: 0.5 * 255 = 127.5 is stored as 127.
        for (int i = 0; i < 3; ++i)
            out[i] = static_cast<unsigned short>(static_cast<int>(rgb[i] * 255.0));
        out[3] = 255;
    }
}

void StandaloneHostAdapter::GetForegroundColor(int& space, unsigned short colour[4])
{
    space = 0;
    colour[0] = colour[1] = colour[2] = 170;
}

void StandaloneHostAdapter::GetBackgroundColor(int& space, unsigned short colour[4])
{
    space = 0;
    colour[0] = colour[1] = colour[2] = 85;
}

void* StandaloneHostAdapter::DisplayTransform()
{
    if (displayTransformTried_)
        return displayTransform_;
    // Set before the attempt, so that a file without a usable profile is examined once and later
    // calls return the stored null at once. ReleaseDisplayTransform clears the flag for the next
    // file.
    displayTransformTried_ = true;
    if (!loadedFile_ || !loadedFile_->GetProperties())
        return nullptr;
    std::vector<std::uint8_t> const& icc = loadedFile_->GetProperties()->colorSpace.iccProfile;
    if (icc.empty())
        return nullptr;
    cmsHPROFILE const fileProfile =
        cmsOpenProfileFromMem(icc.data(), static_cast<cmsUInt32Number>(icc.size()));
    if (!fileProfile)
        return nullptr;
    cmsHPROFILE const display = cmsCreate_sRGBProfile();
    // A profile of another colour model than the RGB pixels (a grey or CMYK profile) gives no
    // transform, and the pixels pass unchanged.
    if (display && cmsGetColorSpace(fileProfile) == cmsSigRgbData)
        displayTransform_ =
            cmsCreateTransform(fileProfile, TYPE_RGB_8, display, TYPE_RGB_8, INTENT_RELATIVE_COLORIMETRIC, 0);
    // Little CMS transforms do not need their profiles after creation, so both are closed here
    // whether or not a transform was made.
    if (display)
        cmsCloseProfile(display);
    cmsCloseProfile(fileProfile);
    return displayTransform_;
}

// Clearing the flag along with the handle matters: with the flag left set, the next file would be
// shown without its own profile.
void StandaloneHostAdapter::ReleaseDisplayTransform()
{
    if (displayTransform_)
        cmsDeleteTransform(static_cast<cmsHTRANSFORM>(displayTransform_));
    displayTransform_ = nullptr;
    displayTransformTried_ = false;
}

// Works row by row through an RGB scratch line. With out given, the result goes there as four
// bytes per pixel without row padding, so out must hold width * height * 4 bytes, and the image
// stays unchanged. Without out, the converted colours replace the image's own.
void StandaloneHostAdapter::ColorCorrectForDisplay(Image<unsigned char>& image, Vector2<int> /*offset*/,
                                                   void* out)
{
    int const width = image.width();
    int const height = image.height();
    int const channels = image.channels();
    if (width <= 0 || height <= 0 || channels <= 0)
        return;
    // Images with fewer than three channels get no transform; they can still be expanded into out.
    cmsHTRANSFORM const transform = channels >= 3 ? static_cast<cmsHTRANSFORM>(DisplayTransform()) : nullptr;
    if (!transform && !out)
        return;

    int const colorStart = channels >= 3 ? image.organization.ColorStart() : 0;
    std::vector<unsigned char> rgb(static_cast<size_t>(width) * 3);
    unsigned char* packed = static_cast<unsigned char*>(out);
    for (int y = image.bounds().y0; y < image.bounds().y1; ++y)
    {
        unsigned char* row = image.PixelAddress(image.bounds().x0, y);
        // For images with fewer than three channels the first channel is read three times, which
        // makes a grey RGB triple.
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c)
                rgb[x * 3 + c] = row[x * image.pixelStep + colorStart + (channels >= 3 ? c : 0)];
        // The conversion runs in place, which works because source and destination have the same
        // three-byte pixel format.
        if (transform)
            cmsDoTransform(transform, rgb.data(), rgb.data(), static_cast<cmsUInt32Number>(width));
        if (packed)
        {
            for (int x = 0; x < width; ++x)
            {
                // The byte order is blue, green, red, then an opaque 255: the pixel (10, 20, 30)
                // is written as 30, 20, 10, 255.
                packed[0] = rgb[x * 3 + 2];
                packed[1] = rgb[x * 3 + 1];
                packed[2] = rgb[x * 3];
                packed[3] = 255;
                packed += 4;
            }
        }
        else
        {
            // Reached only with a transform, hence with three or more channels. Just the three
            // colour bytes are written back; an alpha byte keeps its value.
            for (int x = 0; x < width; ++x)
                for (int c = 0; c < 3; ++c)
                    row[x * image.pixelStep + colorStart + c] = rgb[x * 3 + c];
        }
    }
}

// Nothing of the current image is touched until the new file has been read with its pixels. True
// means that some image was loaded, not necessarily the requested one: after a failure another
// image may be selected instead, so ask GetCurrentImageID which one it is.
bool StandaloneHostAdapter::SelectImage(int imageID, bool prepare)
{
    auto const entry = images_.constFind(imageID);
    if (entry == images_.constEnd())
        return false;
    QString const path = entry->path;

    std::shared_ptr<ImageIO> file;
    QString failure;
    try
    {
        file = services_.readFile(path);
        // Thrown to reach the last handler, so a reader without pixels gets the same message as an
        // unreadable file.
        if (!file || !file->GetSourceBuffer())
            throw std::runtime_error("no pixels");
    }
    catch (ImageIOException const& e)
    {
        failure = tr("Unable to load '%1': %2").arg(path, e.message);
    }
    catch (std::bad_alloc const&)
    {
        failure = tr("Unable to load '%1': Ran out of memory.").arg(path);
    }
    catch (...)
    {
        failure = tr("Unable to load '%1'. Please verify that it is a valid TIFF image.").arg(path);
    }

    if (!failure.isEmpty())
    {
        // Removing the failed image before choosing another is what ends the recursion: every
        // further attempt has one image fewer to try.
        RemoveImages({imageID});
        if (prepare && services_.showWarning)
            services_.showWarning(failure);
        if (images_.isEmpty())
        {
            IHostAdapter* const adapter = GeneralFilterInstance && GeneralFilterInstance->hostAdapter
                                              ? GeneralFilterInstance->hostAdapter
                                              : this;
            if (adapter->GetHostKind() != 1 && services_.quitApplication)
                services_.quitApplication();
            return false;
        }
        // The image that was current is preferred. With images 0, 1 and 2 and 0 current, a failure
        // of 2 reloads 0; if 0 fails as well, it is gone from the list and the first key, 1, is
        // tried.
        int const current = GetCurrentImageID();
        if (images_.contains(current))
            return SelectImage(current, prepare);
        return SelectImage(images_.firstKey(), prepare);
    }

    // The pyramid and the transform belong to the previous file, so both go before loadedFile_ and
    // displayImage_ are replaced.
    DestroyImagePyramid();
    ReleaseDisplayTransform();
    loadedFile_ = file;
    // Without this, a 16-bit file selected without prepare would be published with the previous
    // image's 8-bit copy.
    displayImage_.reset();
    if (prepare)
        MakeDisplayImage();
    // The place between the two prepare steps matters: the display image must exist to go into the
    // snapshot, and the id must be published before a pyramid completes, because PyramidCompleted
    // reads it from there.
    PublishImage(imageID);
    if (prepare)
        BuildImagePyramid();
    return true;
}

void StandaloneHostAdapter::PublishImage(int id)
{
    auto image = std::make_shared<HostImageSnapshot>();
    image->id = id;
    if (loadedFile_ && loadedFile_->GetSourceBuffer())
    {
        std::shared_ptr<JzImageBuffer const> const pixels = loadedFile_->GetSourceBuffer();
        image->name = loadedFile_->GetFileName();
        image->imageRect = image->layerRect = image->selectionRect = pixels->bounds;
        image->organisation = OrganizationForChannels(pixels->channels);
        image->bytesPerChannel = pixels->bytesPerChannel;
        image->pixels = pixels;
        // 8-bit pixels serve directly as the byte version. For deeper sources the pointer shares
        // ownership with the display image while pointing at its buffer, so a reader holding the
        // snapshot keeps that image alive.
        if (pixels->bytesPerChannel == 1)
            image->bytePixels = pixels;
        else if (displayImage_)
            image->bytePixels = std::shared_ptr<JzImageBuffer const>(displayImage_, &displayImage_->buffer);
    }
    image_.Publish(std::move(image));
}

// Needs a loaded file with pixels, which SelectImage has checked. Sources that are not 8-bit are
// read as 16-bit and converted into a new image.
void StandaloneHostAdapter::MakeDisplayImage()
{
    std::shared_ptr<JzImageBuffer> const source = loadedFile_->GetSourceBuffer();
    PixelOrganization const organization = OrganizationForChannels(source->channels);
    if (source->bytesPerChannel == 1)
    {
        // A view of the source's pixels, which it keeps alive: an 8-bit source is never copied.
        displayImage_ = std::shared_ptr<Image<unsigned char>>(
            new Image<unsigned char>(ViewOf<unsigned char>(*source, organization)),
            [source](Image<unsigned char>* image) { delete image; });
        return;
    }
    displayImage_ = std::make_shared<Image<unsigned char>>(organization, source->bounds);
    Image<unsigned short> const from = ViewOf<unsigned short>(*source, organization);
    JzImageUtils::CopyRegionToByte(from, *displayImage_);
}

void StandaloneHostAdapter::BuildImagePyramid()
{
    // A pyramid that cannot be built leaves the readers on the direct scaled reads.
    finishedLevels_.Clear();
    if (displayImage_)
        pyramid_.Build(displayImage_, nullptr);
}

void StandaloneHostAdapter::DestroyImagePyramid()
{
    pyramid_.Reset();
    finishedLevels_.Clear();
}

void StandaloneHostAdapter::PyramidCompleted()
{
    // The levels are made available before the signal goes out, so that a listener reading at once
    // can already use them.
    finishedLevels_.Publish(pyramid_, image_.Get()->id);
    emit ImagePyramidDone();
}

void StandaloneHostAdapter::SetImageParameters(int imageID, QMap<int, QVariant> const& parameters)
{
    auto const entry = images_.find(imageID);
    if (entry != images_.end())
        entry->parameters = parameters;
}

// A listed image returns its own map, even an empty one. The filter's current parameters stand in
// only for an unknown id.
QMap<int, QVariant> StandaloneHostAdapter::GetImageParameters(int imageID)
{
    auto const entry = images_.constFind(imageID);
    if (entry != images_.constEnd())
        return entry->parameters;
    return GeneralFilterInstance ? GeneralFilterInstance->currentParameters : QMap<int, QVariant>();
}

QString StandaloneHostAdapter::GetImageName(int imageID)
{
    auto const entry = images_.constFind(imageID);
    return entry != images_.constEnd() ? entry->path : QString();
}

int StandaloneHostAdapter::GetImageRandomSeed(int imageID)
{
    auto const entry = images_.constFind(imageID);
    return entry != images_.constEnd() ? entry->seed : 0;
}

void StandaloneHostAdapter::PrepareOutputImage(Vector2<int> const& size)
{
    std::shared_ptr<JzImageBuffer> const source = loadedFile_ ? loadedFile_->GetSourceBuffer() : nullptr;
    if (!source)
        return;
    IntRect const rect(0, 0, size.x, size.y);
    // An empty size means "make sure there is an output": an existing one is kept, otherwise one
    // of the source's size is made. A real size such as 800 by 600 replaces the output every time.
    if (rect.IsEmpty())
    {
        if (!loadedFile_->GetOutputBuffer())
            loadedFile_->SetOutputBuffer(
                std::make_shared<JzImageBuffer>(source->bounds, source->bytesPerChannel, source->channels));
        return;
    }
    loadedFile_->SetOutputBuffer(
        std::make_shared<JzImageBuffer>(rect, source->bytesPerChannel, source->channels));
}

int StandaloneHostAdapter::WriteOutputPixels(JzImageBuffer const& pixels)
{
    if (!loadedFile_ || !loadedFile_->GetSourceBuffer())
        return -1;
    try
    {
        // Asks with an empty size so that an output prepared earlier, perhaps with other
        // dimensions, is kept and written into.
        PrepareOutputImage(Vector2<int>(0, 0));
        std::shared_ptr<JzImageBuffer> const output = loadedFile_->GetOutputBuffer();
        // Rows of another pixel size would be copied past the output's rows.
        if (pixels.bytesPerPixel != output->bytesPerPixel)
            return -1;
        output->CopyFrom(output->bounds, pixels);
        return 0;
    }
    catch (...)
    {
        return -108;
    }
}

std::shared_ptr<JzImageBuffer> StandaloneHostAdapter::LoadImage(int imageID, PixelOrganization& organisation)
{
    // A copy of the path is held because RemoveImages erases the entry before the message below is
    // put together.
    QString const path = GetImageName(imageID);
    if (path.isEmpty() && !images_.contains(imageID))
        return nullptr;
    QString failure;
    try
    {
        std::shared_ptr<ImageIO> const file = services_.readFile(path);
        std::shared_ptr<JzImageBuffer> const pixels = file ? file->GetSourceBuffer() : nullptr;
        if (!pixels)
            throw std::runtime_error("no pixels");
        organisation = OrganizationForChannels(pixels->channels);
        return pixels;
    }
    catch (ImageIOException const& e)
    {
        // Only a file that can no longer be read takes the image, and its parameters, out of
        // the batch.
        RemoveImages({imageID});
        failure = tr("Unable to load '%1': %2").arg(path, e.message);
    }
    catch (std::bad_alloc const&)
    {
        // Nothing is wrong with the image: it stays, and the caller, which knows what it was
        // loading for, tells the user once.
        throw;
    }
    catch (...)
    {
        failure = tr("Unable to load '%1'").arg(path);
    }
    if (services_.showWarning)
        services_.showWarning(failure);
    return nullptr;
}

// Unknown ids are skipped, and the signal names just the images that were really removed. It is
// emitted after the map has been updated, so listeners already see the shorter list.
void StandaloneHostAdapter::RemoveImages(QList<int> const& imageIDs)
{
    QList<int> removed;
    for (int id : imageIDs)
        if (images_.remove(id) > 0)
            removed.append(id);
    if (!removed.isEmpty())
        emit FilesRemoved(removed);
    if (images_.isEmpty() && GetCurrentImageID() != -1)
    {
        // No image is current any more; the last one's description stays, as it always has, for
        // the window that still shows it.
        auto none = std::make_shared<HostImageSnapshot>(*image_.Get());
        none->id = -1;
        image_.Publish(std::move(none));
    }
}

void StandaloneHostAdapter::AddFiles(QStringList const& paths)
{
    RandomGenerator generator;
    QList<int> added;
    for (QString path : paths)
    {
        // Done before the comparison, so that the same file written with backslashes and with
        // slashes counts as one. Entries are inserted inside the loop, so repeats within paths are
        // caught too.
        path.replace(QLatin1Char('\\'), QLatin1Char('/'));
        bool known = false;
        for (StandaloneImageEntry const& entry : images_)
            if (entry.path == path)
            {
                known = true;
                break;
            }
        if (known)
            continue;
        StandaloneImageEntry entry;
        entry.path = path;
        // The seed is drawn once and stays with the entry, so repeated renders of an image are
        // given the same seed.
        entry.seed = generator.NextInt(2147483647);
        images_.insert(nextImageId_, entry);
        added.append(nextImageId_);
        // The counter is not turned back on removal, so an id is not given to a second file, and
        // the map's key order is the order of adding.
        ++nextImageId_;
    }
    emit FilesAdded(added);
}

void StandaloneHostAdapter::onOK()
{
    IHostAdapter* const adapter = GeneralFilterInstance && GeneralFilterInstance->hostAdapter
                                      ? GeneralFilterInstance->hostAdapter
                                      : this;
    if (adapter->GetHostKind() != 1)
        emit RenderFiles(GetImageIDs());
}
