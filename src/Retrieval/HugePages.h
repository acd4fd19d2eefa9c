// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <utility>

// Memory for large buffers, mapped from the system and marked for transparent huge pages.
// The first touch of fresh memory costs a fault per 4 KiB page (dear, and dearer still in a
// virtual machine); a 2 MiB page takes one fault where 512 small ones would. Only the whole
// 2 MiB stretches inside a mapping become huge pages, so nothing past the asked size is
// committed. Where the system has no such pages the memory is mapped all the same.
namespace HugePages {

inline constexpr std::size_t hugePageSize = std::size_t(2) << 20;
// Arrays from this size on are mapped rather than taken from the heap (the C library's own
// default for mapping): they go back to the system when freed instead of leaving holes.
inline constexpr std::size_t mapThreshold = std::size_t(128) << 10;

// Zero-filled, aligned to hugePageSize; nullptr when the system refuses. Free with unmap and
// the same size.
void *map(std::size_t bytes);
void unmap(void *address, std::size_t bytes);

// A fixed-size array of trivially copyable T, zero-filled: on the heap below mapThreshold,
// mapped as above from there on.
template<typename T>
class Array
{
public:
    Array() = default;
    explicit Array(std::size_t count) : m_count(count)
    {
        if (count == 0)
            return;
        const std::size_t bytes = count * sizeof(T);
        if (bytes < mapThreshold) {
            m_small = std::make_unique<T[]>(count);
            m_data = m_small.get();
        } else {
            m_data = static_cast<T *>(map(bytes));
            if (!m_data)
                throw std::bad_alloc();
        }
    }
    ~Array() { release(); }
    Array(const Array &) = delete;
    Array &operator=(const Array &) = delete;
    Array(Array &&other) noexcept { *this = std::move(other); }
    Array &operator=(Array &&other) noexcept
    {
        if (this != &other) {
            release();
            m_small = std::move(other.m_small);
            m_data = std::exchange(other.m_data, nullptr);
            m_count = std::exchange(other.m_count, 0);
        }
        return *this;
    }

    std::size_t size() const { return m_count; }
    bool empty() const { return m_count == 0; }
    T *data() { return m_data; }
    const T *data() const { return m_data; }
    T &operator[](std::size_t i) { return m_data[i]; }
    const T &operator[](std::size_t i) const { return m_data[i]; }

private:
    void release()
    {
        if (m_data && !m_small)
            unmap(m_data, m_count * sizeof(T));
        m_small.reset();
        m_data = nullptr;
        m_count = 0;
    }

    std::unique_ptr<T[]> m_small;
    T *m_data = nullptr;
    std::size_t m_count = 0;
};

} // namespace HugePages
