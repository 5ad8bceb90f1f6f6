/*
 * Wraps the exempi C library in C++ objects that own its handles and turn its error codes into
 * exceptions. Constructing a metadata or file object starts the library on demand, while the
 * static Initialize and Terminate calls go through Start and Stop, which share one mutex and keep
 * a count for each of the two classes. A file object is opened, exchanges its metadata with an
 * SXMPMeta, and is then closed, at which point a pending update is written and can still fail.
 */
#include "platform/xmp/XmpToolkit.h"

#include "platform/files/FileReplacement.h"

#include <exempi/xmp.h>
#include <exempi/xmperrors.h>
#include <mutex>

const char* const kXMP_NS_TIFF = "http://ns.adobe.com/tiff/1.0/";
const char* const kXMP_NS_XMP = "http://ns.adobe.com/xap/1.0/";

namespace
{

const char* ErrorText(int id)
{
    switch (id)
    {
    case XMPErr_BadParam:
        return "Bad parameter";
    case XMPErr_BadValue:
        return "Bad value";
    case XMPErr_NoMemory:
        return "Out of memory";
    case XMPErr_BadSchema:
        return "Bad schema";
    case XMPErr_BadXPath:
        return "Bad property path";
    case XMPErr_BadOptions:
        return "Bad options";
    case XMPErr_BadParse:
        return "Cannot parse the metadata";
    case XMPErr_BadSerialize:
        return "Cannot serialize the metadata";
    case XMPErr_BadFileFormat:
        return "Bad file format";
    case XMPErr_NoFileHandler:
        return "No handler for this file";
    case XMPErr_TooLargeForJPEG:
        return "Metadata too large for JPEG";
    case XMPErr_BadXML:
    case XMPErr_BadRDF:
    case XMPErr_BadXMP:
        return "Malformed metadata";
    case XMPErr_BadTIFF:
        return "Bad TIFF structure";
    case XMPErr_BadJPEG:
        return "Bad JPEG structure";
    case XMPErr_ExternalFailure:
        return "File access failed";
    default:
        return "XMP toolkit error";
    }
}

XmpPtr Meta(void* handle)
{
    return static_cast<XmpPtr>(handle);
}

XmpFilePtr File(void* handle)
{
    return static_cast<XmpFilePtr>(handle);
}

// Metadata objects exist before any Initialize (an ImageIO holds one from its construction), and
// the library must be up before its first object is made: it is started once for the process
// and never stopped. The counted Initialize and Terminate calls nest above that base.
bool EnsureLibrary()
{
    // A function-local static is initialised once even when threads race here. A failed start is
    // remembered too and is not tried again.
    static bool const started = xmp_init();
    return started;
}

// These counts keep a surplus Terminate from driving the library's own count below zero, which
// would make its next start-up re-register everything over live state.
std::mutex gCountMutex;
// Successful Start calls that no Stop has matched yet, one count per class, read and changed under
// gCountMutex.
int gMetaCount = 0;
int gFilesCount = 0;

bool Start(int& count)
{
    // Held across the library call as well, so that the count and the library's own nesting change
    // together. If nothing has started the library yet, the first Start calls xmp_init twice, once
    // for the lasting base and once for this count; the matching Stop takes back just the second.
    std::lock_guard<std::mutex> lock(gCountMutex);
    if (!EnsureLibrary() || !xmp_init())
        return false;
    ++count;
    return true;
}

void Stop(int& count)
{
    std::lock_guard<std::mutex> lock(gCountMutex);
    if (count <= 0)
        return;
    --count;
    xmp_terminate();
}

} // namespace

void XMP_Error::ThrowLastError()
{
    // The library reports its errors negated.
    int const code = xmp_get_error();
    if (code == 0)
        return;
    // Either sign ends up negative, as the cases of ErrorText need: 5 and -5 both give -5.
    int const id = code > 0 ? -code : code;
    throw XMP_Error(id, ErrorText(id));
}

SXMPMeta::SXMPMeta() : handle_(EnsureLibrary() ? xmp_new_empty() : nullptr) {}

SXMPMeta::~SXMPMeta()
{
    if (handle_)
        xmp_free(Meta(handle_));
}

bool SXMPMeta::Initialize()
{
    return Start(gMetaCount);
}

void SXMPMeta::Terminate()
{
    Stop(gMetaCount);
}

bool SXMPMeta::GetProperty_Int(const char* schemaNS, const char* propName, XMP_Int32* propValue,
                               XMP_OptionBits* options) const
{
    int32_t value = 0;
    uint32_t bits = 0;
    // A false result covers both an absent property and a failed read; the last error tells them
    // apart. The caller's outputs stay untouched in both cases.
    if (!xmp_get_property_int32(Meta(handle_), schemaNS, propName, &value, &bits))
    {
        XMP_Error::ThrowLastError();
        return false;
    }
    if (propValue)
        *propValue = value;
    if (options)
        *options = bits;
    return true;
}

bool SXMPMeta::GetProperty(const char* schemaNS, const char* propName, std::string* propValue,
                           XMP_OptionBits* options) const
{
    XmpStringPtr text = xmp_string_new();
    uint32_t bits = 0;
    bool const found = xmp_get_property(Meta(handle_), schemaNS, propName, text, &bits);
    if (found && propValue)
        *propValue = xmp_string_cstr(text);
    // Freed before ThrowLastError can leave the method, or a failed read would leak the string.
    // The text was copied out above because the C string belongs to this object.
    xmp_string_free(text);
    if (!found)
    {
        XMP_Error::ThrowLastError();
        return false;
    }
    if (options)
        *options = bits;
    return true;
}

void SXMPMeta::SetProperty(const char* schemaNS, const char* propName, const char* propValue,
                           XMP_OptionBits options)
{
    if (!xmp_set_property(Meta(handle_), schemaNS, propName, propValue, options))
        XMP_Error::ThrowLastError();
}

void SXMPMeta::SetProperty_Int(const char* schemaNS, const char* propName, XMP_Int32 propValue,
                               XMP_OptionBits options)
{
    if (!xmp_set_property_int32(Meta(handle_), schemaNS, propName, propValue, options))
        XMP_Error::ThrowLastError();
}

void SXMPMeta::Erase()
{
    // The new tree is made before the old one goes, so that running out of memory leaves the
    // object with its old content.
    XmpPtr const empty = xmp_new_empty();
    if (!empty)
        throw XMP_Error(XMPErr_NoMemory, ErrorText(XMPErr_NoMemory));
    if (handle_)
        xmp_free(Meta(handle_));
    handle_ = empty;
}

std::string SXMPMeta::Serialize() const
{
    XmpStringPtr text = xmp_string_new();
    std::string result;
    // A failed serialization gives an empty string, not an exception.
    if (xmp_serialize(Meta(handle_), text, XMP_SERIAL_OMITPACKETWRAPPER, 0))
        result = xmp_string_cstr(text);
    xmp_string_free(text);
    return result;
}

TXMPFiles::TXMPFiles() : handle_(EnsureLibrary() ? xmp_files_new() : nullptr) {}

TXMPFiles::~TXMPFiles()
{
    if (!handle_)
        return;
    // An object released while open drops its pending update, like the toolkit's own class.
    if (open_)
        xmp_files_close(File(handle_), XMP_CLOSE_NOOPTION);
    xmp_files_free(File(handle_));
}

bool TXMPFiles::Initialize(XMP_OptionBits)
{
    return Start(gFilesCount);
}

void TXMPFiles::Terminate()
{
    Stop(gFilesCount);
}

bool TXMPFiles::OpenFile(const char* filePath, XMP_FileFormat, XMP_OptionBits openFlags)
{
    if (!handle_ || open_)
        return false;
    open_ = xmp_files_open(File(handle_), filePath, static_cast<XmpOpenFileOptions>(openFlags));
    // With flags 0x22 the update bit 0x02 is set and this becomes true; with 0x21, or after a
    // failed open, it is false.
    forUpdate_ = open_ && (openFlags & kXMPFiles_OpenForUpdate);
    return open_;
}

bool TXMPFiles::GetXMP(SXMPMeta* meta, std::string*, void*)
{
    if (!meta)
        return open_;
    // Emptied before the open check, so that a false result cannot leave the previous file's
    // properties in meta.
    meta->Erase();
    if (!open_)
        return false;
    bool const found = xmp_files_get_xmp(File(handle_), Meta(meta->handle_));
    if (!found)
        XMP_Error::ThrowLastError();
    return found;
}

bool TXMPFiles::CanPutXMP(SXMPMeta const& meta)
{
    return open_ && xmp_files_can_put_xmp(File(handle_), Meta(meta.handle_));
}

void TXMPFiles::PutXMP(SXMPMeta const& meta)
{
    if (!xmp_files_put_xmp(File(handle_), Meta(meta.handle_)))
    {
        // A refusal without an error code must not pass for success, so a general error follows
        // when this call returns.
        XMP_Error::ThrowLastError();
        throw XMP_Error(XMPErr_BadParam, "Cannot put the metadata");
    }
}

void TXMPFiles::CloseFile(XMP_OptionBits closeFlags)
{
    if (!open_)
        return;
    // Cleared before the library call: if closing throws, the object already counts as closed and
    // the destructor does not close it again.
    open_ = false;
    if (!xmp_files_close(File(handle_), static_cast<XmpCloseFileOptions>(closeFlags)))
    {
        XMP_Error::ThrowLastError();
        throw XMP_Error(XMPErr_ExternalFailure, ErrorText(XMPErr_ExternalFailure));
    }
    // The update is written here; the tests make it fail as a full disk would.
    if (forUpdate_ && platform::files::InjectedSaveFailure(platform::files::SaveStep::Xmp))
        throw XMP_Error(XMPErr_ExternalFailure, ErrorText(XMPErr_ExternalFailure));
}
