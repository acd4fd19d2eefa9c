// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "demo-school/FileFaults.h"

namespace demoschool {

void FileFaults::fail(std::int64_t fileId, int status)
{
    std::lock_guard lock(m_mutex);
    m_failures[fileId] = status;
}

void FileFaults::refuse(std::int64_t fileId, FileRefusal refusal)
{
    std::lock_guard lock(m_mutex);
    m_refusals[fileId] = refusal;
}

std::optional<FileRefusal> FileFaults::refusal(std::int64_t fileId) const
{
    std::lock_guard lock(m_mutex);
    const auto found = m_refusals.find(fileId);
    return found == m_refusals.end() ? std::nullopt : std::optional<FileRefusal>(found->second);
}

void FileFaults::hold(std::int64_t fileId)
{
    std::lock_guard lock(m_mutex);
    m_held.insert(fileId);
}

void FileFaults::release(std::int64_t fileId)
{
    {
        std::lock_guard lock(m_mutex);
        m_held.erase(fileId);
    }
    m_released.notify_all();
}

void FileFaults::clear()
{
    {
        std::lock_guard lock(m_mutex);
        m_failures.clear();
        m_refusals.clear();
        m_held.clear();
    }
    m_released.notify_all();
}

std::optional<int> FileFaults::failure(std::int64_t fileId) const
{
    std::lock_guard lock(m_mutex);
    const auto found = m_failures.find(fileId);
    return found == m_failures.end() ? std::nullopt : std::optional<int>(found->second);
}

void FileFaults::waitWhileHeld(std::int64_t fileId)
{
    std::unique_lock lock(m_mutex);
    if (!m_held.contains(fileId) || m_stopping)
        return;
    ++m_waiting;
    m_released.wait(lock, [&] { return !m_held.contains(fileId) || m_stopping; });
    --m_waiting;
}

int FileFaults::waiting() const
{
    std::lock_guard lock(m_mutex);
    return m_waiting;
}

void FileFaults::stop()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_released.notify_all();
}

void FileFaults::open()
{
    std::lock_guard lock(m_mutex);
    m_stopping = false;
}

} // namespace demoschool
