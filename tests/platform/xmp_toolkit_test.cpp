/*
 * Checks the XMP toolkit at two levels: typed properties on a metadata object in memory, and the
 * orientation carried through real JPEG and TIFF files. The file test encodes an image with the
 * project's codec, changes the orientation through the toolkit, and reads it back with the codec,
 * so both sides have to agree on the native tag.
 */
#include "platform/codecs/ImageCodec.h"
#include "platform/xmp/XmpToolkit.h"
#include "tests/platform/codec_test_files.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace platform::codecs;

namespace
{

// Keeps the toolkit initialised for a scope. Declare it before any metadata or file object, so
// that those are destroyed before the library is terminated.
struct Toolkit
{
    Toolkit()
    {
        EXPECT_TRUE(SXMPMeta::Initialize());
        EXPECT_TRUE(TXMPFiles::Initialize(0));
    }
    ~Toolkit()
    {
        // Shuts down in the reverse order of the constructor, the file layer before the metadata
        // core.
        TXMPFiles::Terminate();
        SXMPMeta::Terminate();
    }
};

TEST(XmpToolkit, PropertiesAndErrors)
{
    // A surplus Terminate (an object destroyed without ever reading) must not unbalance the
    // library for everybody after it.
    TXMPFiles::Terminate();
    SXMPMeta::Terminate();
    Toolkit toolkit;
    SXMPMeta meta;
    XMP_Int32 value = 0;
    // An absent property is reported by a false return, whereas the text value further down, which
    // cannot be converted to an integer, has to throw.
    EXPECT_FALSE(meta.GetProperty_Int(kXMP_NS_TIFF, "Orientation", &value, nullptr));
    meta.SetProperty_Int(kXMP_NS_TIFF, "Orientation", 8, 0);
    EXPECT_TRUE(meta.GetProperty_Int(kXMP_NS_TIFF, "Orientation", &value, nullptr));
    EXPECT_EQ(value, 8);
    meta.SetProperty(kXMP_NS_TIFF, "Orientation", "sideways", 0);
    EXPECT_THROW(meta.GetProperty_Int(kXMP_NS_TIFF, "Orientation", &value, nullptr), XMP_Error);
    meta.Erase();
    EXPECT_FALSE(meta.GetProperty_Int(kXMP_NS_TIFF, "Orientation", &value, nullptr));
}

TEST(XmpToolkit, SmartHandlersReconcileTheNativeOrientation)
{
    QTemporaryDir dir;
    Toolkit toolkit;
    ImageProperties properties;
    properties.orientation = 1;
    // One row of eight RGB pixels; the encoder's callback returns it for every row asked for.
    std::vector<std::uint8_t> row(8 * 3, 10);
    for (ImageFormat format : {ImageFormat::Jpeg, ImageFormat::Tiff})
    {
        std::string const path =
            (dir.path() + (format == ImageFormat::Jpeg ? "/x.jpg" : "/x.tif")).toStdString();
        SCOPED_TRACE(path);
        EncodeRequest request;
        request.format = format;
        request.width = request.height = 8;
        request.properties = &properties;
        EncodeImage(path, request, [&](int) { return row.data(); });
        {
            // The inner scope destroys the file object before the codec opens the same path.
            TXMPFiles file;
            ASSERT_TRUE(file.OpenFile(path.c_str(), kXMP_UnknownFile,
                                      kXMPFiles_OpenForUpdate | kXMPFiles_OpenUseSmartHandler));
            SXMPMeta meta;
            file.GetXMP(&meta);
            XMP_Int32 value = 0;
            ASSERT_TRUE(meta.GetProperty_Int(kXMP_NS_TIFF, "Orientation", &value, nullptr))
                << "native tag read";
            EXPECT_EQ(value, 1);
            // Six differs from the encoded 1, so a file left unchanged cannot pass the check
            // below.
            meta.SetProperty_Int(kXMP_NS_TIFF, "Orientation", 6, 0);
            ASSERT_TRUE(file.CanPutXMP(meta));
            file.PutXMP(meta);
            // The toolkit writes the packet set by PutXMP when the file is closed, so this has to
            // precede the read-back.
            file.CloseFile(0);
        }
        EXPECT_EQ(ImageSource(path).Properties().orientation, 6) << "the update reached the native tag";
    }
    TXMPFiles missing;
    EXPECT_FALSE(missing.OpenFile((dir.path() + "/none.jpg").toUtf8().constData(), kXMP_UnknownFile,
                                  kXMPFiles_OpenForRead | kXMPFiles_OpenUsePacketScanning));
}

} // namespace
