#pragma once

#include "imaging/core/IntRect.h"
#include "imaging/core/PixelOrganization.h"
#include "render/parameters/ParameterMap.h"

#include <QImage>
#include <QString>
#include <cstdint>
#include <memory>

class JzImageBuffer;

// The look command's render path, shared by the developer tools that show what a medium makes of
// a photograph (brushfold-look, the factory settings' contact sheet): reading the picture,
// bringing it to a depth and size, the full-resolution render through the product filter, and
// the result as a picture.

namespace look
{

/// The picture as RGB or RGBA at its own depth: TIFF through the program's reader, the rest
/// through Qt's. Null with `error` set when it cannot be read.
std::shared_ptr<JzImageBuffer> LoadPicture(QString const& path, PixelOrganization& org, QString& error);

/// The buffer at the other depth (1 or 2 bytes per channel), converted as the imaging core
/// converts; the buffer itself when it has that depth already.
std::shared_ptr<JzImageBuffer> ToDepth(std::shared_ptr<JzImageBuffer> const& source,
                                       PixelOrganization const& org, int bytesPerChannel);

/// The picture resampled so that its longer side has `longSide` pixels, as the render reads a
/// source of another size; null when the resampling fails.
std::shared_ptr<JzImageBuffer> Resample(std::shared_ptr<JzImageBuffer> const& source,
                                        PixelOrganization const& org, int longSide);

/// Enters every medium of the media libraries into the medium table; false when one fails.
bool RegisterMedia();

/// One full-resolution render of a whole picture.
struct Render
{
    std::shared_ptr<JzImageBuffer> source;
    PixelOrganization organization;
    /// Complete parameters, 'FiMO' included.
    ParameterMap parameters;
    /// Tasks per stage; pinned, the result does not depend on the machine.
    int tasks = 1;
    /// The memory the block size follows, in MiB; 0 for the machine's.
    std::uint64_t memoryMiB = 0;

    /// Written by Run.
    std::shared_ptr<JzImageBuffer> output;
    int blocks = 0;
    qint64 milliseconds = 0;

    /// Renders; the result code of the render (0 for success).
    int Run();
};

/// The rectangle of the buffer as an 8-bit or 16-bit RGBA picture.
QImage ToPicture(JzImageBuffer const& buffer, PixelOrganization const& org, IntRect const& rect);

} // namespace look
