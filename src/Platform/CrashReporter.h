// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <QCoro/QCoroTask>
#include <chrono>

struct CrashReporterSettings
{
    QUrl endpoint;                      // where reports are posted; empty: kept locally only
    QString environment = QStringLiteral("production");
    double tracesSampleRate = 0.2;      // kept for the report header; no tracing is done
    QString release;                    // the application version
    std::chrono::milliseconds uploadTimeout = std::chrono::seconds(30);

    // Settings keys; $VEMPARISTO_CRASH_REPORT_URL overrides the stored endpoint.
    static inline const QString endpointKey = QStringLiteral("crash_report_url");
    static inline const QString tracesSampleRateKey = QStringLiteral("crash_traces_sample_rate");

    // From the settings file and the environment; no endpoint unless one is configured.
    static CrashReporterSettings fromConfiguration();
};

// Records crashes and caught errors as files in the data folder ("crashes/") and posts them to
// the configured endpoint, if any.
//
// A crash (SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL) is written by the signal handler into a file
// opened at start, using only async-signal-safe calls, then the signal is raised again so the
// process ends as it would have. Reports carry no secrets: captured messages have e-mail
// addresses, bearer tokens and the query of every address removed.
class CrashReporter : public QObject
{
    Q_OBJECT
public:
    static CrashReporter &shared();

    explicit CrashReporter(QObject *parent = nullptr);
    ~CrashReporter() override;

    // Opens this run's crash file and installs the signal handlers. Call once, first thing.
    void start(const CrashReporterSettings &settings);
    // Puts back the signal handlers that were there before start(), closes the crash file and
    // forgets the settings: as if never started. The app's reporter runs until the process ends;
    // tests put the shared one back with this, and a reporter that is destroyed stops.
    void stop();
    bool isStarted() const { return m_started; }
    const CrashReporterSettings &settings() const { return m_settings; }

    // Writes a report for a caught error and returns its event id (32 hex digits), or an empty
    // text when the report could not be written.
    QString captureError(const QString &component, const QString &message);

    // Reports waiting to be sent: captured errors and crash files of earlier runs.
    QStringList pendingReports() const;

    // Posts every pending report to the endpoint and deletes those the endpoint accepted (2xx).
    // Returns how many were sent. Without an endpoint, or with one that is neither https nor
    // loopback, nothing is sent.
    QCoro::Task<int> uploadPending();

    static QString reportsFolder();
    // Removes e-mail addresses, bearer tokens and addresses' queries from a text.
    static QString scrub(const QString &text);

private:
    void installSignalHandlers();
    static void restoreSignalHandlers();
    void removeUnusedCrashFile();

    CrashReporterSettings m_settings;
    QString m_crashFilePath;
    bool m_started = false;
};
