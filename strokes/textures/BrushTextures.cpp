/*
 * Builds a medium's brush list and fills it from image files. EnsureBrushTexturesLoaded makes the
 * empty sets and groups, then has LoadBrushTexture append one image per table entry. That function
 * reports file problems as -1 with a text, which the caller turns into a BrushTextureException
 * after emptying the slot.
 */
#include "strokes/textures/BrushTextures.h"

#include "imaging/core/ProgressUpdateSink.h"
#include "strokes/textures/TextureFolder.h"
#include "strokes/textures/TextureImage.h"

#include <algorithm>
#include <exception>
#include <new>
#include <stdexcept>

TextureList::TextureList(int setCount_, int groupCount)
{
    // Checked before the casts below, which would turn a negative count into a huge size_t.
    if (setCount_ < 0 || groupCount < 0)
        throw std::invalid_argument("TextureList: negative set or group count");
    setCount = setCount_;
    sets.reserve(static_cast<size_t>(setCount_));
    for (int s = 0; s < setCount_; ++s)
    {
        // Each set needs its own object, since loading appends to its groups; a shared one would
        // mix the brushes' images.
        auto brush = std::make_shared<BrushTexture>();
        brush->groups.resize(static_cast<size_t>(groupCount));
        sets.push_back(std::move(brush));
    }
}

std::shared_ptr<BrushTexture> const& TextureList::SetForIndex(int index) const
{
    // An empty list would give std::clamp an upper bound of -1, below its lower bound, which is
    // undefined. With four sets, index -1 gives set 0 and index 7 gives set 3.
    if (sets.empty())
        throw RenderException();
    int const last = static_cast<int>(sets.size()) - 1;
    return sets[static_cast<size_t>(std::clamp(index, 0, last))];
}

int LoadBrushTexture(BrushTexture& set, QString const& fileName, int group, QString* error)
{
    // The sign is tested first because the cast would make a negative group look like a huge one.
    if (group < 0 || static_cast<size_t>(group) >= set.groups.size())
        throw BrushTextureException(
            QStringLiteral("Brush texture group %1 does not exist (the brush has %2).")
                .arg(group)
                .arg(set.groups.size()));
    auto fail = [&](QString const& message)
    {
        if (error)
            *error = message;
        return -1;
    };
    QString path;
    QString folderError;
    if (!TextureFolder::ResolveFile(TextureFolder::BrushTextures(), fileName, &path, &folderError))
        return fail(folderError);

    std::shared_ptr<Image<unsigned char>> image;
    if (LoadTextureImage(image, path) != 0)
        return fail(QStringLiteral("The brush texture \"%1\" cannot be read.").arg(path));
    // The layout is checked before the append, so a rejected picture leaves the group unchanged.
    PixelOrganization const& o = image->organization;
    if (o.space != ColorSpace::Gray || !o.hasAlpha)
        return fail(QStringLiteral("The brush texture \"%1\" is not a grey picture with alpha.").arg(path));
    try
    {
        set.groups[static_cast<size_t>(group)].push_back(std::move(image));
    }
    catch (std::bad_alloc const&)
    {
        return fail(QStringLiteral("Out of memory while loading the brush texture \"%1\".").arg(path));
    }
    return 0;
}

// The text is kept as UTF-8 bytes so that what() can return a pointer without converting or
// allocating; the pointer is valid as long as the exception object.
BrushTextureException::BrushTextureException(QString const& message)
    : message_(message.toUtf8().toStdString())
{
}

BrushTextureException::~BrushTextureException() = default;

char const* BrushTextureException::what() const noexcept
{
    return message_.c_str();
}

QString BrushTextureException::Message() const
{
    return QString::fromStdString(message_);
}

void EnsureBrushTexturesLoaded(std::shared_ptr<TextureList>& slot, int setCount, int groupCount,
                               std::vector<BrushTextureFile> const& files, ProgressUpdateSink& sink)
{
    // A filled slot counts as loaded, whatever its counts, which is why each failure below has to
    // empty it.
    if (slot)
        return;
    try
    {
        slot = std::make_shared<TextureList>(setCount, groupCount);
        sink.SetProgress(0.0);
        for (size_t i = 0; i < files.size(); ++i)
        {
            BrushTextureFile const& file = files[i];
            // The clamp below needs at least one set. Zero sets with no files never gets here and
            // yields an empty list.
            if (setCount <= 0)
                throw BrushTextureException(QStringLiteral("A brush texture table has files but no brush."));
            int const set = std::clamp(file.set, 0, setCount - 1);
            QString error;
            if (LoadBrushTexture(*slot->sets[static_cast<size_t>(set)], QString::fromUtf8(file.name),
                                 file.group, &error) != 0)
                throw BrushTextureException(error);
            // The end test comes first, so files[i + 1] is not read past the last entry. With four
            // sets, progress goes 0.0125, 0.025, 0.0375, 0.05.
            bool const lastOfSet = i + 1 == files.size() || files[i + 1].set != file.set;
            if (lastOfSet)
                sink.SetProgress(0.05 * (set + 1) / setCount);
        }
    }
    catch (RenderException const&)
    {
        // Handled ahead of std::exception so that a BrushTextureException keeps its type and its
        // own message instead of being wrapped in a second one.
        slot.reset();
        throw;
    }
    catch (std::exception const& e)
    {
        // Out of memory or a programming error: still nothing half-loaded stays behind.
        slot.reset();
        throw BrushTextureException(
            QStringLiteral("The brush textures could not be loaded: %1").arg(QString::fromUtf8(e.what())));
    }
}
