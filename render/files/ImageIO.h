#pragma once

#include "render/files/ImageIOException.h"

#include <QMap>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <functional>
#include <memory>

class JzImageBuffer;
class SXMPMeta;
/// A save between ImageIO::StartSave and its end.
class StartedImageSave;

namespace platform::codecs
{
struct ImageProperties;
}

/// Moves images between JPEG or TIFF files and 3-channel RGB pixel buffers of 8 or 16 bits
/// (16-bit samples on the application's scale of 0 to 32768), keeping what a later save needs:
/// the source's colour space, rendering intent, properties and XMP metadata. Loaded pixels are
/// turned upright by the file's orientation; a save writes a complete file beside the target and
/// only then replaces it.
///
/// Failures are ImageIOException (a translated sentence), std::bad_alloc when memory runs out
/// or a header declares more than the decode may use, and nothing else of its own.
/// Used on one thread at a time (the GUI thread); no locks. A started save encodes on a thread of
/// its own, from its own copy of what it needs.
class ImageIO : public QObject
{
    Q_OBJECT

public:
    ImageIO();
    ~ImageIO() override;

    /// Decodes the first image of the file. On failure the source buffer of an earlier load
    /// stays; the file name (and the properties once read) already describe the failed file.
    void Load(QString const& path);
    /// Writes buffer (the output buffer when buffer is empty) as JPEG or TIFF by the path's
    /// suffix, with quality (0 to 1) for JPEG; then updates the new file's metadata. The pixels
    /// are never changed. The file is written beside the path and replaces it only when every
    /// part of it (pixels, EXIF, colour profile, XMP) was written and stored on the disk, keeping
    /// the replaced file's owner, group and mode (what cannot be kept goes to the console). A file
    /// whose mode bits protect it against writing is refused. On success buffer is left empty; on
    /// failure an existing file at the path is untouched and the message names the failed step.
    void Save(QString const& outputPath, QMap<int, QVariant> const& parameters,
              std::shared_ptr<JzImageBuffer>& buffer, float quality);

    /// Waits until row y (from the top) of a buffer being saved is final: true then, false when
    /// it never will be. Called on the save's own thread.
    using RowGate = std::function<bool(int y)>;
    /// Begins a save of buffer like Save while its rows are still being written (by a render):
    /// a thread of the save's own encodes each row as soon as rowGate says it is final, into the
    /// new file beside the path. FinishSave completes it. Throws what Save throws before its
    /// encoding starts (an unusable buffer or path, a protected file, a folder that refuses the
    /// new file). Dropped without FinishSave, a started save waits for its thread (so the gate
    /// must have said false, or every row must come) and removes its file; the target stays as
    /// it is.
    std::shared_ptr<StartedImageSave> StartSave(QString const& outputPath,
                                                std::shared_ptr<JzImageBuffer> buffer, float quality,
                                                RowGate rowGate);
    /// Waits for the started save's encoding, then writes the metadata and replaces the file as
    /// Save does, with the same failures; a gate that said false fails it too.
    void FinishSave(StartedImageSave& save, QMap<int, QVariant> const& parameters);

    static QUrl CreateURLFromPath(QString const& path);

    std::shared_ptr<JzImageBuffer> GetSourceBuffer() const { return sourceBuffer_; }
    std::shared_ptr<JzImageBuffer> GetOutputBuffer() const { return outputBuffer_; }
    void SetOutputBuffer(std::shared_ptr<JzImageBuffer> buffer) { outputBuffer_ = std::move(buffer); }
    QString GetFileName() const { return fileName_; }
    int GetOrientation() const { return orientation_; }
    SXMPMeta const& GetMetadata() const { return *metadata_; }
    /// The loaded file's description; null before the first load.
    platform::codecs::ImageProperties const* GetProperties() const { return properties_.get(); }

    /// Turns 8-bit (or 16-bit) pixels upright for orientation 3, 6 or 8 and sets orientation to
    /// 1; any other orientation leaves both unchanged.
    static void ApplyOrientation8(std::shared_ptr<JzImageBuffer>& buffer, int& orientation);
    static void ApplyOrientation16(std::shared_ptr<JzImageBuffer>& buffer, int& orientation);

    /// Reads the file's XMP metadata into meta and the orientation from it (1 when absent).
    /// Failures go to the console; the result says whether the metadata was read.
    bool ReadMetadata(QString const& path, SXMPMeta& meta);
    /// Updates the written file's metadata: meta, the creator tool, the orientation and, when
    /// the parameters hold 'SSrr', the resolution. False when any of it was not written: the
    /// toolkit failed, cannot open the file or cannot fit the metadata into it.
    bool WriteMetadata(QString const& path, SXMPMeta& meta, QMap<int, QVariant> const& parameters);

private:
    void CopyImageToBuffer(std::shared_ptr<JzImageBuffer>& buffer, void* source);
    /// Checks the buffer and the path and makes the new file; encodes nothing yet.
    std::unique_ptr<StartedImageSave> PrepareSave(QString const& outputPath,
                                                  std::shared_ptr<JzImageBuffer> pixels, float quality,
                                                  RowGate rowGate);

    std::shared_ptr<JzImageBuffer> sourceBuffer_;
    std::shared_ptr<JzImageBuffer> outputBuffer_;
    QString fileName_;
    int orientation_ = 1;
    std::unique_ptr<SXMPMeta> metadata_;
    /// Why the last WriteMetadata failed.
    QString metadataError_;
    /// Holds the colour space (model and ICC profile) and rendering intent of the source too.
    std::unique_ptr<platform::codecs::ImageProperties> properties_;
};
