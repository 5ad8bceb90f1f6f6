#pragma once

// Shared by the application tests: a QApplication whose settings store lives in a private
// folder, image files written with the program's own encoder, and byte comparisons of files.

#include "platform/codecs/ImageCodec.h"

#include <QApplication>
#include <QByteArray>
#include <QFile>
#include <QSettings>
#include <QString>
#include <QTemporaryDir>
#include <vector>

namespace apptest
{

/// Points every QSettings of the process at a private folder; call before any application
/// object is made.
inline void RedirectSettings()
{
    static QTemporaryDir folder;
    QSettings::setDefaultFormat(QSettings::IniFormat);
    for (auto format : {QSettings::NativeFormat, QSettings::IniFormat})
    {
        QSettings::setPath(format, QSettings::UserScope, folder.path() + "/user");
        QSettings::setPath(format, QSettings::SystemScope, folder.path() + "/system");
    }
}

/// One QApplication for the whole test program (widgets need it), made on first use.
inline void EnsureWidgetsApplication()
{
    static QApplication* app = nullptr;
    if (app)
        return;
    RedirectSettings();
    static int argc = 1;
    static char name[] = "brushfold-app-tests";
    static char* argv[] = {name, nullptr};
    app = new QApplication(argc, argv);
}

/// Writes an RGB picture with a smooth pattern (so that every medium finds edges and colours) as
/// JPEG or TIFF at 8 or 16 bits.
inline void WritePicture(QString const& path, int width, int height, int bits, bool jpeg)
{
    platform::codecs::EncodeRequest request;
    request.format = jpeg ? platform::codecs::ImageFormat::Jpeg : platform::codecs::ImageFormat::Tiff;
    request.width = width;
    request.height = height;
    request.bitsPerComponent = bits;
    platform::codecs::ImageProperties properties;
    properties.lossyCompressionQuality = 0.8f;
    request.properties = &properties;
    std::vector<unsigned char> row8(static_cast<size_t>(width) * 3);
    std::vector<unsigned short> row16(static_cast<size_t>(width) * 3);
    platform::codecs::EncodeImage(
        path.toStdString(), request,
        [&](int y) -> void const*
        {
            for (int x = 0; x < width; ++x)
            {
                bool const disc = (x - width / 2) * (x - width / 2) + (y - height / 2) * (y - height / 2) <
                                  (height / 3) * (height / 3);
                unsigned const r = disc ? 220u : (x * 255u) / width;
                unsigned const g = disc ? 60u : (y * 255u) / height;
                unsigned const b = disc ? 40u : 120u + ((x / 8 + y / 8) % 2) * 60u;
                unsigned const v[3] = {r, g, b};
                for (int c = 0; c < 3; ++c)
                {
                    row8[x * 3 + c] = static_cast<unsigned char>(v[c]);
                    row16[x * 3 + c] = static_cast<unsigned short>(v[c] * 257u);
                }
            }
            return bits == 8 ? static_cast<void const*>(row8.data()) : static_cast<void const*>(row16.data());
        });
}

inline QByteArray FileBytes(QString const& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace apptest
