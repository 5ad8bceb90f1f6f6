#pragma once

#include "imaging/core/Image.h"
#include "imaging/core/JzResult.h"

#include <QString>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class ProgressUpdateSink;

/// The textures of one brush: its texture groups in order, each a list of 8-bit images (grey
/// plus alpha, alpha last and straight) in the order they were loaded. The medium gives each
/// group a role of its own (dabs, strokes, edges). Held by a shared pointer; tile tasks only
/// read it.
class BrushTexture
{
public:
    using Group = std::vector<std::shared_ptr<Image<unsigned char>>>;

    std::vector<Group> groups;
};

/// All brushes of a medium, loaded once by its set-up and kept in its pipeline data. Never
/// changed after loading, so render tasks share it without a lock.
class TextureList
{
public:
    int32_t setCount = 0;
    /// One distinct brush per set, in set order.
    std::vector<std::shared_ptr<BrushTexture>> sets;

    /// setCount brushes, each with groupCount empty groups. Throws std::invalid_argument for a
    /// negative count.
    TextureList(int setCount, int groupCount);

    /// The brush a brush-number parameter chooses: the index clamped to 0 .. setCount - 1.
    /// Throws RenderException for an empty list.
    std::shared_ptr<BrushTexture> const& SetForIndex(int index) const;
};

/// Loads "<program data folder>/BrushTextures/<fileName>" and appends it to `group` of `set`.
/// Returns 0 when the image was added, -1 when it was not: the data folder is missing (a path
/// at the file-system root is never tried), the file cannot be read or decoded, it is not grey
/// with alpha, or memory ran out. `error`, when given, receives the reason for a -1, naming the
/// file and, for a missing folder, the folder. Throws RenderException for a group index
/// outside the brush's groups; nothing is loaded then.
int LoadBrushTexture(BrushTexture& set, QString const& fileName, int group, QString* error = nullptr);

/// A brush-texture failure that tells the user what is wrong (RenderException carries no text).
class BrushTextureException : public RenderException
{
public:
    explicit BrushTextureException(QString const& message);
    ~BrushTextureException() override;
    char const* what() const noexcept override;
    QString Message() const;

private:
    std::string message_; // UTF-8
};

/// One file of a medium's brush-texture table.
struct BrushTextureFile
{
    int set; ///< set index; files of a set beyond the list go to its last set
    int group;
    char const* name; ///< file name in the program data folder's BrushTextures
};

/// The brush-texture step of a textured medium's set-up. When `slot` is empty, makes a list of
/// setCount x groupCount, stores it, and loads every file of `files` in order into entry
/// min(set, setCount - 1); progress goes to `sink`: 0 before the first file and
/// 0.05 x (s + 1) / setCount after the last file of the s-th set. A list already in the slot
/// is kept as it is. Any failure empties the slot and throws BrushTextureException (naming the
/// file and the reason), so that the next render tries again from the start.
void EnsureBrushTexturesLoaded(std::shared_ptr<TextureList>& slot, int setCount, int groupCount,
                               std::vector<BrushTextureFile> const& files, ProgressUpdateSink& sink);
