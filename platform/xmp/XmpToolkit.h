#pragma once

#include <cstdint>
#include <exception>
#include <string>

// A thin C++ face over the XMP toolkit library, shaped like the toolkit's own C++ classes so the
// image code reads like ordinary toolkit code. The library itself stays out of this header.

/// Namespace URIs of the schemas the image code reads and writes.
extern const char* const kXMP_NS_TIFF; ///< "http://ns.adobe.com/tiff/1.0/"
extern const char* const kXMP_NS_XMP;  ///< "http://ns.adobe.com/xap/1.0/"

using XMP_Int32 = std::int32_t;
using XMP_OptionBits = std::uint32_t;
using XMP_FileFormat = std::uint32_t;

/// File format code that lets the toolkit recognise the file.
constexpr XMP_FileFormat kXMP_UnknownFile = 0x20202020u;

// Open options of TXMPFiles::OpenFile.
constexpr XMP_OptionBits kXMPFiles_OpenForRead = 0x01;
constexpr XMP_OptionBits kXMPFiles_OpenForUpdate = 0x02;
constexpr XMP_OptionBits kXMPFiles_OpenUseSmartHandler = 0x20;
constexpr XMP_OptionBits kXMPFiles_OpenUsePacketScanning = 0x40;

/// A failure reported by the toolkit: its error number and a short English text.
class XMP_Error : public std::exception
{
public:
    XMP_Error(int id, std::string message) : id_(id), message_(std::move(message)) {}
    int GetID() const { return id_; }
    const char* GetErrMsg() const { return message_.c_str(); }
    const char* what() const noexcept override { return message_.c_str(); }

    /// Throws the toolkit's last error when there is one; returns when there is none.
    static void ThrowLastError();

private:
    int id_;
    std::string message_;
};

/// One XMP metadata tree. Not copyable: the library's copies would share one tree.
class SXMPMeta
{
public:
    SXMPMeta();
    ~SXMPMeta();
    SXMPMeta(SXMPMeta const&) = delete;
    SXMPMeta& operator=(SXMPMeta const&) = delete;
    SXMPMeta(SXMPMeta&& other) noexcept : handle_(other.handle_) { other.handle_ = nullptr; }

    /// Starts the toolkit. Calls nest: the toolkit stays up until Terminate was called as often.
    static bool Initialize();
    /// Ends one Initialize; a Terminate without a matching Initialize does nothing.
    static void Terminate();

    /// False when the property is absent; throws XMP_Error when its value is no integer.
    bool GetProperty_Int(const char* schemaNS, const char* propName, XMP_Int32* propValue,
                         XMP_OptionBits* options) const;
    /// False when the property is absent.
    bool GetProperty(const char* schemaNS, const char* propName, std::string* propValue,
                     XMP_OptionBits* options) const;
    void SetProperty(const char* schemaNS, const char* propName, const char* propValue,
                     XMP_OptionBits options);
    void SetProperty_Int(const char* schemaNS, const char* propName, XMP_Int32 propValue,
                         XMP_OptionBits options);
    /// Removes every property.
    void Erase();
    /// The tree as an XMP packet (for diagnostics and tests).
    std::string Serialize() const;

private:
    friend class TXMPFiles;
    void* handle_ = nullptr;
};

/// One file opened for reading or updating its metadata.
class TXMPFiles
{
public:
    TXMPFiles();
    ~TXMPFiles();
    TXMPFiles(TXMPFiles const&) = delete;
    TXMPFiles& operator=(TXMPFiles const&) = delete;

    /// Starts the file part of the toolkit; nests like SXMPMeta::Initialize.
    static bool Initialize(XMP_OptionBits options = 0);
    static void Terminate();

    /// False when the file does not open with these options.
    bool OpenFile(const char* filePath, XMP_FileFormat format, XMP_OptionBits openFlags);
    /// Empties meta, then fills it from the file; false when the file holds no metadata. The
    /// packet text and packet information of the toolkit are not offered.
    bool GetXMP(SXMPMeta* meta, std::string* packet = nullptr, void* packetInfo = nullptr);
    bool CanPutXMP(SXMPMeta const& meta);
    /// Throws XMP_Error when the toolkit refuses.
    void PutXMP(SXMPMeta const& meta);
    /// Writes a pending update; throws XMP_Error when that fails.
    void CloseFile(XMP_OptionBits closeFlags = 0);

private:
    void* handle_ = nullptr;
    bool open_ = false;
    bool forUpdate_ = false;
};
