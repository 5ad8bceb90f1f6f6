// The host access layer's colour services: what the host can convert, colour conversion with
// fixed fallbacks, the host's colours, images converted by the colour-space suite, and grey in any
// pixel's own space.

#include "imaging/core/SampleTraits.h"
#include "plugins/photoshop/HostGlobals.h"
#include "plugins/photoshop/JzPhotoshopUtil.h"
#include "plugins/photoshop/detail/HostProbeCaches.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

using namespace hostapi;

namespace
{

// Any colour will do for a probe: the probes look at the error code alone and drop the converted
// components.
int16_t const kProbeColor[4] = {50, 100, 150, 200};
// Positions here are the rows (from) and columns (to) of ColourCaches::table. Another space would
// need the table and the loops that fill it widened too.
int16_t const kProbeSpaces[3] = {kCSRGB, kCSGray, kCSCMYK};

// The colour probes' answers, found once per load of the plug-in.
struct ColourCaches
{
    bool oneProbeDone = false;
    bool oneProbeAnswer = false;
    bool tableDone = false;
    bool table[3][3] = {};
    // Per sample type (uint8, uint16, float): the grey-to-CMYK probe done, and its answer.
    bool grayProbed[3] = {};
    bool grayHostCmyk[3] = {};
};
ColourCaches gCaches;

// Answers -1 for a space that has no place in the table, so a caller must test the index before
// using it.
int ProbeIndex(int16_t space)
{
    for (int i = 0; i < 3; ++i)
        if (kProbeSpaces[i] == space)
            return i;
    return -1;
}

// Converts in place: components are overwritten on success and keep their input values on an
// error. A null record or a missing service comes back as kParamErr, like a failure of the host.
OSErr HostConvert(int16_t from, int16_t to, int16_t components[4])
{
    FilterRecord* r = gFilterRecord;
    if (!r || !r->colorServices)
        return kParamErr;
    // Value-initialised, so that no field left unset below reaches the host with a random value.
    ColorServicesInfo info{};
    info.infoSize = sizeof(info);
    info.selector = kCSConvertColor;
    info.sourceSpace = from;
    info.resultSpace = to;
    std::copy(components, components + 4, info.colorComponents);
    OSErr const err = r->colorServices(&info);
    if (err == kNoErr)
        std::copy(info.colorComponents, info.colorComponents + 4, components);
    return err;
}

} // namespace

// Puts the single probe, the table and the three grey probes back to unasked, so the next question
// of each kind goes to the host again.
void hostprobes::ForgetColourProbes()
{
    gCaches = ColourCaches();
}

// Tries RGB to CMYK once and keeps the answer, failure included: a first question asked while
// gFilterRecord is null stays false until ForgetColourProbes runs.
bool JzPhotoshopUtil::Host_Can_Convert_Colors()
{
    if (!gCaches.oneProbeDone)
    {
        gCaches.oneProbeDone = true;
        int16_t c[4] = {kProbeColor[0], kProbeColor[1], kProbeColor[2], kProbeColor[3]};
        gCaches.oneProbeAnswer =
            gFilterRecord && gFilterRecord->colorServices && HostConvert(kCSRGB, kCSCMYK, c) == 0;
    }
    return gCaches.oneProbeAnswer;
}

// The first question fills all nine pairs, whichever pair was asked, and later ones only look up.
// A space outside kProbeSpaces answers false, which sends Convert_Color to its fixed formulas.
bool JzPhotoshopUtil::Host_Can_Convert_Colors(int16_t from, int16_t to)
{
    if (!gCaches.tableDone)
    {
        gCaches.tableDone = true;
        bool const host = gFilterRecord && gFilterRecord->colorServices;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
            {
                // A fresh copy for each pair, because a successful HostConvert leaves the
                // converted colour in c.
                int16_t c[4] = {kProbeColor[0], kProbeColor[1], kProbeColor[2], kProbeColor[3]};
                gCaches.table[i][j] = host && HostConvert(kProbeSpaces[i], kProbeSpaces[j], c) == 0;
            }
    }
    int const i = ProbeIndex(from);
    int const j = ProbeIndex(to);
    return i >= 0 && j >= 0 && gCaches.table[i][j];
}

// Hands the caller's own record to the host without consulting the probes. Unlike with
// HostConvert, the caller fills in the size and selector and finds the result in the same record.
int JzPhotoshopUtil::SafeColorServices(ColorServicesInfo* info)
{
    if (!gFilterRecord || !gFilterRecord->colorServices)
        return kParamErr;
    return gFilterRecord->colorServices(info);
}

// The result starts as a plain copy of the input. It stays so for equal spaces, for a pair with no
// formula below, and when the host passed the probe but fails on this colour, since the formulas
// run only where the probe said no.
void JzPhotoshopUtil::Convert_Color(int16_t from, int16_t const in[4], int16_t to, int16_t out[4])
{
    std::copy(in, in + 4, out);
    if (from == to)
        return;
    if (Host_Can_Convert_Colors(from, to))
    {
        int16_t c[4] = {in[0], in[1], in[2], in[3]};
        if (HostConvert(from, to, c) == kNoErr)
            std::copy(c, c + 4, out);
        return;
    }
    if (to == kCSGray)
    {
        // With 255 as no ink, the black sample already reads as a brightness and serves as the
        // grey; the colour inks are ignored. RGB takes the rounded mean: 10, 20, 32 gives (62 + 1)
        // / 3 = 21, where the exact mean is 20.67.
        if (from == kCSCMYK)
            out[0] = in[3];
        else if (from == kCSRGB)
            out[0] = int16_t((in[0] + in[1] + in[2] + 1) / 3);
    }
    else if (to == kCSRGB)
    {
        // From CMYK, each ink sample is scaled by the black and rounded: 128 with black 128 gives
        // 64.25, stored as 64.
        if (from == kCSGray)
            out[0] = out[1] = out[2] = in[0];
        else if (from == kCSCMYK)
            for (int i = 0; i < 3; ++i)
                out[i] = int16_t(std::floor(in[i] * (in[3] / 255.0) + 0.5));
    }
    else if (to == kCSCMYK)
    {
        if (from == kCSGray)
        {
            out[0] = out[1] = out[2] = 0;
            out[3] = in[0];
        }
        else if (from == kCSRGB)
        {
            // The host's components count 255 as no ink: each colour ink is its channel's distance
            // below the brightest channel, and the black stands at that brightest channel.
            int const m = std::max({in[0], in[1], in[2]});
            // RGB 200, 100, 50 has m = 200 and gives 255, 155, 105, 200. No channel exceeds m, so
            // inputs from 0 to 255 stay within that range.
            out[0] = int16_t(in[0] - m + 255);
            out[1] = int16_t(in[1] - m + 255);
            out[2] = int16_t(in[2] - m + 255);
            out[3] = int16_t(m);
        }
    }
}

// The record holds 16 bits a channel and the high byte is kept: 0x80FF gives 128. gFilterRecord
// must be set.
void JzPhotoshopUtil::GetForegroundColor(uint8_t& r, uint8_t& g, uint8_t& b)
{
    RGBColor const& c = gFilterRecord->foreground;
    r = uint8_t(c.red >> 8), g = uint8_t(c.green >> 8), b = uint8_t(c.blue >> 8);
}

void JzPhotoshopUtil::GetBackgroundColor(uint8_t& r, uint8_t& g, uint8_t& b)
{
    RGBColor const& c = gFilterRecord->background;
    r = uint8_t(c.red >> 8), g = uint8_t(c.green >> 8), b = uint8_t(c.blue >> 8);
}

// Writes into a new image with the same bounds and puts it in the caller's pointer only at the
// end, so other holders of the old image keep it, and a failed allocation leaves the pointer as it
// was.
JzResult JzPhotoshopUtil::ConvertByteImageColorSpace(std::shared_ptr<Image<unsigned char>>& image,
                                                     PixelOrganization const& target)
{
    Image<unsigned char> const& source = *image;
    PixelOrganization const org(target.space, target.colorChannels, false, target.straightAlpha != 0,
                                target.alphaLast != 0);
    std::shared_ptr<Image<unsigned char>> result;
    std::vector<Color8> records;
    try
    {
        result = std::make_shared<Image<unsigned char>>(org, source.bounds());
        // A negative width cast to size_t would ask for an enormous vector; it counts as no
        // records instead.
        records.resize(size_t(std::max(source.bounds().Width(), 0)));
    }
    catch (std::bad_alloc const&)
    {
        return JzResult::kOutOfMemory;
    }
    if (s_PSColorSpaceSuite)
    {
        PixelOrganization const& from = source.organization;
        int16_t const fromSpace = PixelOrgSpaceToColorServicesSpace(from.space);
        int16_t const toSpace = PixelOrgSpaceToColorServicesSpace(target.space);
        IntRect const b = source.bounds();
        int const fromStep = from.totalChannels;
        int const toStep = org.totalChannels;
        // Which samples of a source pixel fill which record bytes, and which record bytes go back.
        int const fromFirst = from.space == ColorSpace::Gray ? 3 : from.space == ColorSpace::CMYK ? 0 : 1;
        int const toFirst = target.space == ColorSpace::Gray ? 3 : target.space == ColorSpace::CMYK ? 0 : 1;
        // A record has four bytes, so starting at byte 1 leaves room for three samples, at byte 3
        // for one. The second limit keeps the loops within the samples a pixel has.
        int const fromCount = std::min(4 - fromFirst, from.colorChannels);
        int const toCount = std::min(4 - toFirst, toStep);
        for (int y = b.y0; y < b.y1; ++y)
        {
            unsigned char const* p = source.PixelAddress(b.x0, y);
            for (auto& c : records)
            {
                // The records still hold the previous row's converted colours, so bytes that no
                // source sample fills must be cleared.
                c = Color8{{0, 0, 0, 0}};
                for (int k = 0; k < fromCount; ++k)
                    c.c[fromFirst + k] = p[from.ColorStart() + k];
                p += fromStep;
            }
            // The suite counts in int16: wide rows go in pieces.
            for (size_t at = 0; at < records.size(); at += 32767)
                s_PSColorSpaceSuite->Convert8(fromSpace, toSpace, records.data() + at,
                                              int16_t(std::min<size_t>(32767, records.size() - at)));
            unsigned char* q = result->PixelAddress(b.x0, y);
            for (auto const& c : records)
            {
                for (int k = 0; k < toCount; ++k)
                    q[k] = c.c[toFirst + k];
                q += toStep;
            }
        }
    }
    image = result;
    return JzResult::kSuccess;
}

namespace
{

// Has no general definition, so GrayFramebuffer fails to compile for a sample type without a
// specialisation.
template <class T> struct GrayTraits;
template <> struct GrayTraits<unsigned char>
{
    static constexpr int kIndex = 0;
    static double Full() { return FullScaleOf<unsigned char, double>(); }
    static int To8(unsigned char g) { return g; }
    static unsigned char From8(int c) { return static_cast<unsigned char>(c); }
    // Truncates: 0.5 gives 127. No lower limit is needed, since the CMYK formulas that use it
    // never go below 0.4 for unsigned samples.
    static unsigned char Scaled(double v) { return static_cast<unsigned char>(std::min(1.0, v) * 255.0); }
    static unsigned char LabNeutral() { return 127; }
};
template <> struct GrayTraits<unsigned short>
{
    static constexpr int kIndex = 1;
    static double Full() { return FullScaleOf<unsigned short, double>(); }
    // Adding half of 32768 before the shift rounds to nearest: 16384 gives 4194304 >> 15 = 128.
    static int To8(unsigned short g) { return (int(g) * 255 + 16384) >> 15; }
    // 128 gives 4194432 / 255 = 16448 after integer division.
    static unsigned short From8(int c) { return static_cast<unsigned short>((c * 32768 + 128) / 255); }
    static unsigned short Scaled(double v) { return static_cast<unsigned short>(std::min(1.0, v) * 32768.0); }
    static unsigned short LabNeutral() { return 16384; }
};
template <> struct GrayTraits<float>
{
    static constexpr int kIndex = 2;
    static double Full() { return 1.0; }
    // Float samples can lie outside 0 to 1, so the clamp comes before the cast, which is undefined
    // for a double that int can't hold.
    static int To8(float g) { return int(std::clamp(std::floor(double(g) * 255.0 + 0.5), 0.0, 255.0)); }
    static float From8(int c) { return float(c) / 255.0f; }
    static float Scaled(double v) { return float(v); } // stored without the limit
    static float LabNeutral() { return 0.5f; }
};

} // namespace

// Fills the colour samples by the rule of the pixel's space and leaves those before ColorStart
// alone. The grey comes in the pixel's own sample type.
template <class T> void JzPhotoshopUtil::GrayFramebuffer(Pixel<T>& pixel, T gray)
{
    using Traits = GrayTraits<T>;
    // Runs at the first pixel of each sample type, whatever its space, so that a host without this
    // conversion isn't asked again for every CMYK pixel.
    if (!gCaches.grayProbed[Traits::kIndex])
    {
        gCaches.grayProbed[Traits::kIndex] = true;
        int16_t zero[4] = {0, 0, 0, 0};
        gCaches.grayHostCmyk[Traits::kIndex] = HostConvert(kCSGray, kCSCMYK, zero) == kNoErr;
    }
    int const at = pixel.ColorStart();
    switch (pixel.organization.space)
    {
    case ColorSpace::CMYK:
    {
        int16_t c[4] = {int16_t(Traits::To8(gray)), 0, 0, 0};
        if (gCaches.grayHostCmyk[Traits::kIndex] && HostConvert(kCSGray, kCSCMYK, c) == kNoErr)
        {
            for (int k = 0; k < 4; ++k)
                pixel[at + k] = Traits::From8(c[k]);
            return;
        }
        // Used when the probe or this colour's conversion failed. Black keeps the grey itself
        // while the inks rise in a line to full: in bytes, grey 0 gives 102, 127, 127, 0 and grey
        // 255 gives 255 in all four.
        double const x = double(gray) / Traits::Full();
        pixel[at] = Traits::Scaled(0.6 * x + 0.4);
        pixel[at + 1] = Traits::Scaled((x + 1.0) * 0.5);
        pixel[at + 2] = Traits::Scaled((x + 1.0) * 0.5);
        pixel[at + 3] = gray;
        return;
    }
    case ColorSpace::Lab:
        // Lightness carries the grey; the other two channels sit mid-range, which means no colour.
        pixel[at] = gray;
        pixel[at + 1] = pixel[at + 2] = Traits::LabNeutral();
        return;
    default:
        // The second limit keeps the writes inside the pixel's fixed sample array, however many
        // channels the organisation states.
        for (int k = 0; k < pixel.organization.colorChannels && at + k < Pixel<T>::kMaxSamples; ++k)
            pixel[at + k] = gray;
    }
}

// The template body is in this source file, so each sample type used elsewhere must be
// instantiated here.
template void JzPhotoshopUtil::GrayFramebuffer<unsigned char>(Pixel<unsigned char>&, unsigned char);
template void JzPhotoshopUtil::GrayFramebuffer<unsigned short>(Pixel<unsigned short>&, unsigned short);
template void JzPhotoshopUtil::GrayFramebuffer<float>(Pixel<float>&, float);
