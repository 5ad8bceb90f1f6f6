#pragma once

#include "imaging/core/IntRect.h"
#include "imaging/core/JzImageBuffer.h"
#include "imaging/core/PixelOrganization.h"
#include "imaging/core/ProgressUpdateSink.h"
#include "imaging/core/Vector2.h"

#include <cstddef>
#include <cstdint>

// Template definitions that are not needed inline live in ImageImpl.h; Image.cpp
// instantiates them for unsigned char, unsigned short, float, double and bool. Code that
// needs another sample type (e.g. a record per pixel) includes ImageImpl.h and
// instantiates for it.

/// A pixel's organisation and its samples. A standalone pixel points `samples` at its own
/// `values`; the pixel of an image iterator points it into the image, so reading and
/// writing through it reads and writes the image.
template <class T> class Pixel
{
public:
    /// Enough for CMYK plus alpha.
    static constexpr int kMaxSamples = 5;

    PixelOrganization organization;
    T values[kMaxSamples]{};
    T* samples = values;

    /// Single-channel organisation, samples zero.
    Pixel() = default;
    explicit Pixel(PixelOrganization const& org) : organization(org) {}
    /// Copies the other pixel's samples into this pixel's own storage (a snapshot, also
    /// when the other pixel points into an image).
    Pixel(Pixel const& other) : organization(other.organization) { CopySamplesFrom(other); }
    /// Takes the other pixel's organisation and writes its samples through `samples`
    /// (into the image, for an iterator's pixel).
    Pixel& operator=(Pixel const& other)
    {
        if (this != &other)
        {
            organization = other.organization;
            CopySamplesFrom(other);
        }
        return *this;
    }

    T& operator[](int i) { return samples[i]; }
    T const& operator[](int i) const { return samples[i]; }

    int32_t ColorStart() const { return organization.ColorStart(); }
    int32_t AlphaIndex() const { return organization.AlphaIndex(); }

    /// Grey value in the pixel's own sample scale (0..255, 0..32768 or 0..1), by colour space;
    /// 0 for spaces without a grey meaning (e.g. None).
    T Luminance() const { return PixelLuminance(organization, samples); }

    /// Composites foreground (straight alpha) over background into this pixel; this pixel may
    /// share its samples with either input. T = unsigned char, unsigned short; defined in
    /// imaging/operations/Compositing.cpp.
    void CompositeFramebuffer(Pixel<T> const& foreground, Pixel<T> const& background);

private:
    void CopySamplesFrom(Pixel const& other)
    {
        int n = other.organization.totalChannels;
        if (n > kMaxSamples)
            n = kMaxSamples;
        if (n < 0)
            n = 0;
        for (int i = 0; i < n; ++i)
            samples[i] = other.samples[i];
    }
};

/// Grey value of the samples of one pixel of organisation org (see Pixel::Luminance).
template <class T> T PixelLuminance(PixelOrganization const& org, T const* samples);

/// A read-only pixel inside an image: what the read-only walks hand out.
template <class T> class ConstPixel
{
public:
    PixelOrganization organization;
    T const* samples = nullptr;

    ConstPixel() = default;
    explicit ConstPixel(PixelOrganization const& org, T const* samples_ = nullptr)
        : organization(org), samples(samples_)
    {
    }

    T const& operator[](int i) const { return samples[i]; }
    int32_t ColorStart() const { return organization.ColorStart(); }
    int32_t AlphaIndex() const { return organization.AlphaIndex(); }
    /// As Pixel::Luminance.
    T Luminance() const { return PixelLuminance(organization, samples); }
};

/// An image of interleaved samples over absolute bounds. Pixel (x, y), sample c lies at
/// data() + (y - y0) x rowStep + (x - x0) x pixelStep + c. Shared through std::shared_ptr;
/// copying the object never duplicates pixels (CopyFrom does).
/// The walk protocol of every image iterator: construct over an image, Start, then while
/// Iterating(): work on the current pixel, operator++.
class ImageWalkInterface
{
public:
    ImageWalkInterface() = default;
    ImageWalkInterface(ImageWalkInterface const&) = delete;
    ImageWalkInterface& operator=(ImageWalkInterface const&) = delete;
    virtual ~ImageWalkInterface() = default;
    virtual void Start(IntRect const& rect, ProgressUpdateSink& sink, double from, double to) = 0;
    virtual void Start(ProgressUpdateSink& sink, double from, double to) = 0;
    virtual void operator++(int) = 0;
    virtual bool Iterating() const = 0;
    virtual bool AtRowStart() const = 0;
};

/// A walk over the clipped rectangle of an image, line by line (rows, or columns with
/// kColumns), with progress reported once per finished line, the last report being exactly
/// `to`. Derived (CRTP) names where the walk points: its Cursor() is the sample pointer.
template <class Derived, class ImageT, bool kColumns> class ImageWalk : public ImageWalkInterface
{
public:
    ImageT* image;
    IntRect rect;
    Vector2<int> position;
    uint32_t done = 0;
    uint32_t total = 0;
    /// Never null; re-pointed by every Start, hence not a reference.
    ProgressUpdateSink* sink = &NoProgress();
    double from = 0.0;
    double to = 0.0;
    int32_t step = 0;
    int32_t lineSkip = 0;

    explicit ImageWalk(ImageT& img) : image(&img) {}

    void Start(IntRect const& rect_, ProgressUpdateSink& sink_, double from_, double to_) override
    {
        IntRect const r = rect_.Intersection(image->bounds());
        rect = r;
        if (r.IsEmpty())
        {
            position = kColumns ? Vector2<int>(r.x1, r.y0) : Vector2<int>(r.x0, r.y1);
            return;
        }
        position = Vector2<int>(r.x0, r.y0);
        static_cast<Derived*>(this)->Cursor() = image->PixelAddress(r.x0, r.y0);
        step = kColumns ? image->rowStep : image->pixelStep;
        lineSkip = kColumns ? image->pixelStep - r.Height() * image->rowStep
                            : image->rowStep - r.Width() * image->pixelStep;
        done = 0;
        total = static_cast<uint32_t>(r.Width()) * static_cast<uint32_t>(r.Height());
        sink = &sink_;
        from = from_;
        to = to_;
    }
    void Start(ProgressUpdateSink& sink_, double from_, double to_) override
    {
        Start(image->bounds(), sink_, from_, to_);
    }
    void operator++(int) override
    {
        ++done;
        int& along = kColumns ? position.y : position.x;
        int& across = kColumns ? position.x : position.y;
        if (++along < (kColumns ? rect.y1 : rect.x1))
        {
            static_cast<Derived*>(this)->Cursor() += step;
            return;
        }
        along = kColumns ? rect.y0 : rect.x0;
        // The pointer is not moved past the last line, so it never leaves the buffer.
        if (++across < (kColumns ? rect.x1 : rect.y1))
            static_cast<Derived*>(this)->Cursor() += step + lineSkip;
        sink->SetProgress(from + (to - from) * (static_cast<double>(done) / static_cast<double>(total)));
    }
    bool Iterating() const override { return kColumns ? position.x < rect.x1 : position.y < rect.y1; }
    bool AtRowStart() const override { return kColumns ? position.y == rect.y0 : position.x == rect.x0; }
};

template <class T> class Image
{
public:
    using SampleType = T;

    PixelOrganization organization;
    JzImageBuffer buffer;
    /// The buffer's steps in units of T.
    int32_t pixelStep = 0;
    int32_t rowStep = 0;
    int32_t rowPixelStep = 0;

    /// Owning image; pixel values are undefined until written. Throws std::bad_alloc when
    /// the size does not fit.
    Image(PixelOrganization const& organization, IntRect const& bounds);
    /// Wraps storage owned elsewhere (rowBytes in bytes); it must outlive the image.
    Image(PixelOrganization const& organization, IntRect const& bounds, T* data, int rowBytes);
    /// A view of `source` over rect (which must lie inside source's bounds, else
    /// std::invalid_argument): same organisation and layout, shares the samples, owns
    /// nothing. It must not outlive source.
    Image(Image<T>& source, IntRect const& rect);

    Image(Image const&) = delete;
    Image& operator=(Image const&) = delete;
    Image(Image&&) noexcept = default;
    Image& operator=(Image&&) noexcept = default;
    ~Image() = default;

    IntRect const& bounds() const { return buffer.bounds; }
    int32_t width() const { return buffer.Width(); }
    int32_t height() const { return buffer.Height(); }
    int32_t channels() const { return organization.totalChannels; }
    T* data() { return reinterpret_cast<T*>(buffer.data); }
    T const* data() const { return reinterpret_cast<T const*>(buffer.data); }
    /// First sample of pixel (x, y); no range check.
    T* PixelAddress(int x, int y)
    {
        return data() + static_cast<ptrdiff_t>(y - buffer.bounds.y0) * rowStep +
               static_cast<ptrdiff_t>(x - buffer.bounds.x0) * pixelStep;
    }
    T const* PixelAddress(int x, int y) const
    {
        return data() + static_cast<ptrdiff_t>(y - buffer.bounds.y0) * rowStep +
               static_cast<ptrdiff_t>(x - buffer.bounds.x0) * pixelStep;
    }
    T* PixelAddress(Vector2<int> const& p) { return PixelAddress(p.x, p.y); }
    T const* PixelAddress(Vector2<int> const& p) const { return PixelAddress(p.x, p.y); }

    /// Copies the pixels of rect (clipped to both images) from source, reconciling the two
    /// organisations: same layout copies rows as blocks; alpha first vs last moves each
    /// sample to its role's position; otherwise the colour samples both pixels have are
    /// copied unconverted and the destination's alpha keeps its value.
    void CopyFrom(Image<T> const& source, IntRect const& rect);
    /// Sets every sample (colour and alpha) of the pixels of rect (clipped to the bounds).
    void Fill(T const& value, IntRect const& rect);
    /// Writes the pixel's colour, and its alpha when both have alpha, into every pixel of
    /// rect (clipped to the bounds). The pixel is expected to have this image's organisation.
    void Fill(Pixel<T> const& pixel, IntRect const& rect);
    /// Copies one pixel's raw bytes (buffer.bytesPerPixel of them) into every pixel of rect
    /// (clipped to the bounds).
    void FillBytes(unsigned char const* pixelBytes, IntRect const& rect);

    // ---- Iterators -------------------------------------------------------------------
    // Usage: construct over an image, Start, then while Iterating(): work on the current
    // pixel, operator++. Progress is reported once per finished line, the last report of a
    // walk being exactly `to`. A rectangle reaching outside the bounds is clipped to them.

    /// Walks that may write through their pixel and read-only walks share one protocol.
    using IteratorInterface = ImageWalkInterface;
    using ConstIteratorInterface = ImageWalkInterface;

    /// Rows top to bottom, each row left to right.
    class LeftToRightTopToBottomIterator final
        : public ImageWalk<LeftToRightTopToBottomIterator, Image<T>, false>
    {
    public:
        /// Points at the current pixel of the image after Start.
        Pixel<T> pixel;

        explicit LeftToRightTopToBottomIterator(Image<T>& img)
            : ImageWalk<LeftToRightTopToBottomIterator, Image<T>, false>(img), pixel(img.organization)
        {
        }
        T*& Cursor() { return pixel.samples; }
    };

    /// Columns left to right, each column top to bottom.
    class TopToBottomLeftToRightIterator final
        : public ImageWalk<TopToBottomLeftToRightIterator, Image<T>, true>
    {
    public:
        Pixel<T> pixel;

        explicit TopToBottomLeftToRightIterator(Image<T>& img)
            : ImageWalk<TopToBottomLeftToRightIterator, Image<T>, true>(img), pixel(img.organization)
        {
        }
        T*& Cursor() { return pixel.samples; }
    };

    /// Rows, read-only.
    class LeftToRightTopToBottomConstIterator final
        : public ImageWalk<LeftToRightTopToBottomConstIterator, Image<T> const, false>
    {
    public:
        ConstPixel<T> pixel;

        explicit LeftToRightTopToBottomConstIterator(Image<T> const& img)
            : ImageWalk<LeftToRightTopToBottomConstIterator, Image<T> const, false>(img),
              pixel(img.organization)
        {
        }
        T const*& Cursor() { return pixel.samples; }
    };
};

/// One sample per pixel (space None), with a value for positions outside the bounds.
template <class T> class SingleChannelImage : public Image<T>
{
public:
    /// What samplers and safe reads return outside the bounds; value-initialised (zero).
    T outsideValue{};

    explicit SingleChannelImage(IntRect const& bounds);
    /// Wraps storage owned elsewhere (rowBytes in bytes).
    SingleChannelImage(IntRect const& bounds, T* data, int rowBytes);
    /// A view of source over rect (inside source's bounds); outsideValue is copied.
    SingleChannelImage(SingleChannelImage<T>& source, IntRect const& rect);

    SingleChannelImage(SingleChannelImage const&) = delete;
    SingleChannelImage& operator=(SingleChannelImage const&) = delete;
    SingleChannelImage(SingleChannelImage&&) noexcept = default;
    SingleChannelImage& operator=(SingleChannelImage&&) noexcept = default;

    using Image<T>::CopyFrom;
    /// Copies the samples where the two bounds overlap; outsideValue is not copied.
    void CopyFrom(SingleChannelImage<T> const& source);

    /// Every sample inside the bounds equals value, compared exactly (a NaN sample never does;
    /// records without == compare by their bytes); true for empty bounds.
    bool IsUniform(T value) const;

    /// The sample at (x, y), or outsideValue outside the bounds.
    T const& ValueAt(int x, int y) const
    {
        return this->bounds().Contains(x, y) ? *this->PixelAddress(x, y) : outsideValue;
    }

    /// Walks that may write through their pixel and read-only walks share one protocol.
    using IteratorInterface = ImageWalkInterface;
    using ConstIteratorInterface = ImageWalkInterface;

    class LeftToRightTopToBottomIterator final
        : public ImageWalk<LeftToRightTopToBottomIterator, SingleChannelImage<T>, false>
    {
    public:
        T* current = nullptr;

        explicit LeftToRightTopToBottomIterator(SingleChannelImage<T>& img)
            : ImageWalk<LeftToRightTopToBottomIterator, SingleChannelImage<T>, false>(img)
        {
        }
        T*& Cursor() { return current; }
    };

    class LeftToRightTopToBottomConstIterator final
        : public ImageWalk<LeftToRightTopToBottomConstIterator, SingleChannelImage<T> const, false>
    {
    public:
        T const* current = nullptr;

        explicit LeftToRightTopToBottomConstIterator(SingleChannelImage<T> const& img)
            : ImageWalk<LeftToRightTopToBottomConstIterator, SingleChannelImage<T> const, false>(img)
        {
        }
        T const*& Cursor() { return current; }
    };
};

/// Storage owned elsewhere that may only be read, seen as an image I (Image<T> or
/// SingleChannelImage<T>): the read-only counterpart of the images' wrapping constructors. The
/// view hands its image out const only, so nothing writes through it. The storage must outlive
/// the view.
template <class I> class ReadOnlyView
{
public:
    using Sample = typename I::SampleType;

    /// As Image's wrapping constructor (I = Image<T>).
    ReadOnlyView(PixelOrganization const& organization, IntRect const& bounds, Sample const* data,
                 int rowBytes)
        : image_(organization, bounds, Storage(data), rowBytes)
    {
    }
    /// As SingleChannelImage's wrapping constructor (I = SingleChannelImage<T>).
    ReadOnlyView(IntRect const& bounds, Sample const* data, int rowBytes)
        : image_(bounds, Storage(data), rowBytes)
    {
    }

    I const& operator*() const { return image_; }
    I const* operator->() const { return &image_; }
    operator I const&() const { return image_; }

private:
    // The images wrap writable storage only; this class is what keeps the storage unwritten.
    static Sample* Storage(Sample const* data) { return const_cast<Sample*>(data); }

    I image_;
};

extern template class Pixel<unsigned char>;
extern template class Pixel<unsigned short>;
extern template class Pixel<float>;
extern template class Pixel<double>;
extern template class Image<unsigned char>;
extern template class Image<unsigned short>;
extern template class Image<float>;
extern template class Image<double>;
extern template class Image<bool>;
extern template class SingleChannelImage<unsigned char>;
extern template class SingleChannelImage<unsigned short>;
extern template class SingleChannelImage<float>;
extern template class SingleChannelImage<double>;
extern template class SingleChannelImage<bool>;
