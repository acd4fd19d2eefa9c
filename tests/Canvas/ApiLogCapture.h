/*
 * Captures Qt log output for tests. Constructing a LogCapture makes it the one instance the static
 * handler writes to, and installs a handler that appends a "category message" line under a mutex.
 * Destruction puts back the handler that was there before. The static pointer holds only the
 * latest instance.
 */
#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <mutex>

// Collects the log lines written while it lives.
class LogCapture
{
public:
    LogCapture()
    {
        instance() = this;
        // The previous handler is kept only so it can be restored. handle does not call it, so
        // captured lines are not passed on to it.
        m_previous = qInstallMessageHandler(&LogCapture::handle);
    }
    ~LogCapture()
    {
        qInstallMessageHandler(m_previous);
        instance() = nullptr;
    }
    QStringList lines() const
    {
        std::lock_guard lock(m_mutex);
        return m_lines;
    }
    QStringList linesContaining(const QString &text) const { return lines().filter(text); }
    void clear()
    {
        std::lock_guard lock(m_mutex);
        m_lines.clear();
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
            // A null category becomes an empty string, so such a line begins with a single space.
            capture->m_lines.append(QString::fromLatin1(context.category ? context.category : "") + QLatin1Char(' ')
                                    + message);
        }
    }

    QtMessageHandler m_previous = nullptr;
    mutable std::mutex m_mutex;
    QStringList m_lines;
};
