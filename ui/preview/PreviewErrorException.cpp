/*
 * Builds the translated message once, from the result code, and keeps its UTF-8 bytes in a member,
 * so that what() can return a pointer without allocating.
 */
#include "ui/preview/PreviewErrorException.h"

#include <QObject>

PreviewErrorException::PreviewErrorException(int code) : code_(code)
{
    if (code == -108)
        message_ = QObject::tr("The filter ran out of available memory while rendering the preview image.");
    else if (code == -1)
        message_ =
            QObject::tr("A general error occurred during previewing.  Restarting the application may fix "
                        "the problem.");
    utf8_ = message_.toUtf8();
}

char const* PreviewErrorException::what() const noexcept
{
    return utf8_.constData();
}
