#pragma once

#include <QMetaType>
#include <QString>
#include <exception>

/// A failed preview pass, as the scene shows it to the user. Built from a result code; copied by
/// value through signals.
class PreviewErrorException : public std::exception
{
public:
    PreviewErrorException() = default;
    /// -108: the out-of-memory text; -1: the general error text; any other code: no text.
    explicit PreviewErrorException(int code);

    QString const& Message() const { return message_; }
    int Code() const { return code_; }
    char const* what() const noexcept override;

private:
    QString message_;
    int code_ = 0;
    /// Keeps the bytes that what() points at.
    QByteArray utf8_;
};

Q_DECLARE_METATYPE(PreviewErrorException)
