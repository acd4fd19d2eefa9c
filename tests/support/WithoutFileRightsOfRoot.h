// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

// While it lives, the calling thread works without root's rights over files (to write, read and
// search where the permission bits say no, and to act as any file's owner), so a test run as root
// meets a read-only folder as any other user does. Only this thread's effective rights change, and
// they come back when it goes; for another user it changes nothing.
class WithoutFileRightsOfRoot
{
public:
    WithoutFileRightsOfRoot()
    {
        if (::syscall(SYS_capget, &m_header, m_saved) != 0)
            return;
        __user_cap_data_struct lowered[_LINUX_CAPABILITY_U32S_3];
        for (int i = 0; i < _LINUX_CAPABILITY_U32S_3; ++i)
            lowered[i] = m_saved[i];
        for (const int right : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER})
            lowered[CAP_TO_INDEX(right)].effective &= ~CAP_TO_MASK(right);
        m_lowered = ::syscall(SYS_capset, &m_header, lowered) == 0;
    }
    ~WithoutFileRightsOfRoot()
    {
        if (m_lowered)
            ::syscall(SYS_capset, &m_header, m_saved);
    }
    WithoutFileRightsOfRoot(const WithoutFileRightsOfRoot &) = delete;
    WithoutFileRightsOfRoot &operator=(const WithoutFileRightsOfRoot &) = delete;

    // Whether the rights were taken away (false where the thread had none to lose, or the kernel refused).
    bool lowered() const { return m_lowered; }

private:
    __user_cap_header_struct m_header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct m_saved[_LINUX_CAPABILITY_U32S_3]{};
    bool m_lowered = false;
};
