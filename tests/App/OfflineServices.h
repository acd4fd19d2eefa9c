// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QByteArray>
#include <QList>
#include <QtGlobal>

// Points the school and the backend at a closed loopback port while it lives, so the hub's
// loading fails at once instead of reaching out.
class OfflineServices
{
public:
    OfflineServices()
    {
        for (const char *name : names) {
            m_previous.append(qgetenv(name));
            qputenv(name, "http://127.0.0.1:9");
        }
    }
    ~OfflineServices()
    {
        for (qsizetype i = 0; i < m_previous.size(); ++i) {
            if (m_previous[i].isNull())
                qunsetenv(names[i]);
            else
                qputenv(names[i], m_previous[i]);
        }
    }
    OfflineServices(const OfflineServices &) = delete;
    OfflineServices &operator=(const OfflineServices &) = delete;

private:
    static constexpr const char *names[] = {"VEMPARISTO_DEFAULT_SCHOOL_URL", "VEMPARISTO_BACKEND_URL"};
    QList<QByteArray> m_previous;
};
