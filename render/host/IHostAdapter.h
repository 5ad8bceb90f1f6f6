#pragma once

#include "imaging/core/IntRect.h"
#include "imaging/core/PixelOrganization.h"
#include "imaging/core/Vector2.h"
#include "render/final/HostPixelAccess.h"
#include "render/host/HostImageSnapshot.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>

class JzImageBuffer;
template <class T> class Image;

/// The one view of the host that the program has: where the images come from, how their pixels
/// are read at full or reduced size, where rendered pixels go, which colours and flags the host
/// supplies, and which images exist with which parameters. One adapter exists per run: the
/// standalone adapter (image files on disk) or the remote adapter (documents served by the
/// filter plug-in). Everybody reaches it through the filter facade and never asks which one it
/// is, except through GetHostKind.
///
/// Images have int ids, unique for the run and never reused; -1 means "no current image". Each
/// image has its own parameter map and random seed. Colour spaces are ColorSpace codes; colours
/// travel as four 16-bit values in channel order, the fourth being alpha or black. Pixel results
/// are 0 on success, -1 for an unsupported combination of depths, -108 for exhausted memory
/// (the remote adapter passes further negative codes of its transfers on).
///
/// The pixel operations the full-resolution render needs come from HostPixelAccess, so the
/// adapter can be handed to that render directly.
///
/// Threads: a method runs on the main thread (the adapter's own) unless it says "Any thread". The
/// thumbnail and navigator renderers read the current image from pool threads, masking tasks ask
/// for the selection and render tasks convert colours; those methods answer from the current
/// image's snapshot (HostImageSnapshot), which the main thread replaces as a whole when the image
/// changes, so they never see half of a switch and never lose pixels they are reading to
/// RemoveImages or SelectImage. Implementations follow this rule and do not restate it.
class IHostAdapter : public QObject, public HostPixelAccess
{
    Q_OBJECT

public:
    explicit IHostAdapter(QObject* parent = nullptr) : QObject(parent) {}
    ~IHostAdapter() override = default;

    /// What ReadScaledSourcePixelsOfImage answers when it cannot serve the image asked for.
    static constexpr int kImageUnavailable = 2;

    // GetBytesPerChannel: 1 or 2 for the current image (HostPixelAccess). Any thread.

    /// The whole document area of the current image; empty when there is none. Any thread.
    virtual IntRect GetImageRect() = 0;
    /// Name of the current image for titles; empty when there is none. Any thread.
    virtual QString GetCurrentImageName() = 0;
    /// The area of the current layer; renders work in this area. Any thread.
    virtual IntRect GetLayerRect() = 0;
    /// Bounding box of the selection. Any thread.
    virtual IntRect GetSelectionRect() = 0;

    // HasHostMask (any thread) and ReadMaskPixels: the host's selection mask at full resolution
    // (HostPixelAccess).

    /// Fills the target with the source pixels of its bounds at full resolution, converting
    /// 16-bit sources to 8 bits for an 8-bit target.
    virtual int ReadSourcePixels(JzImageBuffer& target) = 0;

    // ReadScaledSourcePixels: the whole image resampled to a size, the target receiving its
    // bounds' part; at the layer's own size the same as ReadSourcePixels (HostPixelAccess). Any
    // thread; off the main thread it never asks the host, so pixels the remote adapter has not
    // received yet give -1 there.

    /// ReadScaledSourcePixels of image imageID, only while it is the current image, answered from
    /// one snapshot: kImageUnavailable when another image is current (or none), or when its
    /// pixels are not held and this thread may not fetch them; the target is then untouched. A
    /// reader that checked GetCurrentImageID first could get the next image's pixels. Any thread.
    virtual int ReadScaledSourcePixelsOfImage(int imageID, JzImageBuffer& target,
                                              Vector2<int> const& scaledSize) = 0;

    /// ReadScaledSourcePixels for 8-bit targets, taken from the image pyramid when usePyramid is
    /// set and a pyramid exists. An empty target does nothing and gives 0.
    virtual int ReadScaledSourcePixelsCached(Image<unsigned char>& target, Vector2<int> const& scaledSize,
                                             bool usePyramid) = 0;
    /// The host mask resampled to scaledSize into an 8-bit single-channel image.
    virtual int ReadScaledMaskPixels(Image<unsigned char>& mask, Vector2<int> const& scaledSize) = 0;
    /// The whole-image mask; null when there is none.
    virtual std::shared_ptr<JzImageBuffer> GetMaskBuffer() = 0;

    // WriteOutputPixels: hands rendered pixels of the buffer's bounds to the host
    // (HostPixelAccess).

    /// The layout of the current image, or of the given buffer when it is not null. Any thread.
    virtual PixelOrganization GetPixelOrganization(std::shared_ptr<JzImageBuffer> const& buffer) = 0;
    /// Converts one colour between colour spaces. Any thread, several at once.
    virtual void ConvertColor(int fromSpace, unsigned short const in[4], int toSpace,
                              unsigned short out[4]) = 0;
    /// Converts a whole 8-bit image into the target organisation's colour space.
    virtual int ConvertByteImageColorSpace(std::shared_ptr<Image<unsigned char>>& image,
                                           PixelOrganization const& target) = 0;
    virtual void GetForegroundColor(int& space, unsigned short colour[4]) = 0;
    virtual void GetBackgroundColor(int& space, unsigned short colour[4]) = 0;
    /// The host can take the result on a new layer.
    virtual bool IsOutputOnNewLayerAvailable() = 0;
    /// The mask comes from the layer's transparency.
    virtual bool IsMaskFromTransparency() = 0;
    /// No selection restricts the render.
    virtual bool IsWholeImageSelected() = 0;
    /// Converts 8-bit pixels from the image's colour space to the display's. A null `out`
    /// converts in place; otherwise `out` receives width x height pixels of four bytes (blue,
    /// green, red, 255), rows packed one after the other. offset is the image's place in the
    /// document.
    virtual void ColorCorrectForDisplay(Image<unsigned char>& image, Vector2<int> offset, void* out) = 0;

    virtual bool HasMultipleImages() = 0;
    virtual int GetImageCount() = 0;
    /// -1 when there is no current image. Any thread.
    virtual int GetCurrentImageID() = 0;
    /// Makes an image current; `prepare` also readies its pixels for the preview, builds the
    /// pyramid and lets load errors be shown. False for an id the adapter does not hold or an
    /// image it cannot get.
    virtual bool SelectImage(int imageID, bool prepare) = 0;
    /// Replaces an image's parameter map; an id the adapter does not hold is ignored.
    virtual void SetImageParameters(int imageID, QMap<int, QVariant> const& parameters) = 0;
    /// An image's parameter map. For an id it does not hold the standalone adapter answers a
    /// copy of the facade's current parameters, the remote one an empty map.
    virtual QMap<int, QVariant> GetImageParameters(int imageID) = 0;
    /// File path or document name; empty for an id that is not held.
    virtual QString GetImageName(int imageID) = 0;
    virtual bool ImageHasAlpha(int imageID) = 0;
    /// The seed that makes the image's render repeatable; 0 for an id that is not held.
    virtual int GetImageRandomSeed(int imageID) = 0;
    /// A flag of the host environment that nothing in the program asks for.
    virtual bool GetHostCapabilityFlag() = 0;
    /// 1 standalone program, 2 external editor of another application, 3 render server of the
    /// filter plug-in.
    virtual int GetHostKind() = 0;
    virtual QString GetHostName() = 0;
    /// The host passed stored parameters for this run.
    virtual bool HasHostParameterBlock() = 0;
    virtual bool IsInSmartLayer() = 0;
    virtual bool IsPlayedBackInAction() = 0;
    /// Readies the place that WriteOutputPixels writes to.
    virtual void PrepareOutputImage(Vector2<int> const& size) = 0;
    /// The current host image has a selection. Any thread (masking tasks ask it).
    virtual bool HasSelection() = 0;
    /// The full pixels of any known image, without making it current, and its organisation;
    /// null for an id that is not held or an unreadable file.
    virtual std::shared_ptr<JzImageBuffer> LoadImage(int imageID, PixelOrganization& organisation) = 0;
    /// All ids in ascending order.
    virtual QList<int> GetImageIDs() = 0;
    /// Forgets the listed images and emits FilesRemoved with those it knew. Readers on other
    /// threads keep the pixels they hold until they let them go.
    virtual void RemoveImages(QList<int> const& imageIDs) = 0;
    /// Adds image files with new ids and seeds and emits FilesAdded.
    virtual void AddFiles(QStringList const& paths) = 0;
    virtual bool IsApplyingInNewLayer() = 0;
    /// The host has asked for the window or for a render since the start.
    virtual bool HasHostActivity() = 0;

public slots:
    /// The user accepted the main window.
    virtual void onOK() = 0;
    /// The user cancelled.
    virtual void onCancel() = 0;
    /// One image has been rendered with this result.
    virtual void onFinishedRendering(int ImageID, int result) = 0;

signals:
    /// The host wants the application to quit.
    void exitApplication();
    /// Images are to be rendered without the window's own OK path.
    void RenderFiles(QList<int> imageIDs);
    void showUI();
    void hideUI();
    /// The pyramid of the current image has been built (arrives on the main thread).
    void ImagePyramidDone();
    void FilesAdded(QList<int> imageIDs);
    void FilesRemoved(QList<int> imageIDs);
};
