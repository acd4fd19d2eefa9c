// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "support/HangTimeout.h"

#include <httplib.h>

#include <chrono>

// A test's own cpp-httplib client waits for a stand-in as long as a test waits for any event it
// needs. cpp-httplib's default of 5 s is shorter than a busy machine can keep the stand-in's
// thread off the CPU; a test that checks a timeout sets its own.
inline void waitOnlyForHangs(httplib::Client &client)
{
    client.set_read_timeout(std::chrono::milliseconds(hangTimeoutMs));
    client.set_write_timeout(std::chrono::milliseconds(hangTimeoutMs));
}
