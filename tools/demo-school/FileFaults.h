// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// A test's say over one file's bytes, wherever they are served from (Canvas's file store, or the
// school's own download address without it): the download answers an error status with the
// server's body for it, as a file store that fails one file does; or it is held, the request
// waiting with nothing sent until the test lets it go, so that a client can be stopped (or killed)
// while it downloads. Held requests also go when the server stops. Thread-safe.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>

namespace demoschool {

// How Canvas refuses a course file the student may not have: one the teacher unpublished (its
// record answers 401 "user not authorized to perform that action", as does its download address)
// or deleted (404 "The specified resource does not exist."). Either way the course's file list
// leaves it out; links to it stay in the course's pages and topics.
enum class FileRefusal { unpublished, deleted };

class FileFaults {
public:
    // The file is refused from now until cleared.
    void refuse(std::int64_t fileId, FileRefusal refusal);
    std::optional<FileRefusal> refusal(std::int64_t fileId) const;
    // Every download of the file answers `status` (from now until cleared).
    void fail(std::int64_t fileId, int status);
    // Every download of the file waits until released.
    void hold(std::int64_t fileId);
    void release(std::int64_t fileId);
    // Neither fails, refuses nor holds anything any more; held requests go on.
    void clear();

    // The status the file's downloads answer; nothing when they are served.
    std::optional<int> failure(std::int64_t fileId) const;
    // Returns once the file is not held (at once when it is not), or the server stops.
    void waitWhileHeld(std::int64_t fileId);
    // Requests waiting on a hold now.
    int waiting() const;

    // The server stops: every wait ends. `open` makes holds wait again (a server started anew).
    void stop();
    void open();

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_released;
    std::map<std::int64_t, int> m_failures;
    std::map<std::int64_t, FileRefusal> m_refusals;
    std::set<std::int64_t> m_held;
    int m_waiting = 0;
    bool m_stopping = false;
};

} // namespace demoschool
