// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <mutex>

// Collects the log lines written while it lives (one at a time per process).
class LogCapture
{
public:
    struct Entry
    {
        QString category;
        QString message;
    };

    LogCapture()
    {
        instance() = this;
        m_previous = qInstallMessageHandler(&LogCapture::handle);
    }
    ~LogCapture()
    {
        qInstallMessageHandler(m_previous);
        instance() = nullptr;
    }
    QList<Entry> entries() const
    {
        std::lock_guard lock(m_mutex);
        return m_entries;
    }
    // "category message" per line.
    QStringList lines() const
    {
        QStringList result;
        for (const Entry &entry : entries())
            result.append(entry.category + QLatin1Char(' ') + entry.message);
        return result;
    }
    QStringList linesContaining(const QString &text) const { return lines().filter(text); }
    void clear()
    {
        std::lock_guard lock(m_mutex);
        m_entries.clear();
    }

private:
    static LogCapture *&instance()
    {
        static LogCapture *current = nullptr;
        return current;
    }
    static void handle(QtMsgType, const QMessageLogContext &context, const QString &message)
    {
        if (LogCapture *capture = instance()) {
            std::lock_guard lock(capture->m_mutex);
            capture->m_entries.append({QString::fromLatin1(context.category ? context.category : ""), message});
        }
    }

    QtMessageHandler m_previous = nullptr;
    mutable std::mutex m_mutex;
    QList<Entry> m_entries;
};
