#pragma once

#include "app/host/LaunchingHost.h"
#include "app/host/PyramidRead.h"
#include "render/final/ProgressAbortDelegate.h"
#include "render/host/IHostAdapter.h"
#include "render/pyramid/ImagePyramid.h"

#include <QList>
#include <QMap>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

class ImageIO;

/// One image file the adapter knows.
struct StandaloneImageEntry
{
    /// With every backslash turned into a slash.
    QString path;
    /// Empty when the file is added.
    QMap<int, QVariant> parameters;
    /// 1 to 2147483646.
    int seed = 0;
};

/// The host adapter over image files on disk: the program on its own (host kind 1) or as the
/// external editor of another application (kind 2). It keeps the list of files with their
/// parameters and seeds, loads the one the window makes current, serves its pixels at full or
/// reduced size (reduced reads from the image pyramid when allowed), converts colours without
/// any host and corrects preview pixels for the display. Scaled reads run their tiles on the
/// global thread pool and return when all are done. Threads: as IHostAdapter says.
class StandaloneHostAdapter : public IHostAdapter, public ProgressAbortDelegate
{
    Q_OBJECT

public:
    /// What the adapter asks of the world; the defaults read files with ImageIO, show warning
    /// boxes titled with the product name, quit the application and ask the system for the
    /// launching program. Tests replace them.
    struct Services
    {
        /// Reads a file; throws as ImageIO::Load does.
        std::function<std::shared_ptr<ImageIO>(QString const& path)> readFile;
        std::function<void(QString const& text)> showWarning;
        std::function<void()> quitApplication;
        LaunchingHostProbe launchingHost;
    };
    static Services DefaultServices();

    explicit StandaloneHostAdapter(Services services = DefaultServices(), QObject* parent = nullptr);
    /// Stops a pyramid build that is still running before anything is released.
    ~StandaloneHostAdapter() override;

    int GetBytesPerChannel() override;
    IntRect GetImageRect() override;
    QString GetCurrentImageName() override;
    IntRect GetLayerRect() override;
    IntRect GetSelectionRect() override;
    bool HasHostMask() override { return false; }
    int ReadMaskPixels(IntRect const& rect, JzImageBuffer& mask) override;
    int ReadSourcePixels(JzImageBuffer& target) override;
    int ReadScaledSourcePixels(JzImageBuffer& target, Vector2<int> const& scaledSize) override;
    int ReadScaledSourcePixelsOfImage(int imageID, JzImageBuffer& target,
                                      Vector2<int> const& scaledSize) override;
    int ReadScaledSourcePixelsCached(Image<unsigned char>& target, Vector2<int> const& scaledSize,
                                     bool usePyramid) override;
    int ReadScaledMaskPixels(Image<unsigned char>&, Vector2<int> const&) override { return 0; }
    std::shared_ptr<JzImageBuffer> GetMaskBuffer() override;
    int WriteOutputPixels(JzImageBuffer const& pixels) override;
    PixelOrganization GetPixelOrganization(std::shared_ptr<JzImageBuffer> const& buffer) override;
    void ConvertColor(int fromSpace, unsigned short const in[4], int toSpace, unsigned short out[4]) override;
    int ConvertByteImageColorSpace(std::shared_ptr<Image<unsigned char>>&, PixelOrganization const&) override
    {
        return 0;
    }
    void GetForegroundColor(int& space, unsigned short colour[4]) override;
    void GetBackgroundColor(int& space, unsigned short colour[4]) override;
    bool IsOutputOnNewLayerAvailable() override { return false; }
    bool IsMaskFromTransparency() override { return false; }
    bool IsWholeImageSelected() override { return true; }
    /// Converts from the loaded file's embedded ICC profile to the display, taken as sRGB. With
    /// `out` given it is always filled: with the unconverted pixels when there is nothing to
    /// convert from.
    void ColorCorrectForDisplay(Image<unsigned char>& image, Vector2<int> offset, void* out) override;
    bool HasMultipleImages() override { return images_.size() > 1; }
    int GetImageCount() override { return images_.size(); }
    int GetCurrentImageID() override { return image_.Get()->id; }
    bool SelectImage(int imageID, bool prepare) override;
    void SetImageParameters(int imageID, QMap<int, QVariant> const& parameters) override;
    QMap<int, QVariant> GetImageParameters(int imageID) override;
    QString GetImageName(int imageID) override;
    bool ImageHasAlpha(int) override { return false; }
    int GetImageRandomSeed(int imageID) override;
    bool GetHostCapabilityFlag() override { return true; }
    int GetHostKind() override { return hostKind_; }
    QString GetHostName() override { return hostName_; }
    bool HasHostParameterBlock() override { return false; }
    bool IsInSmartLayer() override { return false; }
    bool IsPlayedBackInAction() override { return false; }
    void PrepareOutputImage(Vector2<int> const& size) override;
    bool HasSelection() override { return false; }
    /// An image-file error removes the image (with FilesRemoved) and warns; any other failure
    /// warns and keeps it; std::bad_alloc keeps it and passes to the caller, which reports it.
    std::shared_ptr<JzImageBuffer> LoadImage(int imageID, PixelOrganization& organisation) override;
    QList<int> GetImageIDs() override { return images_.keys(); }
    void RemoveImages(QList<int> const& imageIDs) override;
    void AddFiles(QStringList const& paths) override;
    bool IsApplyingInNewLayer() override { return false; }
    bool HasHostActivity() override { return true; }

    bool IsAborted() override { return false; }
    void SetProgress(QString const&, double) override {}
    void SetImageProgress(int, int) override {}

    /// The loaded file's reader (its pixels, name, colour space and output image); null when none.
    std::shared_ptr<ImageIO> LoadedFile() const { return loadedFile_; }
    /// The 8-bit image the pyramid is built from; null until an image was selected with prepare.
    std::shared_ptr<Image<unsigned char>> DisplayImage() const { return displayImage_; }
    ImagePyramid& Pyramid() { return pyramid_; }

public slots:
    void BuildImagePyramid();
    void DestroyImagePyramid();
    void PyramidCompleted();
    /// In external-editor mode, renders every image over its source file.
    void onOK() override;
    void onCancel() override {}
    void onFinishedRendering(int, int) override {}

private:
    void MakeDisplayImage();
    /// Publishes the current image: the loaded file's pixels (with the display image as their 8-bit
    /// copy once there is one) under id.
    void PublishImage(int id);
    /// The Little CMS transform from the loaded file's profile to sRGB; null when there is none.
    void* DisplayTransform();
    void ReleaseDisplayTransform();

    Services services_;
    ImagePyramid pyramid_;
    FinishedPyramidLevels finishedLevels_;
    /// The current image for every thread; the members below are the main thread's alone.
    HostImageSlot image_;
    std::shared_ptr<Image<unsigned char>> displayImage_;
    std::shared_ptr<ImageIO> loadedFile_;
    QMap<int, StandaloneImageEntry> images_;
    int nextImageId_ = 0;
    int hostKind_ = 1;
    QString hostName_;
    /// Made on the first correction after a load; GUI thread only.
    void* displayTransform_ = nullptr;
    bool displayTransformTried_ = false;
};
