// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <memory>
#include <mutex>
#include <vector>

// Shared instances a reset replaced. Work started before the reset (a pool thread in the middle
// of a search) may still be inside the old instance, so it is kept alive until the process ends
// instead of destroyed; what it holds the caller lets go before retiring it.
namespace RetiredInstances {

template <class T>
void retire(std::unique_ptr<T> instance)
{
    static std::mutex mutex;
    static std::vector<std::unique_ptr<T>> retired;
    std::lock_guard lock(mutex);
    retired.push_back(std::move(instance));
}

} // namespace RetiredInstances
