#pragma once

#include <cstddef>

namespace platform
{

/// Makes the C allocator keep freed large blocks for the next allocation instead of handing their
/// pages back to the system. Image buffers of tens of megabytes are freed and allocated again for
/// every render; a block that went back to the system costs a page fault per 4 KiB on its next
/// first touch, which on a virtual machine is slower than the rendering itself. Freed memory above
/// about half a gigabyte is still returned. Call once at start-up; later calls do nothing more.
/// Under an allocator that ignores these settings (a sanitizer's) it does nothing.
void KeepFreedLargeBlocks();

/// Asks the system to back the whole 2 MiB pages inside [data, data + bytes) with huge pages where
/// it offers them on request, so that a large buffer faults once per 2 MiB instead of once per
/// 4 KiB. A hint only: nothing changes where the system has no such pages.
void AdviseHugePages(void* data, std::size_t bytes);

} // namespace platform
