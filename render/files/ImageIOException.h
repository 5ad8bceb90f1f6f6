#pragma once

#include <QString>
#include <exception>

/// A failure of image file reading or writing. The message is a complete, translated sentence
/// that callers show after the file's name; what() stays the base class's, so callers read
/// the message member.
class ImageIOException : public std::exception
{
public:
    /// The message of the code table: 0 unsupported format, 1 busy, 2 I/O error, 3 corrupt,
    /// 4 channel count, 5 bit depth, 6 compression, 7 cannot write (detail appended), anything
    /// above 7 a general error. Only code 7 uses the detail.
    ImageIOException(unsigned code, QString const& detail);
    /// A message given directly.
    explicit ImageIOException(QString message) : message(std::move(message)) {}

    QString message;
};
