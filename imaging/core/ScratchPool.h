#pragma once

// Large working buffers kept for the next call instead of being freed. A whole-photograph scratch
// image costs a page fault per 4 KiB on its first touch; the C allocator keeps freed blocks for
// reuse only on the main thread's heap, so a buffer freed on a pool thread goes back to the system
// and the next call, on whatever thread, faults all of its pages in again. The pool keeps freed
// blocks itself, up to a limit, and hands the best fitting one to the next request from any thread.

#include "imaging/core/IntRect.h"

#include <cstddef>
#include <cstdint>
#include <memory>

template <class T> class SingleChannelImage;

namespace scratch
{

/// Requests below this are plain allocations, freed as usual: the pool is for whole-image buffers.
constexpr std::size_t kSmallestPooledBlock = std::size_t(1) << 20;

/// At least `bytes` bytes, aligned to 64 (to 2 MiB from 2 MiB up, and asked to be backed by huge
/// pages), with whatever content the last user left. The block goes back to the pool when the last
/// copy of the pointer goes, from any thread. Throws std::bad_alloc when memory runs out.
std::shared_ptr<unsigned char> Acquire(std::size_t bytes);

/// A single-channel image over a pooled block, rows padded as an owning image's; its samples are
/// whatever the block held. The image holds the block. Throws std::bad_alloc for bounds whose
/// buffer an owning image would refuse as well.
template <class T> std::shared_ptr<SingleChannelImage<T>> Image(IntRect const& bounds);

/// At least `bytes` bytes for a buffer that one step fills and reads and then lets go, such as a
/// whole-photograph conversion, never kept by the pool. Where the system maps them on their own
/// their pages go back to it with the last copy of the pointer: from the C allocator's heap a
/// freed block that large stays resident beside the working images of the stages after it, and
/// nothing of that size asks for it again. Contents unset. Throws std::bad_alloc when memory runs
/// out.
std::shared_ptr<unsigned char> AcquireReturned(std::size_t bytes);

/// Pooled bytes for an image over some bounds, with the row length an owning image of that
/// geometry would have; the image wrapping them must not outlive `bytes`.
struct ImageBlock
{
    std::shared_ptr<unsigned char> bytes;
    int32_t rowBytes = 0;
};

/// The block for an image over bounds whose pixels take pixelBytes bytes in samples of
/// sampleBytes (ImageBlock). Throws std::bad_alloc for a geometry an owning image would refuse
/// as well.
ImageBlock ImageBytes(IntRect const& bounds, int64_t pixelBytes, int64_t sampleBytes);
/// ImageBytes, in bytes from AcquireReturned.
ImageBlock ReturnedImageBytes(IntRect const& bounds, int64_t pixelBytes, int64_t sampleBytes);

/// Free blocks beyond this many bytes go back to the system (the largest first), so that the pool
/// never holds more than a render's working set. 384 MiB unless set.
void SetKeptBytesLimit(std::size_t bytes);
/// Bytes of the free blocks the pool holds now.
std::size_t KeptBytes();
/// Gives every free block back to the system.
void ReleaseKept();
/// Sets every byte of the free blocks to value: a block's next user must never depend on what the
/// last one left, and a test shows that by filling the blocks between two renders.
void FillKept(unsigned char value);

} // namespace scratch
