// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Retrieval/HugePages.h"

#include <cstdint>
#include <sys/mman.h>
#include <unistd.h>

namespace HugePages {

namespace {

std::size_t pageRounded(std::size_t bytes)
{
    static const std::size_t page = std::size_t(sysconf(_SC_PAGESIZE));
    return (bytes + page - 1) / page * page;
}

} // namespace

void *map(std::size_t bytes)
{
    if (bytes == 0)
        return nullptr;
    const std::size_t size = pageRounded(bytes);
    // Mapped with room to align, then the slack on either side handed back.
    const std::size_t padded = size + hugePageSize;
    void *mapped = mmap(nullptr, padded, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        return nullptr;
    const auto start = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t aligned = (start + hugePageSize - 1) & ~std::uintptr_t(hugePageSize - 1);
    if (aligned > start)
        munmap(mapped, aligned - start);
    const std::uintptr_t end = aligned + size;
    if (start + padded > end)
        munmap(reinterpret_cast<void *>(end), start + padded - end);
    void *address = reinterpret_cast<void *>(aligned);
#ifdef MADV_HUGEPAGE
    madvise(address, size, MADV_HUGEPAGE); // a hint: without huge pages the memory serves as it is
#endif
    return address;
}

void unmap(void *address, std::size_t bytes)
{
    if (address)
        munmap(address, pageRounded(bytes));
}

} // namespace HugePages
