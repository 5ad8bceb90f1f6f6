/*
 * Plays the image editor for a filter plug-in: it keeps a document in memory, fills the filter
 * record and calls the plug-in's entry with selectors. Free functions behind the record's
 * procedure pointers forward to the current host in gHost, as those calls carry no host object.
 * RunEntry drives a run from prepare and start through rounds of AdvanceState and continue to
 * finish. AdvanceState writes the previous output into the document, then serves fresh copies of
 * the pixels requested. Handles, buffers, descriptors and strings are tracked by the host, and its
 * log lets tests check what was called.
 */
#include "tests/support/simhost/SimulatedHost.h"

#include "tests/support/simhost/SimulatedDescriptor.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <dlfcn.h>
#include <stdexcept>

using namespace hostapi;

namespace simhost
{

namespace
{

// The host that the procedures below talk to. The constructor and RunEntry set it, so with several
// hosts alive the one set last receives the calls.
SimulatedHost* gHost = nullptr;

// Wider than the pixels, so that a plug-in that steps rows by anything but the row bytes it was
// given reads the wrong pixels.
int32_t HostRowBytes(int64_t width, int64_t pixelBytes)
{
    // Rounds up to a multiple of 4 and adds 8 more: 10 pixels of 3 bytes are 30, rounded to 32,
    // and give rows of 40 bytes.
    return int32_t((width * pixelBytes + 3) / 4 * 4 + 8);
}

// Requests larger than this fail as out of memory instead of allocating.
constexpr int64_t kMaxRequestBytes = int64_t(256) << 20;

// An inverted rectangle counts as empty too, which is what Intersect yields for two that do not
// meet.
bool Empty(VRect const& r)
{
    return r.top >= r.bottom || r.left >= r.right;
}

// Edges may coincide, since bottom and right are exclusive on both sides.
bool Contains(VRect const& outer, VRect const& inner)
{
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}

// For rectangles that do not meet, the result may have its right before its left; callers test it
// with Empty or use it as loop bounds that then run zero times.
VRect Intersect(VRect a, VRect const& b)
{
    a.top = std::max(a.top, b.top);
    a.left = std::max(a.left, b.left);
    a.bottom = std::min(a.bottom, b.bottom);
    a.right = std::min(a.right, b.right);
    return a;
}

// The highest byte comes first, so 0x41424344 reads as "ABCD" in the log.
std::string Code(uint32_t key)
{
    std::string s(4, ' ');
    for (int i = 0; i < 4; ++i)
        s[size_t(i)] = char((key >> (24 - 8 * i)) & 0xFF);
    return s;
}

/// A sample of 1, 2 or 4 bytes (uint8, uint16 or float) as stored, widened to double.
double StoredSample(uint8_t const* at, int bytes)
{
    if (bytes == 1)
        return *at;
    if (bytes == 2)
    {
        // Copied and not cast, because a sample in a plug-in's buffer need not lie at an aligned
        // address.
        uint16_t v;
        std::memcpy(&v, at, 2);
        return v;
    }
    float f;
    std::memcpy(&f, at, 4);
    return f;
}

// Reduced-grid coordinate to document coordinate at a 16.16 rate.
int64_t ToDocument(int64_t v, Fixed rate)
{
    // 65536 is a rate of 1. At 98304, which is 1.5, coordinate 3 gives 294912 >> 16 = 4. The shift
    // rounds down, so a coordinate left of or above the document stays negative and does not slip
    // onto pixel 0.
    return (v * int64_t(rate)) >> 16;
}

// --- procedures of the record ---

uint8_t AbortProcImpl()
{
    // Without a host the answer is 0, so the plug-in carries on.
    return gHost && gHost->TestAbort() ? 1 : 0;
}
void ProgressProcImpl(int32_t done, int32_t total)
{
    if (gHost)
        gHost->ReportProgress(done, total);
}
OSErr AdvanceStateImpl()
{
    // Lets the plug-in ask for its next pixels within one selector call, by the same path that
    // RunEntry takes between calls.
    return gHost ? gHost->AdvanceState() : kParamErr;
}
OSErr ColorServicesImpl(ColorServicesInfo* info)
{
    return gHost ? gHost->Convert(info) : kParamErr;
}
Handle NewHandleImpl(int32_t size)
{
    return gHost ? gHost->NewHandle(size) : nullptr;
}
void DisposeHandleImpl(Handle h)
{
    if (gHost)
        gHost->DisposeHandle(h);
}
int32_t GetHandleSizeImpl(Handle h)
{
    return gHost ? gHost->HandleSize(h) : 0;
}
OSErr SetHandleSizeImpl(Handle h, int32_t size)
{
    return gHost ? gHost->SetHandleSize(h, size) : kParamErr;
}
char* LockHandleImpl(Handle h, uint8_t)
{
    // A lock changes nothing in this host but the log. The bytes stay where they are until
    // SetHandleSize or DisposeHandle, locked or not.
    if (!gHost || !gHost->OwnsHandle(h))
        return nullptr;
    gHost->Note("handle lock");
    return *h;
}
void UnlockHandleImpl(Handle h)
{
    if (gHost && gHost->OwnsHandle(h))
        gHost->Note("handle unlock");
}
OSErr AllocateBufferImpl(int32_t size, BufferID* id)
{
    return gHost ? gHost->NewBuffer(size, id) : kParamErr;
}
char* LockBufferImpl(BufferID id, uint8_t)
{
    // The buffer's bytes do not move between allocation and free, so locking is a plain lookup; an
    // unknown id gives null.
    return gHost ? gHost->BufferPointer(id) : nullptr;
}
void UnlockBufferImpl(BufferID id)
{
    if (gHost && gHost->BufferPointer(id))
        gHost->Note("buffer unlock");
}
void FreeBufferImpl(BufferID id)
{
    if (gHost)
        gHost->FreeBuffer(id);
}
int32_t BufferSpaceImpl()
{
    // A fixed 64 MiB, the same figure as the record's bufferSpace and the largest single buffer
    // NewBuffer grants. It does not shrink as buffers are allocated.
    return 64 << 20;
}
OSErr GetPropertyImpl(uint32_t signature, uint32_t key, int32_t, intptr_t* simple, Handle* complex)
{
    // The index argument is dropped: each property here has one value.
    return gHost ? gHost->GetProperty(signature, key, simple, complex) : kParamErr;
}
OSErr SetPropertyImpl(uint32_t signature, uint32_t key, int32_t, intptr_t simple, Handle)
{
    // Takes simple values; the handle argument is ignored.
    return gHost ? gHost->PutProperty(signature, key, simple) : kParamErr;
}

// Plain arithmetic on components of 0 to 255, without colour profiles. Lab keeps its first
// component as a grey and drops the other two. CMYK counts ink, so 0 is bare paper: cyan 55 with
// black 155 gives red (255 - 55) * (255 - 155) / 255 = 78. On an unknown space rgb is not written,
// so ok must be tested before rgb is used.
void ToRgb(int16_t space, int16_t const* c, int rgb[3], bool& ok)
{
    ok = true;
    switch (space)
    {
    case kCSRGB:
        rgb[0] = c[0], rgb[1] = c[1], rgb[2] = c[2];
        break;
    case kCSGray:
    case kCSLab:
        rgb[0] = rgb[1] = rgb[2] = c[0];
        break;
    case kCSCMYK:
        for (int i = 0; i < 3; ++i)
            rgb[i] = (255 - c[i]) * (255 - c[3]) / 255;
        break;
    default:
        ok = false;
    }
}

// The counterpart of ToRgb, exact where tests may want a known answer: pure red becomes grey 255 *
// 30 / 100 = 76. Lab gets the mean of the three with a neutral 128 for the other two components.
// CMYK leaves black at 0, so RGB to CMYK and back through ToRgb returns the same values. On an
// unknown space out is not written.
void FromRgb(int16_t space, int const rgb[3], int16_t* out, bool& ok)
{
    ok = true;
    switch (space)
    {
    case kCSRGB:
        out[0] = int16_t(rgb[0]), out[1] = int16_t(rgb[1]), out[2] = int16_t(rgb[2]), out[3] = 0;
        break;
    case kCSGray:
        out[0] = int16_t((rgb[0] * 30 + rgb[1] * 59 + rgb[2] * 11) / 100), out[1] = out[2] = out[3] = 0;
        break;
    case kCSLab:
        out[0] = int16_t((rgb[0] + rgb[1] + rgb[2]) / 3), out[1] = out[2] = 128, out[3] = 0;
        break;
    case kCSCMYK:
        for (int i = 0; i < 3; ++i)
            out[i] = int16_t(255 - rgb[i]);
        out[3] = 0;
        break;
    default:
        ok = false;
    }
}

// Draws 8-bit grey, RGB or CMYK pixels onto the surface passed as platformContext, which must
// point to a DisplaySurface such as Surface() returns. The top left of srcRect lands on dstRow and
// dstCol, and whatever falls outside the source or the surface is skipped without an error.
OSErr DisplayPixelsImpl(PSPixelMap const* source, VRect const* srcRect, int32_t dstRow, int32_t dstCol,
                        void* platformContext)
{
    if (!gHost)
        return kParamErr;
    gHost->Note("displayPixels");
    auto* surface = static_cast<DisplaySurface*>(platformContext);
    if (!source || !srcRect || !surface || !surface->pixels || !source->baseAddr)
        return kParamErr;
    int const mode = source->imageMode;
    if (mode != kModeGrayScale && mode != kModeRGBColor && mode != kModeCMYKColor)
        return kParamErr;
    // Positions below are still measured from srcRect and not from r, so a part cut off here
    // leaves a gap on the surface and does not shift the rest.
    VRect const r = Intersect(*srcRect, source->bounds);
    auto const* base = static_cast<uint8_t const*>(source->baseAddr);
    for (int32_t y = r.top; y < r.bottom; ++y)
    {
        int64_t const row = int64_t(dstRow) + (y - srcRect->top);
        if (row < 0 || row >= surface->height)
            continue;
        uint8_t* line = surface->pixels + (int64_t(surface->height) - 1 - row) * surface->rowBytes;
        for (int32_t x = r.left; x < r.right; ++x)
        {
            int64_t const col = int64_t(dstCol) + (x - srcRect->left);
            if (col < 0 || col >= surface->width)
                continue;
            // The steps between columns and between planes are separate, so interleaved and planar
            // sources both work. A rowBytes wider than the pixels is respected.
            uint8_t const* p = base + int64_t(y - source->bounds.top) * source->rowBytes +
                               int64_t(x - source->bounds.left) * source->colBytes;
            int16_t c[4] = {p[0], 0, 0, 0};
            int const planes = mode == kModeGrayScale ? 1 : mode == kModeRGBColor ? 3 : 4;
            for (int i = 1; i < planes; ++i)
                c[i] = p[int64_t(i) * source->planeBytes];
            int rgb[3];
            bool ok = true;
            ToRgb(mode == kModeGrayScale ? kCSGray : mode == kModeRGBColor ? kCSRGB : kCSCMYK, c, rgb, ok);
            // The surface's bytes are alpha, red, green, blue, with alpha fully opaque.
            uint8_t* d = line + col * 4;
            d[0] = 255;
            d[1] = uint8_t(rgb[0]);
            d[2] = uint8_t(rgb[1]);
            d[3] = uint8_t(rgb[2]);
        }
    }
    return kNoErr;
}

// --- channel ports ---

OSErr ReadPixelsImpl(void* port, PSScaling const* scaling, VRect const* writeRect,
                     PixelMemoryDesc const* destination, VRect* wroteRect)
{
    if (!gHost)
        return kParamErr;
    gHost->Note("readPixels");
    // Cleared before the checks, so that a failure reports nothing as read.
    if (wroteRect)
        *wroteRect = VRect{};
    // Only the addresses of this host's own ports are known; another pointer gives -1 and is
    // refused.
    int const plane = gHost->PortPlane(port);
    if (plane < 0 || !writeRect || !wroteRect)
        return kParamErr;
    Document const& d = gHost->Doc();
    VRect const whole{0, 0, d.height, d.width};
    // Without a scaling, document pixels one to one.
    VRect const source = scaling ? scaling->sourceRect : whole;
    VRect const target = scaling ? scaling->destinationRect : whole;
    // The source must lie wholly inside the document, so that the scaled coordinates below do too.
    // The target may lie elsewhere, because it is no more than a coordinate grid.
    if (Empty(source) || Empty(target) || !Contains(whole, source))
        return kParamErr;
    VRect const region = Intersect(*writeRect, target);
    // A write rectangle that misses the target is a success with nothing written, and wroteRect
    // stays empty.
    if (Empty(region))
        return kNoErr;
    using Axis = SimulatedHost::ReadAxis;
    // The fields are base, from, num and den. With a source from 0 to 100 and a target from 0 to
    // 50, target column 10 reads document column 0 + (10 - 0) * 100 / 50 = 20.
    Axis const ax{source.left, target.left, int64_t(source.right) - source.left,
                  int64_t(target.right) - target.left};
    Axis const ay{source.top, target.top, int64_t(source.bottom) - source.top,
                  int64_t(target.bottom) - target.top};
    // The destination's data stands for the top left of writeRect, not of region, so a clipped
    // read lands at its proper offset inside the caller's buffer.
    OSErr const err = gHost->ReadPlane(plane, region, writeRect->left, writeRect->top, ax, ay, destination);
    if (err == kNoErr)
        *wroteRect = region;
    return err;
}

SPErr ReadPixelsFromLevelImpl(void* port, int32_t level, VRect* readRect, PixelMemoryDesc const* destination)
{
    if (!gHost)
        return kSPBadParameterError;
    gHost->Note("readPixelsFromLevel " + std::to_string(level));
    int const plane = gHost->PortPlane(port);
    // The limit of 15 keeps the shifts below well inside 32 bits.
    if (plane < 0 || !readRect || level < 0 || level > 15)
        return kSPBadParameterError;
    Document const& d = gHost->Doc();
    int32_t const cell = int32_t(1) << level;
    // Rounds up so that a partial cell at the edge still has a pixel: at level 3 a cell is 8
    // pixels, and a width of 100 gives (100 + 7) >> 3 = 13.
    VRect const extent{0, 0, (d.height + cell - 1) >> level, (d.width + cell - 1) >> level};
    // readRect is both request and answer. The request is kept because the buffer's origin is its
    // top left, even when the clipped answer starts further in.
    VRect const asked = *readRect;
    VRect const region = Intersect(asked, extent);
    *readRect = Empty(region) ? VRect{} : region;
    if (Empty(region))
        return kSPNoError;
    using Axis = SimulatedHost::ReadAxis;
    // Takes the top left sample of each cell without averaging. At level 3, column 12 reads
    // document column 96.
    Axis const axis{0, 0, cell, 1};
    OSErr const err = gHost->ReadPlane(plane, region, asked.left, asked.top, axis, axis, destination);
    if (err != kNoErr)
    {
        *readRect = VRect{};
        return kSPBadParameterError;
    }
    return kSPNoError;
}

ChannelPortProcs gChannelPortProcs = {1, 1, ReadPixelsImpl};
ChannelPortsSuite gChannelPortsSuite = {ReadPixelsFromLevelImpl};

// --- suites ---

Descriptor* AsDescriptor(ActionDescriptor d)
{
    return reinterpret_cast<Descriptor*>(d);
}
// Looks the address up without following it, so a descriptor that was freed or came from elsewhere
// is refused.
bool KnownDescriptor(ActionDescriptor d)
{
    if (!gHost || !d)
        return false;
    auto& all = gHost->Descriptors();
    return std::find(all.begin(), all.end(), AsDescriptor(d)) != all.end();
}
// The list entry is what makes the descriptor known to the suite and gets it deleted with the
// host. Callers must have tested gHost first.
ActionDescriptor NewDescriptor(Descriptor const* copyOf)
{
    auto* d = copyOf ? new Descriptor(*copyOf) : new Descriptor;
    gHost->Descriptors().push_back(d);
    return reinterpret_cast<ActionDescriptor>(d);
}
std::u16string* AsString(ZString s)
{
    return reinterpret_cast<std::u16string*>(s);
}
// The same test as KnownDescriptor, for strings.
bool KnownString(ZString s)
{
    if (!gHost || !s)
        return false;
    auto& all = gHost->Strings();
    return std::find(all.begin(), all.end(), AsString(s)) != all.end();
}
// Callers test gHost first. The string lives until ZRelease or the end of the host.
ZString NewString(std::u16string text)
{
    auto* s = new std::u16string(std::move(text));
    gHost->Strings().push_back(s);
    return reinterpret_cast<ZString>(s);
}

SPErr DescMake(ActionDescriptor* d)
{
    if (!gHost || !d)
        return kSPBadParameterError;
    *d = NewDescriptor(nullptr);
    return kSPNoError;
}
SPErr DescFree(ActionDescriptor d)
{
    if (!KnownDescriptor(d))
        return kSPBadParameterError;
    // Off the list before it is deleted, so that a second free of the same pointer is refused and
    // does not delete twice.
    auto& all = gHost->Descriptors();
    all.erase(std::find(all.begin(), all.end(), AsDescriptor(d)));
    delete AsDescriptor(d);
    return kSPNoError;
}
SPErr DescHasKey(ActionDescriptor d, DescriptorKeyID key, uint8_t* has)
{
    if (!KnownDescriptor(d) || !has)
        return kSPBadParameterError;
    *has = AsDescriptor(d)->values.count(key) ? 1 : 0;
    return kSPNoError;
}
// The shared part of the typed setters: fill sets the type and the matching field on a fresh
// value, which then replaces the key's old one.
template <class F> SPErr Put(ActionDescriptor d, DescriptorKeyID key, F fill)
{
    if (!KnownDescriptor(d))
        return kSPBadParameterError;
    Descriptor::Value v;
    fill(v);
    AsDescriptor(d)->values[key] = v;
    return kSPNoError;
}
// The type must match exactly: an integer asked for as a float is not found, and nothing is
// converted. The pointer leads into the descriptor's map, so callers copy from it at once.
Descriptor::Value const* Find(ActionDescriptor d, DescriptorKeyID key, Descriptor::Type type)
{
    if (!KnownDescriptor(d))
        return nullptr;
    auto it = AsDescriptor(d)->values.find(key);
    if (it == AsDescriptor(d)->values.end() || it->second.type != type)
        return nullptr;
    return &it->second;
}
SPErr DescPutInteger(ActionDescriptor d, DescriptorKeyID key, int32_t value)
{
    return Put(d, key, [&](Descriptor::Value& v) { v.type = Descriptor::Type::Integer, v.integer = value; });
}
SPErr DescGetInteger(ActionDescriptor d, DescriptorKeyID key, int32_t* value)
{
    auto const* v = Find(d, key, Descriptor::Type::Integer);
    if (!v || !value)
        return kSPBadParameterError;
    *value = v->integer;
    return kSPNoError;
}
SPErr DescPutFloat(ActionDescriptor d, DescriptorKeyID key, double value)
{
    return Put(d, key, [&](Descriptor::Value& v) { v.type = Descriptor::Type::Float, v.number = value; });
}
SPErr DescGetFloat(ActionDescriptor d, DescriptorKeyID key, double* value)
{
    auto const* v = Find(d, key, Descriptor::Type::Float);
    if (!v || !value)
        return kSPBadParameterError;
    *value = v->number;
    return kSPNoError;
}
SPErr DescPutBoolean(ActionDescriptor d, DescriptorKeyID key, uint8_t value)
{
    return Put(d, key,
               [&](Descriptor::Value& v) { v.type = Descriptor::Type::Boolean, v.flag = value != 0; });
}
SPErr DescGetBoolean(ActionDescriptor d, DescriptorKeyID key, uint8_t* value)
{
    auto const* v = Find(d, key, Descriptor::Type::Boolean);
    if (!v || !value)
        return kSPBadParameterError;
    *value = v->flag ? 1 : 0;
    return kSPNoError;
}
SPErr DescPutZString(ActionDescriptor d, DescriptorKeyID key, ZString value)
{
    // Checked before the string is read, since the lambda below dereferences it. The text is
    // copied, so the caller may release the string afterwards.
    if (!KnownString(value))
        return kSPBadParameterError;
    return Put(d, key,
               [&](Descriptor::Value& v) { v.type = Descriptor::Type::Text, v.text = *AsString(value); });
}
// Makes a new string per call, which the caller has to release; until then LiveStrings counts it.
SPErr DescGetZString(ActionDescriptor d, DescriptorKeyID key, ZString* value)
{
    auto const* v = Find(d, key, Descriptor::Type::Text);
    if (!v || !value)
        return kSPBadParameterError;
    *value = NewString(v->text);
    return kSPNoError;
}

// Keeps a copy, so the caller's descriptor remains the caller's to change and free. An entry under
// the same key is replaced.
SPErr RegistryRegister(char const* key, ActionDescriptor d, uint8_t)
{
    if (!key || !KnownDescriptor(d))
        return kSPBadParameterError;
    gHost->Registry()[key] = std::make_unique<Descriptor>(*AsDescriptor(d));
    return kSPNoError;
}
SPErr RegistryErase(char const* key)
{
    if (!gHost || !key)
        return kSPBadParameterError;
    // Erasing a key that is not registered succeeds as well.
    gHost->Registry().erase(key);
    return kSPNoError;
}
// A missing entry is a success with a null descriptor, so callers must test the pointer and not
// just the result. A found one is a fresh copy that the caller frees; changing it leaves the
// registry as it was.
SPErr RegistryGet(char const* key, ActionDescriptor* d)
{
    if (!gHost || !key || !d)
        return kSPBadParameterError;
    gHost->Note(std::string("registry get ") + key);
    auto it = gHost->Registry().find(key);
    *d = it == gHost->Registry().end() ? nullptr : NewDescriptor(it->second.get());
    return kSPNoError;
}

Handle SuiteNewHandle(int32_t size)
{
    return NewHandleImpl(size);
}
// No lock state is kept: the old lock reads as 0. The address is null when unlocking or for a
// handle the host does not own.
void SuiteSetLock(Handle h, uint8_t lock, char** address, uint8_t* oldLock)
{
    if (oldLock)
        *oldLock = 0;
    if (address)
        *address = lock && gHost && gHost->OwnsHandle(h) ? *h : nullptr;
}

// Converts the records in place, one after another. When a conversion is refused, that record is
// left alone.
SPErr SuiteConvert8(int16_t from, int16_t to, Color8* colors, int16_t count)
{
    if (!gHost || !colors || count < 0)
        return kSPBadParameterError;
    gHost->Note("Convert8 " + std::to_string(from) + "->" + std::to_string(to) + " x" +
                std::to_string(count));
    for (int i = 0; i < count; ++i)
    {
        // Records hold grey and RGB right-aligned ({0, 0, 0, g}, {0, r, g, b}) and CMYK as is.
        int16_t in[4] = {0, 0, 0, 0};
        uint8_t* c = colors[i].c;
        if (from == kCSGray)
            in[0] = c[3];
        else if (from == kCSRGB || from == kCSLab)
            in[0] = c[1], in[1] = c[2], in[2] = c[3];
        else
            in[0] = c[0], in[1] = c[1], in[2] = c[2], in[3] = c[3];
        int rgb[3];
        int16_t out[4];
        bool ok1 = true, ok2 = true;
        ToRgb(from, in, rgb, ok1);
        FromRgb(to, rgb, out, ok2);
        if (!ok1 || !ok2)
            return kSPBadParameterError;
        if (to == kCSGray)
            c[0] = c[1] = c[2] = 0, c[3] = uint8_t(out[0]);
        else if (to == kCSRGB || to == kCSLab)
            c[0] = 0, c[1] = uint8_t(out[0]), c[2] = uint8_t(out[1]), c[3] = uint8_t(out[2]);
        else
            for (int k = 0; k < 4; ++k)
                c[k] = uint8_t(out[k]);
    }
    return kSPNoError;
}

SPErr ZMakeFromUnicode(uint16_t const* text, uint32_t length, ZString* s)
{
    // A null text is accepted when the length is 0 and gives an empty string.
    if (!gHost || !s || (!text && length))
        return kSPBadParameterError;
    *s = NewString(std::u16string(reinterpret_cast<char16_t const*>(text), length));
    return kSPNoError;
}
SPErr ZMakeFromCString(char const* text, uint32_t length, ZString* s)
{
    if (!gHost || !s || (!text && length))
        return kSPBadParameterError;
    // Each byte becomes one UTF-16 unit. The step through uint8_t matters for bytes above 127:
    // 0xE9 becomes 0x00E9, where a signed char would be extended to 0xFFE9.
    std::u16string u;
    for (uint32_t i = 0; i < length; ++i)
        u.push_back(char16_t(uint8_t(text[i])));
    *s = NewString(u);
    return kSPNoError;
}
// Takes the string off the list and then deletes it, so releasing it twice is an error and nothing
// worse.
SPErr ZRelease(ZString s)
{
    if (!KnownString(s))
        return kSPBadParameterError;
    auto& all = gHost->Strings();
    all.erase(std::find(all.begin(), all.end(), AsString(s)));
    delete AsString(s);
    return kSPNoError;
}
SPErr ZLength(ZString s, uint32_t* length)
{
    if (!KnownString(s) || !length)
        return kSPBadParameterError;
    *length = uint32_t(AsString(s)->size());
    return kSPNoError;
}
// The capacity counts the terminating zero. "hello" with a capacity of 4 gives "hel" and a zero,
// and still reports success, so a caller learns the full size from ZLength.
SPErr ZAsUnicode(ZString s, uint16_t* text, uint32_t capacity)
{
    if (!KnownString(s) || !text || capacity == 0)
        return kSPBadParameterError;
    std::u16string const& u = *AsString(s);
    uint32_t const n = std::min<uint32_t>(capacity - 1, uint32_t(u.size()));
    for (uint32_t i = 0; i < n; ++i)
        text[i] = uint16_t(u[i]);
    text[n] = 0;
    return kSPNoError;
}

DescriptorRegistrySuite gRegistrySuite = {RegistryRegister, RegistryErase, RegistryGet};
// Filled by position, so the order must follow the members of the suite structure.
ActionDescriptorSuite gDescriptorSuite = {
    DescMake,         DescFree,          DescHasKey,           DescPutInteger,
    DescGetInteger,   DescPutFloat,      DescGetFloat,         DescPutBoolean,
    DescGetBoolean,   DescPutZString,    DescGetZString,       DescriptorGetCount,
    DescriptorGetKey, DescriptorGetType, DescriptorFromHandle, DescriptorAsHandle};
HandleSuite gHandleSuite = {SuiteNewHandle, DisposeHandleImpl, GetHandleSizeImpl, SuiteSetLock};
ColorSpaceSuite gColorSpaceSuite = {SuiteConvert8};
ZStringSuite gZStringSuite = {ZMakeFromUnicode, ZMakeFromCString, ZRelease, ZLength, ZAsUnicode};

// One row of the table that acquire and release search; name and version must both match.
struct SuiteEntry
{
    char const* name;
    int32_t version;
    void const* suite;
};
// The channel ports suite stands under two version numbers that lead to the same table, so a
// plug-in may ask for either.
SuiteEntry const kSuites[] = {
    {kDescriptorRegistrySuiteName, kDescriptorRegistrySuiteVersion, &gRegistrySuite},
    {kActionDescriptorSuiteName, kActionDescriptorSuiteVersion, &gDescriptorSuite},
    {kHandleSuiteName, kHandleSuiteVersion, &gHandleSuite},
    {kColorSpaceSuiteName, kColorSpaceSuiteVersion, &gColorSpaceSuite},
    {kZStringSuiteName, kZStringSuiteVersion, &gZStringSuite},
    {kChannelPortsSuiteName, kChannelPortsSuiteVersion, &gChannelPortsSuite},
    {kChannelPortsSuiteName, kChannelPortsSuiteReadVersion, &gChannelPortsSuite},
};

// A version that is not listed is refused, with no fallback to another one. The request is logged
// before the search, so the log also shows the suites a plug-in asked for in vain.
SPErr AcquireSuiteImpl(char const* name, int32_t version, void const** suite)
{
    if (!gHost || !name || !suite)
        return kSPBadParameterError;
    gHost->Note(std::string("acquire ") + name + " " + std::to_string(version));
    for (auto const& s : kSuites)
        if (std::strcmp(s.name, name) == 0 && s.version == version)
        {
            *suite = s.suite;
            gHost->SuiteAcquired(1);
            return kSPNoError;
        }
    *suite = nullptr;
    return kSPSuiteNotFoundError;
}
// Lowers the same count that AcquireSuiteImpl raised. It is one sum over the suites, so a balanced
// plug-in brings it back to where it started.
SPErr ReleaseSuiteImpl(char const* name, int32_t version)
{
    if (!gHost || !name)
        return kSPBadParameterError;
    for (auto const& s : kSuites)
        if (std::strcmp(s.name, name) == 0 && s.version == version)
        {
            gHost->SuiteAcquired(-1);
            return kSPNoError;
        }
    return kSPSuiteNotFoundError;
}

HandleProcs gHandleProcs = {1,
                            6,
                            NewHandleImpl,
                            DisposeHandleImpl,
                            GetHandleSizeImpl,
                            SetHandleSizeImpl,
                            LockHandleImpl,
                            UnlockHandleImpl};
BufferProcs gBufferProcs = {
    1, 5, AllocateBufferImpl, LockBufferImpl, UnlockBufferImpl, FreeBufferImpl, BufferSpaceImpl};
PropertyProcs gPropertyProcs = {1, 2, GetPropertyImpl, SetPropertyImpl};
SPBasicSuite gBasicSuite = {AcquireSuiteImpl, ReleaseSuiteImpl};

// Clamps to the range of int16_t and does not wrap: 40000 becomes 32767. Beyond that size the
// 32-bit rectangles alone are exact.
Rect ToRect(VRect const& r)
{
    auto cut = [](int32_t v) { return int16_t(std::clamp<int32_t>(v, INT16_MIN, INT16_MAX)); };
    return Rect{cut(r.top), cut(r.left), cut(r.bottom), cut(r.right)};
}
VRect ToVRect(Rect const& r)
{
    return VRect{r.top, r.left, r.bottom, r.right};
}

} // namespace

// RGB and Lab share the default of three; the transparency plane is not counted here.
int Document::ColorChannels() const
{
    switch (mode)
    {
    case kModeGrayScale:
        return 1;
    case kModeCMYKColor:
        return 4;
    default:
        return 3;
    }
}

// Samples lie interleaved, with rows packed without padding. With a width of 10 and pixels of 3
// one-byte samples, plane 1 of (2, 1) is at (1 * 10 + 2) * 3 + 1 = 37. The coordinates are not
// checked.
double Document::Sample(int x, int y, int plane) const
{
    size_t const at =
        (size_t(y) * size_t(width) + size_t(x)) * PixelBytes() + size_t(plane) * BytesPerSample();
    return StoredSample(&pixels[at], BytesPerSample());
}

// The integer depths cut off the fraction, and the value must already be in range, so callers
// round first: CommitOutput with round, Make with floor.
void Document::SetSample(int x, int y, int plane, double value)
{
    size_t const at =
        (size_t(y) * size_t(width) + size_t(x)) * PixelBytes() + size_t(plane) * BytesPerSample();
    if (depth == 8)
        pixels[at] = uint8_t(value);
    else if (depth == 16)
    {
        uint16_t const v = uint16_t(value);
        std::memcpy(&pixels[at], &v, 2);
    }
    else
    {
        float const f = float(value);
        std::memcpy(&pixels[at], &f, 4);
    }
}

// Fills the document with a pattern that depends on position and plane alone, so two documents
// made with the same arguments are equal. Other depths, modes and sizes throw.
Document Document::Make(int width, int height, int16_t depth, int16_t mode, bool transparency)
{
    if (depth != 8 && depth != 16 && depth != 32)
        throw std::invalid_argument("the simulated host keeps 8, 16 or 32 bits per sample");
    if (mode != kModeGrayScale && mode != kModeRGBColor && mode != kModeCMYKColor && mode != kModeLabColor)
        throw std::invalid_argument("the simulated host keeps grey, RGB, CMYK or Lab documents");
    if (width <= 0 || height <= 0 || width > 30000 || height > 30000)
        throw std::invalid_argument("the document size must be 1 to 30000 pixels a side");
    Document d;
    d.width = width;
    d.height = height;
    d.depth = depth;
    d.mode = mode;
    d.hasTransparency = transparency;
    d.pixels.assign(size_t(width) * size_t(height) * d.PixelBytes(), 0);
    // The value of a full sample: 16-bit documents run from 0 to 32768, not to 65535, and 32-bit
    // ones from 0 to 1.
    double const full = depth == 8 ? 255.0 : depth == 16 ? 32768.0 : 1.0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int p = 0; p < d.Planes(); ++p)
            {
                // The plane after the colours is transparency and starts fully opaque. Elsewhere
                // neighbours differ, so a shifted or swapped read shows: plane 1 of (1, 0) gets (7
                // + 0 + 29) % 256 = 36 parts in 255 of full.
                double const v =
                    (p == d.ColorChannels()) ? full : double((x * 7 + y * 13 + p * 29) % 256) / 255.0 * full;
                d.SetSample(x, y, p, depth == 32 ? v : std::floor(v));
            }
    return d;
}

// Fills the record for the document and makes this host the current one. The record points at
// members of the host (documentInfo_, big_, the channels and ports), so those pointers hold only
// while the host stays at its address.
SimulatedHost::SimulatedHost(Document document) : document_(std::move(document))
{
    gHost = this;
    Document const& d = document_;
    record_.serialNumber = 0;
    record_.abortProc = AbortProcImpl;
    record_.progressProc = ProgressProcImpl;
    // The 16-bit sizes stop at 32767; SyncBigDocument takes the exact image size from the
    // document.
    record_.imageSize = Point{int16_t(std::min(d.height, 32767)), int16_t(std::min(d.width, 32767))};
    record_.wholeSize = record_.imageSize;
    record_.planes = int16_t(d.Planes());
    record_.background = RGBColor{0xFFFF, 0xFFFF, 0xFFFF};
    record_.foreground = RGBColor{0, 0, 0};
    record_.maxSpace = 256 << 20;
    record_.bufferSpace = 64 << 20;
    // 65536 is 1 in 16.16 fixed point: one buffer pixel for each document pixel.
    record_.inputRate = record_.maskRate = 65536;
    record_.imageMode = d.mode;
    record_.imageHRes = record_.imageVRes = 72 << 16;
    record_.advanceState = AdvanceStateImpl;
    record_.colorServices = ColorServicesImpl;
    record_.handleProcs = &gHandleProcs;
    record_.bufferProcs = &gBufferProcs;
    record_.propertyProcs = &gPropertyProcs;
    record_.displayPixels = DisplayPixelsImpl;
    record_.channelPortProcs = &gChannelPortProcs;
    record_.sSPBasic = &gBasicSuite;
    record_.depth = d.depth;
    record_.haveMask = d.selection.empty() ? 0 : 1;
    // The host masks a filter's output by its selection unless the filter says it does that itself.
    record_.autoMask = 1;
    // With transparency the colour planes count as layer planes followed by one transparency
    // plane; a flat document reports them as non-layer planes. The filter case has to agree with
    // both this and haveMask.
    if (d.hasTransparency)
    {
        record_.inLayerPlanes = record_.outLayerPlanes = int16_t(d.ColorChannels());
        record_.inTransparencyMask = record_.outTransparencyMask = 1;
        record_.filterCase = record_.haveMask ? kFilterCaseEditableTransparencyWithSelection
                                              : kFilterCaseEditableTransparencyNoSelection;
    }
    else
    {
        record_.inNonLayerPlanes = record_.outNonLayerPlanes = int16_t(d.ColorChannels());
        record_.filterCase =
            record_.haveMask ? kFilterCaseFlatImageWithSelection : kFilterCaseFlatImageNoSelection;
    }
    // One readable channel per colour plane, plus the transparency list when there is one.
    channels_.resize(size_t(d.Planes()));
    // Both vectors get their final size before addresses into them are taken. Resizing either
    // later would break the next links and the port pointers.
    ports_.resize(channels_.size());
    for (size_t i = 0; i < channels_.size(); ++i)
    {
        // The port a plug-in holds is the address of this element, and the element's value is the
        // plane that PortPlane gives back.
        ports_[i] = int(i);
        channels_[i] =
            ReadChannelDesc{1, 1, nullptr, &ports_[i], VRect{0, 0, d.height, d.width}, d.depth, "channel"};
        // The list ends at the last colour channel; the transparency channel is reached through
        // its own pointers below.
        if (i + 1 < size_t(d.ColorChannels()))
            channels_[i].next = &channels_[i + 1];
    }
    documentInfo_.targetCompositeChannels = documentInfo_.mergedCompositeChannels = &channels_[0];
    if (d.hasTransparency)
        documentInfo_.targetTransparency = documentInfo_.mergedTransparency = &channels_.back();
    record_.documentInfo = &documentInfo_;
    record_.bigDocumentData = &big_;
    // The filter covers the whole document until a test sets something smaller.
    SetFilterRect(0, 0, d.width, d.height);
    properties_[kPropVersion] = 13 << 16;
    properties_[kPropPlayingAction] = 0;
    properties_[kPropSmartLayer] = 0;
    properties_[kPropWatchSuspension] = 0;
}

// Frees what the plug-in left behind. For handles just the pointer cell needs deleting, as the
// bytes belong to the map.
SimulatedHost::~SimulatedHost()
{
    for (auto& h : handles_)
        delete h.first;
    for (auto* d : descriptors_)
        delete d;
    for (auto* s : strings_)
        delete s;
    // A host made later may be the current one by now and has to stay so.
    if (gHost == this)
        gHost = nullptr;
}

SimulatedHost* SimulatedHost::Current()
{
    return gHost;
}

// Takes x before y with exclusive ends, while the rectangles store top and left first. Both the
// 16-bit and the 32-bit form are set, since the plug-in chooses which to read.
void SimulatedHost::SetFilterRect(int x0, int y0, int x1, int y1)
{
    big_.filterRect32 = VRect{y0, x0, y1, x1};
    record_.filterRect = ToRect(big_.filterRect32);
    SyncBigDocument();
}

void SimulatedHost::SetFloating(bool floating, int floatX, int floatY, int wholeWidth, int wholeHeight)
{
    // The coordinates give the place of the floating pixels within the larger whole, so the whole
    // size no longer equals the image size.
    record_.isFloating = floating ? 1 : 0;
    record_.floatCoord = Point{int16_t(floatY), int16_t(floatX)};
    record_.wholeSize = Point{int16_t(wholeHeight), int16_t(wholeWidth)};
    if (floating)
        record_.filterCase = kFilterCaseFloatingSelection;
    SyncBigDocument();
}

void SimulatedHost::SyncBigDocument()
{
    // Taken from the document and not from the record, whose 16-bit size may have been capped. The
    // other two follow the record, so this has to run after they change.
    big_.imageSize32 = VPoint{document_.height, document_.width};
    big_.wholeSize32 = VPoint{record_.wholeSize.v, record_.wholeSize.h};
    big_.floatCoord32 = VPoint{record_.floatCoord.v, record_.floatCoord.h};
}

// RunEntry calls this at its start with its own argument, so a setting made before a run does not
// last into it.
void SimulatedHost::SetShowDialogs(bool show)
{
    descriptorParameters_.descriptorParametersVersion = 1;
    descriptorParameters_.playInfo = show ? kPlayDialogDisplay : kPlayDialogDontDisplay;
    record_.descriptorParameters = &descriptorParameters_;
}

// The colour that Convert hands out when the plug-in asks the user to choose one; no dialog
// appears.
void SimulatedHost::SetChooseColorResult(int16_t const rgb[3])
{
    std::copy(rgb, rgb + 3, chosen_);
}

// A property that is not there reads as 0, the same as one stored as 0.
intptr_t SimulatedHost::Property(uint32_t key) const
{
    auto it = properties_.find(key);
    return it == properties_.end() ? 0 : it->second;
}

// Counts by prefix, so a short prefix takes in longer lines: freeing an unknown buffer logs two
// lines that both begin with "buffer free".
int SimulatedHost::CountLog(std::string const& prefix) const
{
    return int(std::count_if(log_.begin(), log_.end(),
                             [&](std::string const& l) { return l.compare(0, prefix.size(), prefix) == 0; }));
}

// Descriptors not yet freed, the plug-in's and the test's alike. Compared before and after a run,
// this shows what the plug-in leaked.
int SimulatedHost::LiveDescriptors() const
{
    return int(descriptors_.size());
}

int SimulatedHost::LiveStrings() const
{
    return int(strings_.size());
}

void SimulatedHost::ReportProgress(int32_t done, int32_t total)
{
    // Logged first, so an observer already finds its own call in the log.
    log_.push_back("progress " + std::to_string(done) + "/" + std::to_string(total));
    if (progressObserver_)
        progressObserver_(done, total);
}

// A negative abortAfter_ means no abort. Otherwise it counts the tests that still pass: with 2 the
// answers are false, false, then true from there on, as the count stays at 0.
bool SimulatedHost::TestAbort()
{
    log_.push_back("abort");
    if (abortAfter_ < 0)
        return false;
    if (abortAfter_ == 0)
        return true;
    --abortAfter_;
    return false;
}

OSErr SimulatedHost::Convert(ColorServicesInfo* info)
{
    if (!info)
        return kParamErr;
    log_.push_back("colorServices " + std::to_string(info->selector) + " " +
                   std::to_string(info->sourceSpace) + "->" + std::to_string(info->resultSpace));
    // The plug-in states the size of the structure it was built with, and a different size is
    // refused before the other fields are used. The call is in the log even when it fails.
    if (colorServicesFail_ || info->infoSize != int32_t(sizeof(ColorServicesInfo)))
        return kParamErr;
    if (info->selector == kCSChooseColor)
    {
        // Answers as if the user had picked the preset colour. The result space is the host's
        // choice, so the plug-in has to read it back.
        for (int i = 0; i < 3; ++i)
            info->colorComponents[i] = chosen_[i];
        info->colorComponents[3] = 0;
        info->resultSpace = chosenSpace_;
        return kNoErr;
    }
    if (info->selector != kCSConvertColor)
        return kParamErr;
    int rgb[3];
    bool ok1 = true, ok2 = true;
    int16_t out[4];
    ToRgb(info->sourceSpace, info->colorComponents, rgb, ok1);
    if (!ok1)
        return kParamErr;
    FromRgb(info->resultSpace, rgb, out, ok2);
    if (!ok2)
        return kParamErr;
    // Written at the very end, so a refused conversion leaves the plug-in's components as they
    // were.
    std::copy(out, out + 4, info->colorComponents);
    return kNoErr;
}

// Refuses more than 64 MiB with null. The handle is the address of a small heap cell that points
// to the bytes, which the map holds under that address.
Handle SimulatedHost::NewHandle(int32_t size)
{
    log_.push_back("handle new " + std::to_string(size));
    if (size < 0 || size > (64 << 20))
        return nullptr;
    auto* h = new char*;
    auto& bytes = handles_[h];
    bytes.assign(size_t(size) + 1, 0); // never empty, so the master pointer is never null
    *h = bytes.data();
    return h;
}

bool SimulatedHost::OwnsHandle(Handle h) const
{
    // The map is searched by address, so an unknown handle is not dereferenced.
    return h && handles_.count(h) != 0;
}

// An unknown handle gets a second log line and is otherwise ignored, so a double dispose shows in
// the log and does not crash the test.
void SimulatedHost::DisposeHandle(Handle h)
{
    log_.push_back("handle dispose");
    auto it = handles_.find(h);
    if (it == handles_.end())
    {
        log_.push_back("handle dispose of an unknown handle");
        return;
    }
    handles_.erase(it);
    delete h;
}

int32_t SimulatedHost::HandleSize(Handle h) const
{
    auto it = handles_.find(h);
    // Takes off the extra byte that NewHandle added: a request for 10 stores 11 and reads back as
    // 10. An unknown handle has size 0.
    return it == handles_.end() ? 0 : int32_t(it->second.size() - 1);
}

OSErr SimulatedHost::SetHandleSize(Handle h, int32_t size)
{
    auto it = handles_.find(h);
    if (it == handles_.end() || size < 0 || size > (64 << 20))
        return kParamErr;
    // Growing may move the bytes, so the handle's cell is updated next and pointers the plug-in
    // took earlier are stale. Added bytes are zero.
    it->second.resize(size_t(size) + 1, 0);
    *h = it->second.data();
    return kNoErr;
}

// Unlike NewHandle, a refusal here carries its reason: a bad id pointer or a size outside 0 to 64
// MiB. The id is null after a refused size.
OSErr SimulatedHost::NewBuffer(int32_t size, BufferID* id)
{
    log_.push_back("buffer allocate " + std::to_string(size));
    if (!id)
        return kParamErr;
    *id = nullptr;
    if (size < 0 || size > (64 << 20))
        return kMemFullErr;
    // Ids are made-up numbers (0x1010, 0x1020 and so on) that are looked up and not followed. The
    // counter is shared by the hosts of the process and does not go back, so the id of a freed
    // buffer stays unknown.
    static uintptr_t next = 0x1000;
    BufferID const made = reinterpret_cast<BufferID>(next += 16);
    buffers_[made].assign(size_t(size) + 1, 0);
    *id = made;
    return kNoErr;
}

// Null for an id that was freed or not made here. The pointer holds until FreeBuffer.
char* SimulatedHost::BufferPointer(BufferID id)
{
    auto it = buffers_.find(id);
    return it == buffers_.end() ? nullptr : it->second.data();
}

void SimulatedHost::FreeBuffer(BufferID id)
{
    log_.push_back("buffer free");
    auto it = buffers_.find(id);
    if (it == buffers_.end())
    {
        log_.push_back("buffer free of an unknown buffer");
        return;
    }
    // Overwritten before the memory goes, so that the old contents are not left for a plug-in that
    // kept the pointer.
    std::fill(it->second.begin(), it->second.end(), char(kPoison));
    buffers_.erase(it);
}

// Two properties come as handles and the rest as integers. A handle is new for each call and
// belongs to the plug-in, which has to dispose of it.
OSErr SimulatedHost::GetProperty(uint32_t signature, uint32_t key, intptr_t* simple, Handle* complex)
{
    log_.push_back("property get " + Code(key));
    if (signature != kPropSignature)
        return kParamErr;
    if (key == kPropUnicodeName)
    {
        if (!complex)
            return kParamErr;
        // The size is that of the stored name in bytes, so the plug-in learns the length from the
        // handle and not from a terminator.
        Handle h = NewHandle(int32_t(documentName_.size()));
        if (!h)
            return kMemFullErr;
        std::memcpy(*h, documentName_.data(), documentName_.size());
        *complex = h;
        return kNoErr;
    }
    if (key == kPropHostIdentifier)
    {
        if (!complex)
            return kParamErr;
        Handle h = NewHandle(int32_t(hostIdentifier_.size()));
        if (!h)
            return kMemFullErr;
        std::memcpy(*h, hostIdentifier_.data(), hostIdentifier_.size());
        *complex = h;
        return kNoErr;
    }
    auto it = properties_.find(key);
    // An integer property needs the simple pointer; a key the host does not hold is an error and
    // leaves the plug-in's variable as it was.
    if (it == properties_.end() || !simple)
        return kParamErr;
    *simple = it->second;
    return kNoErr;
}

OSErr SimulatedHost::PutProperty(uint32_t signature, uint32_t key, intptr_t simple)
{
    log_.push_back("property set " + Code(key) + " " + std::to_string(simple));
    // The one property a plug-in may change; a test reads it back with Property. Refused attempts
    // are in the log too.
    if (signature != kPropSignature || key != kPropWatchSuspension)
        return kParamErr;
    properties_[key] = simple;
    return kNoErr;
}

// Hands out the host's single surface, cleared to zero, with 4 bytes a pixel and no padding. A
// second call replaces both its size and its pixels, so a pointer to the earlier pixels is stale.
DisplaySurface* SimulatedHost::Surface(int width, int height)
{
    surfacePixels_.assign(size_t(std::max(width, 0)) * size_t(std::max(height, 0)) * 4, 0);
    surface_ = DisplaySurface{surfacePixels_.data(), width, height, width * 4};
    return &surface_;
}

void SimulatedHost::RegisterEntry(std::string const& key, uint32_t descriptorKey, int32_t value)
{
    auto d = std::make_unique<Descriptor>();
    // A new value has the type Integer by default, so setting the number is enough.
    d->values[descriptorKey].integer = value;
    registry_[key] = std::move(d);
}

bool SimulatedHost::HasRegistryEntry(std::string const& key) const
{
    return registry_.count(key) != 0;
}

// A missing entry or key reads as 0; HasRegistryEntry tells a missing entry from a stored 0.
int32_t SimulatedHost::RegistryInteger(std::string const& key, uint32_t descriptorKey) const
{
    auto it = registry_.find(key);
    if (it == registry_.end())
        return 0;
    auto v = it->second->values.find(descriptorKey);
    return v == it->second->values.end() ? 0 : v->second.integer;
}

// Compares addresses, so the port is not followed until it is known to be one of this host's.
int SimulatedHost::PortPlane(void const* port) const
{
    for (size_t i = 0; i < ports_.size(); ++i)
        if (port == &ports_[i])
            return ports_[i];
    return -1;
}

// Copies one plane of region into the caller's memory. The origin is the document or grid point
// that destination's data stands for, and the two axes map each grid coordinate to a document
// coordinate.
OSErr SimulatedHost::ReadPlane(int plane, VRect const& region, int32_t originX, int32_t originY,
                               ReadAxis const& ax, ReadAxis const& ay, PixelMemoryDesc const* destination)
{
    Document const& d = document_;
    int const bits = d.depth;
    // The depth must equal the document's, as samples are copied and not converted. Steps have to
    // be whole bytes, but colBits may exceed the depth, which lets a plug-in gather planes into an
    // interleaved buffer.
    if (!destination || !destination->data || destination->depth != bits || destination->colBits < bits ||
        destination->colBits % 8 || destination->rowBits % 8 || destination->bitOffset % 8 ||
        destination->bitOffset < 0 || ax.den <= 0 || ay.den <= 0)
        return kParamErr;
    int64_t const width = int64_t(region.right) - region.left;
    int64_t const height = int64_t(region.bottom) - region.top;
    // A region that began before the origin would be written in front of the caller's data.
    if (region.left < originX || region.top < originY)
        return kParamErr;
    if (width * height * (bits / 8) > kMaxRequestBytes)
        return kMemFullErr;
    auto* out = static_cast<uint8_t*>(destination->data);
    int64_t const rowBytes = destination->rowBits / 8;
    int64_t const colBytes = destination->colBits / 8;
    for (int64_t y = region.top; y < region.bottom; ++y)
    {
        // Multiplies before it divides, so that the fraction is lost only once. With base 4, from
        // 0, num 3 and den 2, coordinate 3 reads 4 + 9 / 2 = 8.
        int64_t const dy = ay.base + (y - ay.from) * ay.num / ay.den;
        for (int64_t x = region.left; x < region.right; ++x)
        {
            int64_t const dx = ax.base + (x - ax.from) * ax.num / ax.den;
            // Stops with an error here, where Serve would leave zeros. Samples copied before that
            // point stay in the caller's buffer.
            if (dx < 0 || dy < 0 || dx >= d.width || dy >= d.height)
                return kParamErr;
            std::memcpy(out + (y - originY) * rowBytes + (x - originX) * colBytes +
                            destination->bitOffset / 8,
                        d.pixels.data() + (size_t(dy) * size_t(d.width) + size_t(dx)) * d.PixelBytes() +
                            size_t(plane) * size_t(bits / 8),
                        size_t(bits / 8));
        }
    }
    return kNoErr;
}

// Takes a buffer out of service: its bytes are overwritten, but the memory stays allocated for a
// while, so a plug-in that reads a stale pointer gets wrong pixels and not a crash. The pointer
// passed in is null afterwards, and a null one is ignored.
void SimulatedHost::Retire(std::unique_ptr<Served>& buffer)
{
    if (!buffer)
        return;
    std::fill(buffer->bytes.begin(), buffer->bytes.end(), kPoison);
    retired_.push_back(std::move(buffer));
    // Keep the last few released buffers readable (and poisoned); older ones go.
    if (retired_.size() > 12)
        retired_.erase(retired_.begin());
}

// Writes the current output buffer into the document. The served rectangle, the planes and the
// record's outRowBytes describe its layout, so this has to run before any of them is changed for
// the next round.
void SimulatedHost::CommitOutput()
{
    // An empty outServed_ means there is nothing to write, which is also how a failed run drops
    // its output.
    if (!out_ || Empty(outServed_))
        return;
    Document& d = document_;
    int const planes = outHi_ - outLo_ + 1;
    int const bps = d.BytesPerSample();
    // With its automatic masking on, the host mixes the output into the document by the selection
    // (an unselected pixel keeps its samples, a partly selected one lies between); with it off the
    // filter masks for itself and every sample it wrote lands as written.
    bool const masked = record_.autoMask != 0 && record_.haveMask && !d.selection.empty();
    // Whole pixels lie one after another in both: a row's part inside the document is one run.
    bool const wholePixels = outLo_ == 0 && planes == d.Planes() && !masked;
    // Without clipping the plug-in may have been served pixels beyond the document; they are cut
    // off here.
    int32_t const x0 = std::max(outServed_.left, 0);
    int32_t const x1 = std::min(outServed_.right, d.width);
    for (int32_t y = std::max(outServed_.top, 0); y < std::min(outServed_.bottom, d.height) && x0 < x1; ++y)
    {
        uint8_t const* src = out_->bytes.data() + int64_t(y - outServed_.top) * record_.outRowBytes +
                             int64_t(x0 - outServed_.left) * planes * bps;
        uint8_t* dst = d.pixels.data() + (size_t(y) * size_t(d.width) + size_t(x0)) * d.PixelBytes() +
                       size_t(outLo_) * size_t(bps);
        if (wholePixels)
        {
            std::memcpy(dst, src, size_t(x1 - x0) * d.PixelBytes());
            continue;
        }
        // Both pointers advance on each pixel, also on one the selection leaves out, so they stay
        // in step with x.
        for (int32_t x = x0; x < x1; ++x, src += planes * bps, dst += d.PixelBytes())
        {
            // The selection holds 0 for unselected to 255 for fully selected, and an unmasked
            // commit treats each pixel as 255.
            int const m = masked ? d.selection[size_t(y) * size_t(d.width) + size_t(x)] : 255;
            if (m == 255)
                std::memcpy(dst, src, size_t(planes) * size_t(bps));
            else if (m != 0)
                for (int p = 0; p < planes; ++p)
                {
                    double const before = d.Sample(x, y, outLo_ + p);
                    // A sample of 100 with an output of 200 and a selection of 51 becomes 100 +
                    // 100 * 51 / 255 = 120.
                    double const mixed = before + (StoredSample(src + p * bps, bps) - before) * m / 255.0;
                    // Rounded here because SetSample cuts off the fraction.
                    d.SetSample(x, y, outLo_ + p, d.depth == 32 ? mixed : std::round(mixed));
                }
        }
    }
    // Marks the output as written, so that a second call before the next request does nothing.
    outServed_ = VRect{};
}

// Copies planes lo to hi of rect into a new buffer that becomes the current input or output. The
// results are cleared first, so an empty request succeeds with null data and a failed one leaves
// no old pointer.
OSErr SimulatedHost::Serve(VRect rect, int lo, int hi, Fixed rate, bool output, void*& data,
                           int32_t& rowBytes, VRect& served)
{
    data = nullptr;
    rowBytes = 0;
    served = VRect{};
    if (Empty(rect))
        return kNoErr;
    Document const& d = document_;
    // The planes are inclusive at both ends. The smallest rate, 4096 or 1/16, also keeps 0 away
    // from the divisions below.
    if (lo < 0 || hi >= d.Planes() || lo > hi || rate < 65536 / 16)
        return kParamErr;
    if (clipping_)
    {
        // The document's extent on the reduced grid.
        int64_t const w = (int64_t(d.width) * 65536 + rate - 1) / rate;
        // Rounds up, so that the last partial step has a pixel: 101 rows at a rate of 2 give 51,
        // and row 50 reads document row 100.
        int64_t const h = (int64_t(d.height) * 65536 + rate - 1) / rate;
        rect.top = int32_t(std::max<int64_t>(rect.top, 0));
        rect.left = int32_t(std::max<int64_t>(rect.left, 0));
        rect.bottom = int32_t(std::min<int64_t>(rect.bottom, h));
        rect.right = int32_t(std::min<int64_t>(rect.right, w));
        if (Empty(rect))
            return kNoErr;
    }
    // The size is worked out in 64 bits, after clipping, so a huge rectangle over a small document
    // can still be served.
    int const planes = hi - lo + 1;
    int const bps = d.BytesPerSample();
    int64_t const width = int64_t(rect.right) - rect.left;
    int64_t const height = int64_t(rect.bottom) - rect.top;
    if (width * height * planes * bps > kMaxRequestBytes)
        return kMemFullErr;
    int32_t const rb = HostRowBytes(width, int64_t(planes) * bps);
    auto buffer = std::make_unique<Served>();
    // Zeroed, because the loops below skip what lies outside the document and those pixels then
    // read as 0.
    buffer->bytes.assign(size_t(rb) * size_t(height), 0);
    // At full resolution with every plane, a row's part inside the document is one run.
    bool const wholeRows = rate == 65536 && lo == 0 && planes == d.Planes();
    for (int64_t y = 0; y < height; ++y)
    {
        if (wholeRows)
        {
            int64_t const dy = rect.top + y;
            int64_t const x0 = std::max<int64_t>(rect.left, 0);
            int64_t const x1 = std::min<int64_t>(rect.right, d.width);
            if (dy >= 0 && dy < d.height && x0 < x1)
                std::memcpy(buffer->bytes.data() + y * rb + (x0 - rect.left) * planes * bps,
                            d.pixels.data() + (size_t(dy) * size_t(d.width) + size_t(x0)) * d.PixelBytes(),
                            size_t(x1 - x0) * d.PixelBytes());
            continue;
        }
        for (int64_t x = 0; x < width; ++x)
        {
            // Takes the nearest sample up and to the left, without averaging.
            int64_t const dx = ToDocument(rect.left + x, rate);
            int64_t const dy = ToDocument(rect.top + y, rate);
            if (dx < 0 || dy < 0 || dx >= d.width || dy >= d.height)
                continue;
            // Planes lo to hi lie side by side within a pixel, so one copy takes them together.
            std::memcpy(buffer->bytes.data() + y * rb + x * planes * bps,
                        d.pixels.data() + (size_t(dy) * size_t(d.width) + size_t(dx)) * d.PixelBytes() +
                            size_t(lo) * size_t(bps),
                        size_t(planes) * size_t(bps));
        }
    }
    data = buffer->bytes.data();
    rowBytes = rb;
    served = rect;
    // Moving the unique_ptr does not move the bytes, so the data pointer set above stays valid.
    // The planes are noted for CommitOutput.
    if (output)
    {
        out_ = std::move(buffer);
        outLo_ = lo;
        outHi_ = hi;
    }
    else
        in_ = std::move(buffer);
    return kNoErr;
}

// Serves the selection as one byte a pixel, whatever the document's depth. Without a selection it
// succeeds with null data, which the plug-in has to take as no mask. The rectangle is not clipped;
// outside the document the mask is 0.
OSErr SimulatedHost::ServeMask(VRect rect, Fixed rate, void*& data, int32_t& rowBytes)
{
    data = nullptr;
    rowBytes = 0;
    Document const& d = document_;
    if (Empty(rect) || d.selection.empty() || !record_.haveMask)
        return kNoErr;
    if (rate < 65536 / 16)
        return kParamErr;
    int64_t const width = int64_t(rect.right) - rect.left;
    int64_t const height = int64_t(rect.bottom) - rect.top;
    if (width * height > kMaxRequestBytes)
        return kMemFullErr;
    int32_t const rb = HostRowBytes(width, 1);
    mask_ = std::make_unique<Served>();
    mask_->bytes.assign(size_t(rb) * size_t(height), 0);
    for (int64_t y = 0; y < height; ++y)
        for (int64_t x = 0; x < width; ++x)
        {
            int64_t const dx = ToDocument(rect.left + x, rate);
            int64_t const dy = ToDocument(rect.top + y, rate);
            if (dx >= 0 && dy >= 0 && dx < d.width && dy < d.height)
                mask_->bytes[size_t(y * rb + x)] = d.selection[size_t(dy) * size_t(d.width) + size_t(dx)];
        }
    data = mask_->bytes.data();
    rowBytes = rb;
    return kNoErr;
}

// One step of the exchange: takes back the previous buffers, then serves the rectangles now in the
// record. It runs before each continue and whenever the plug-in calls it.
OSErr SimulatedHost::AdvanceState()
{
    log_.push_back("advanceState");
    // Comes first for two reasons: it needs the old buffer and row bytes, which are cleared below,
    // and the new input has to show the pixels the plug-in has just written.
    CommitOutput();
    Retire(in_);
    Retire(out_);
    Retire(mask_);
    record_.inData = record_.outData = record_.maskData = nullptr;
    record_.inRowBytes = record_.outRowBytes = record_.maskRowBytes = 0;
    // Read afresh on each call, since the plug-in sets the flag in the record to say which set of
    // rectangles it fills.
    bool const wide = big_.PluginUsing32BitCoordinates != 0;
    VRect in = wide ? big_.inRect32 : ToVRect(record_.inRect);
    VRect out = wide ? big_.outRect32 : ToVRect(record_.outRect);
    VRect mask = wide ? big_.maskRect32 : ToVRect(record_.maskRect);
    VRect served{};
    OSErr err = Serve(in, record_.inLoPlane, record_.inHiPlane, record_.inputRate, false, record_.inData,
                      record_.inRowBytes, served);
    // The plug-in is told what it got in place of what it asked for; without clipping the
    // rectangle stays as asked.
    if (err == kNoErr && clipping_ && !Empty(in))
        in = served;
    // The output buffer starts with the document's own pixels, so those the plug-in does not touch
    // stay the same when they are committed. Output is at full resolution, whatever the input
    // rate.
    if (err == kNoErr)
        err = Serve(out, record_.outLoPlane, record_.outHiPlane, 65536, true, record_.outData,
                    record_.outRowBytes, outServed_);
    if (err == kNoErr && clipping_ && !Empty(out))
        out = outServed_;
    if (err == kNoErr)
        err = ServeMask(mask, record_.maskRate, record_.maskData, record_.maskRowBytes);
    // Gives back whatever was served before the failure and empties outServed_, so that a
    // half-made round cannot reach the document.
    if (err != kNoErr)
    {
        Retire(in_);
        Retire(out_);
        outServed_ = VRect{};
        record_.inData = record_.outData = record_.maskData = nullptr;
        log_.push_back("advanceState failed " + std::to_string(err));
        return err;
    }
    // What was served, in the form the plug-in reads.
    if (wide)
        big_.inRect32 = in, big_.outRect32 = out;
    // The 16-bit rectangles are set in either case, clamped when the request was in 32 bits.
    record_.inRect = ToRect(in);
    record_.outRect = ToRect(out);
    return kNoErr;
}

// Ends the last round: the output goes into the document before its buffer is retired.
void SimulatedHost::ReleaseBuffers()
{
    CommitOutput();
    Retire(in_);
    Retire(out_);
    Retire(mask_);
    record_.inData = record_.outData = record_.maskData = nullptr;
}

// Runs the plug-in once and answers 0 or the first result that was not. From start on, a failure
// before finish puts the document's pixels back.
int SimulatedHost::RunEntry(FilterEntryPoint entry, bool showDialogs)
{
    if (!entry)
        return -1;
    // Another host may have been made since, and the plug-in's calls have to reach this one.
    gHost = this;
    SetShowDialogs(showDialogs);
    std::vector<uint8_t> const before = document_.pixels;
    // The plug-in's own slot: it may keep a pointer here, and the same variable is passed to each
    // call of this run.
    intptr_t data = 0;
    auto call = [&](int16_t selector)
    {
        int16_t result = 0;
        entry(selector, &record_, &data, &result);
        log_.push_back("selector " + std::to_string(selector) + " -> " + std::to_string(result));
        return int(result);
    };
    auto discard = [&]()
    {
        // A failed or cancelled run leaves the document as it was.
        outServed_ = VRect{};
        ReleaseBuffers();
        document_.pixels = before;
    };
    auto fail = [&](int result)
    {
        discard();
        // Once start succeeded the plug-in holds resources of the run (a launched process, its
        // files): finish is how it lets them go, after a failure as after success.
        call(kFilterSelectorFinish);
        // Needed again, because the plug-in may have called advanceState during finish and so have
        // new buffers or changed pixels.
        discard();
        return result;
    };
    // True while the plug-in still wants pixels: one rectangle that is not empty, in the form it
    // has chosen, is enough.
    auto requests = [&]()
    {
        bool const wide = big_.PluginUsing32BitCoordinates != 0;
        VRect const in = wide ? big_.inRect32 : ToVRect(record_.inRect);
        VRect const out = wide ? big_.outRect32 : ToVRect(record_.outRect);
        VRect const mask = wide ? big_.maskRect32 : ToVRect(record_.maskRect);
        return !Empty(in) || !Empty(out) || !Empty(mask);
    };
    int r = 0;
    // A failure or cancel here or in prepare returns without finish, since start has not yet
    // succeeded.
    if (showDialogs && (r = call(kFilterSelectorParameters)) != 0)
        return r;
    if ((r = call(kFilterSelectorPrepare)) != 0)
        return r;
    if ((r = call(kFilterSelectorStart)) != 0)
    {
        // A failed start cleans up after itself: the host calls nothing more.
        discard();
        return r;
    }
    // The plug-in ends the loop by emptying its three rectangles. If they are empty after start,
    // continue is not called at all, which suits a filter that does its work in start.
    for (int rounds = 0; requests(); ++rounds)
    {
        // Stops a plug-in that does not empty its rectangles, so the test fails with -1 and does
        // not hang.
        if (rounds > 1000000)
            return fail(-1);
        OSErr const served = AdvanceState();
        if (served != kNoErr)
            return fail(served);
        if ((r = call(kFilterSelectorContinue)) != 0)
            return fail(r);
    }
    // The last output is in the document before finish is called, and the result of finish becomes
    // that of the run.
    ReleaseBuffers();
    return call(kFilterSelectorFinish);
}

// Loads a library for a single run, with the fixed entry name and no description, so the
// document's mode and filter case are not checked first. Load errors go to the log and give -1.
int SimulatedHost::RunPlugin(std::string const& path, bool showDialogs)
{
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library)
    {
        char const* why = dlerror();
        log_.push_back(std::string("load failed: ") + (why ? why : path));
        return -1;
    }
    auto entry = reinterpret_cast<FilterEntryPoint>(dlsym(library, kFilterEntryPointName));
    if (!entry)
    {
        log_.push_back(std::string("no entry point ") + kFilterEntryPointName + " in " + path);
        dlclose(library);
        return -1;
    }
    // The library has to stay open until the run is over, as the entry is code inside it.
    int const result = RunEntry(entry, showDialogs);
    dlclose(library);
    return result;
}

} // namespace simhost
