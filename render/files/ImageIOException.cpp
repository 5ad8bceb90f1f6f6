/*
 * Turns a numeric failure code into the translated sentence an ImageIOException carries; the
 * lookup runs once, at construction, so a later change of language leaves an existing exception's
 * text as it was.
 */
#include "render/files/ImageIOException.h"

#include <QCoreApplication>

namespace
{

QString CodeText(unsigned code, QString const& detail)
{
    switch (code)
    {
    case 0:
        return QCoreApplication::translate("QObject", "Unsupported image format.");
    case 1:
        return QCoreApplication::translate(
            "QObject", "Error reading image. Another process may be working on the image.");
    case 2:
        return QCoreApplication::translate("QObject", "Image IO Error.");
    case 3:
        return QCoreApplication::translate("QObject", "The image may be corrupt.");
    case 4:
        return QCoreApplication::translate("QObject", "Only 3 channel RGB images are supported.");
    case 5:
        return QCoreApplication::translate("QObject", "Unsupported bit depth.");
    case 6:
        return QCoreApplication::translate(
            "QObject", "The image uses a compression that this system's imaging library does "
                       "not support. Please update the operating system.");
    // The detail goes in after the lookup, because the text with its %1 is the translation key; a
    // translation without %1 would lose the detail. An empty detail leaves the sentence ending in
    // a space.
    case 7:
        return QCoreApplication::translate(
                   "QObject",
                   "Unable to write image. Please make sure it is not open in another application. %1")
            .arg(detail);
    // A negative code lands here too: converted to unsigned, -1 becomes the largest value.
    default:
        return QCoreApplication::translate("QObject", "General ImageIO error.");
    }
}

} // namespace

ImageIOException::ImageIOException(unsigned code, QString const& detail) : message(CodeText(code, detail)) {}
