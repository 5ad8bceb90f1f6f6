#include "imaging/core/ScratchPool.h"

#include "imaging/core/Image.h"
#include "imaging/core/JzImageBuffer.h"
#include "platform/memory/AllocatorTuning.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <map>
#include <mutex>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace scratch
{

namespace
{

constexpr std::size_t kHugePageBytes = std::size_t(2) << 20;
constexpr std::size_t kCacheLine = 64;
constexpr std::size_t kDefaultKeptBytes = std::size_t(384) << 20;

class Pool
{
public:
    // Never destroyed: blocks held by static objects may come back during the program's exit.
    static Pool& Instance()
    {
        static Pool* pool = new Pool;
        return *pool;
    }

    std::shared_ptr<unsigned char> Acquire(std::size_t bytes)
    {
        unsigned char* reused = nullptr;
        std::size_t reusedCapacity = 0;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // The smallest free block that fits, unless it is more than twice the request: a
            // whole-photograph block should not serve a thumbnail while the photograph needs it.
            auto const it = free_.lower_bound(bytes);
            if (it != free_.end() && it->first / 2 <= bytes)
            {
                reusedCapacity = it->first;
                reused = it->second.data;
                free_.erase(it);
                kept_ -= reusedCapacity;
            }
            else
            {
                // The pool grows while its free blocks wait for requests they fit: their pages would
                // stay resident beside the new block, and a render's peak would hold every block its
                // stages ever used. They keep their place for those requests, and fault in again then,
                // as the new block does now.
                for (auto& block : free_)
                    if (block.second.resident)
                    {
                        DropPages(block.second.data, block.first);
                        block.second.resident = false;
                    }
            }
        }
        // Held outside the lock: should the pointer's control block fail to come, its deleter
        // gives the block back, which takes the lock.
        if (reused)
            return Hold(reused, reusedCapacity);
        std::size_t const capacity = Rounded(bytes);
        std::size_t const alignment = capacity >= kHugePageBytes ? kHugePageBytes : kCacheLine;
        void* data = std::aligned_alloc(alignment, capacity);
        if (!data)
        {
            // The kept blocks may be what is missing.
            ReleaseKept();
            data = std::aligned_alloc(alignment, capacity);
            if (!data)
                throw std::bad_alloc();
        }
        platform::AdviseHugePages(data, capacity);
        return Hold(static_cast<unsigned char*>(data), capacity);
    }

    void SetLimit(std::size_t bytes)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        limit_ = bytes;
        TrimLocked();
    }

    std::size_t Kept()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return kept_;
    }

    void ReleaseKept()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto const& block : free_)
            std::free(block.second.data);
        free_.clear();
        kept_ = 0;
    }

    void FillKept(unsigned char value)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto& block : free_)
        {
            std::memset(block.second.data, value, block.first);
            block.second.resident = true;
        }
    }

private:
    // A whole number of huge pages from one huge page up, of cache lines below.
    static std::size_t Rounded(std::size_t bytes)
    {
        std::size_t const unit = bytes >= kHugePageBytes ? kHugePageBytes : kCacheLine;
        if (bytes > std::numeric_limits<std::size_t>::max() - unit)
            throw std::bad_alloc();
        return (bytes + unit - 1) / unit * unit;
    }

    // Should the pointer's control block fail to come, its deleter has already given the block back.
    std::shared_ptr<unsigned char> Hold(unsigned char* data, std::size_t capacity)
    {
        return std::shared_ptr<unsigned char>(data,
                                              [this, capacity](unsigned char* p) { Return(p, capacity); });
    }

    void Return(unsigned char* data, std::size_t capacity)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        try
        {
            free_.emplace(capacity, FreeBlock{data, true});
            kept_ += capacity;
        }
        catch (...)
        {
            std::free(data);
            return;
        }
        TrimLocked();
    }

    void TrimLocked()
    {
        while (kept_ > limit_ && !free_.empty())
        {
            auto const largest = std::prev(free_.end());
            kept_ -= largest->first;
            std::free(largest->second.data);
            free_.erase(largest);
        }
    }

    /// Gives the whole pages inside a free block back to the system; the block stays allocated,
    /// its pages reading 0 when touched again.
    static void DropPages(unsigned char* data, std::size_t capacity)
    {
#if defined(__linux__)
        constexpr std::uintptr_t kPage = 4096;
        auto const begin = reinterpret_cast<std::uintptr_t>(data);
        std::uintptr_t const first = (begin + kPage - 1) & ~(kPage - 1);
        std::uintptr_t const last = (begin + capacity) & ~(kPage - 1);
        if (last > first)
            madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
#else
        (void)data;
        (void)capacity;
#endif
    }

    struct FreeBlock
    {
        unsigned char* data;
        /// False once its pages went back to the system, until it is handed out or filled again.
        bool resident;
    };

    std::mutex mutex_;
    std::multimap<std::size_t, FreeBlock> free_;
    std::size_t kept_ = 0;
    std::size_t limit_ = kDefaultKeptBytes;
};

} // namespace

std::shared_ptr<unsigned char> Acquire(std::size_t bytes)
{
    if (bytes < kSmallestPooledBlock)
        return std::shared_ptr<unsigned char>(new unsigned char[bytes == 0 ? 1 : bytes],
                                              std::default_delete<unsigned char[]>());
    return Pool::Instance().Acquire(bytes);
}

std::shared_ptr<unsigned char> AcquireReturned(std::size_t bytes)
{
    if (bytes < kSmallestPooledBlock)
        return Acquire(bytes);
#if defined(__linux__)
    auto map = [bytes]
    { return mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0); };
    void* data = map();
    if (data == MAP_FAILED)
    {
        // The kept blocks may be what is missing.
        ReleaseKept();
        data = map();
        if (data == MAP_FAILED)
            throw std::bad_alloc();
    }
    platform::AdviseHugePages(data, bytes);
    return std::shared_ptr<unsigned char>(static_cast<unsigned char*>(data),
                                          [bytes](unsigned char* p) { munmap(p, bytes); });
#else
    void* const data = std::aligned_alloc(kCacheLine, (bytes + kCacheLine - 1) / kCacheLine * kCacheLine);
    if (!data)
        throw std::bad_alloc();
    return std::shared_ptr<unsigned char>(static_cast<unsigned char*>(data),
                                          [](unsigned char* p) { std::free(p); });
#endif
}

namespace
{

template <class Acquirer>
ImageBlock BytesForImage(IntRect const& bounds, int64_t pixelBytes, int64_t sampleBytes,
                         Acquirer const& acquire)
{
    ImageBlock block;
    block.rowBytes = JzImageBuffer::PaddedRowBytes(bounds.Width(), pixelBytes);
    std::size_t const bytes = JzImageBuffer::CheckedByteCount(bounds.Height(), block.rowBytes);
    // Sample offsets inside the image are int32 arithmetic, as for an owning image.
    if (bytes / static_cast<std::size_t>(sampleBytes) >
        static_cast<std::size_t>(std::numeric_limits<int32_t>::max()))
        throw std::bad_alloc();
    block.bytes = acquire(bytes);
    return block;
}

} // namespace

ImageBlock ImageBytes(IntRect const& bounds, int64_t pixelBytes, int64_t sampleBytes)
{
    return BytesForImage(bounds, pixelBytes, sampleBytes, [](std::size_t bytes) { return Acquire(bytes); });
}

ImageBlock ReturnedImageBytes(IntRect const& bounds, int64_t pixelBytes, int64_t sampleBytes)
{
    return BytesForImage(bounds, pixelBytes, sampleBytes,
                         [](std::size_t bytes) { return AcquireReturned(bytes); });
}

template <class T> std::shared_ptr<SingleChannelImage<T>> Image(IntRect const& bounds)
{
    ImageBlock const block =
        ImageBytes(bounds, static_cast<int64_t>(sizeof(T)), static_cast<int64_t>(sizeof(T)));
    std::shared_ptr<unsigned char> const bytes = block.bytes;
    T* const data = reinterpret_cast<T*>(bytes.get());
    return std::shared_ptr<SingleChannelImage<T>>(new SingleChannelImage<T>(bounds, data, block.rowBytes),
                                                  [bytes](SingleChannelImage<T>* image) { delete image; });
}

void SetKeptBytesLimit(std::size_t bytes)
{
    Pool::Instance().SetLimit(bytes);
}

std::size_t KeptBytes()
{
    return Pool::Instance().Kept();
}

void ReleaseKept()
{
    Pool::Instance().ReleaseKept();
}

void FillKept(unsigned char value)
{
    Pool::Instance().FillKept(value);
}

template std::shared_ptr<SingleChannelImage<bool>> Image<bool>(IntRect const&);
template std::shared_ptr<SingleChannelImage<unsigned char>> Image<unsigned char>(IntRect const&);
template std::shared_ptr<SingleChannelImage<unsigned short>> Image<unsigned short>(IntRect const&);
template std::shared_ptr<SingleChannelImage<float>> Image<float>(IntRect const&);

} // namespace scratch
