// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>
#include <chrono>
#include <compare>
#include <optional>
#include <vector>

// A version number compared by its parts ("1.10.0" is newer than "1.9.3"); a pre-release
// ("2.0.0-beta") comes before its release. A leading "v" is allowed.
struct SemanticVersion
{
    std::vector<int> numbers;
    QString preRelease;

    static std::optional<SemanticVersion> parse(const QString &text);
    std::strong_ordering operator<=>(const SemanticVersion &other) const;
    bool operator==(const SemanticVersion &other) const { return (*this <=> other) == 0; }
};

enum class UpdaterError {
    notConfigured,
    insecureFeed,   // the feed address is neither https nor loopback
    unreachable,
    timedOut,
    badStatus,
    invalidFeed,    // not the expected JSON, an unreadable version or download address
};

QString updaterErrorMessage(UpdaterError error);

struct UpdateCheckResult
{
    enum class Outcome { upToDate, updateAvailable, failed };
    Outcome outcome = Outcome::failed;
    QString latestVersion;
    QUrl downloadUrl;
    QString notes;
    std::optional<UpdaterError> error;
};

// "Check for Updates...": reads the JSON feed {"version", "url", "notes"} and says whether a newer
// version than the running one exists and where to get it. It downloads and installs nothing.
class Updater : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool checking READ checking NOTIFY checkingChanged)
    Q_PROPERTY(QString statusText READ statusText NOTIFY statusTextChanged)
    Q_PROPERTY(QString latestVersion READ latestVersion NOTIFY latestVersionChanged)
    Q_PROPERTY(QUrl downloadUrl READ downloadUrl NOTIFY downloadUrlChanged)
public:
    static inline const QString feedUrlKey = QStringLiteral("update_feed_url");

    // The feed from $VEMPARISTO_UPDATE_FEED_URL, else the setting; empty when neither is set.
    static QUrl configuredFeedUrl();

    explicit Updater(QObject *parent = nullptr); // configured feed, application version
    Updater(QUrl feedUrl, QString currentVersion, QObject *parent = nullptr);

    void setTimeout(std::chrono::milliseconds timeout) { m_timeout = timeout; }

    bool checking() const { return m_checking; }
    QString statusText() const { return m_statusText; }
    QString latestVersion() const { return m_latestVersion; }
    QUrl downloadUrl() const { return m_downloadUrl; }

    // Starts a check unless one runs; the properties follow it.
    Q_INVOKABLE void checkForUpdates();
    QCoro::Task<UpdateCheckResult> check();

    // The decision alone, from the feed's bytes.
    static UpdateCheckResult evaluateFeed(const QByteArray &body, const QString &currentVersion);

Q_SIGNALS:
    void checkingChanged();
    void statusTextChanged();
    void latestVersionChanged();
    void downloadUrlChanged();
    void checkFinished(const UpdateCheckResult &result);

private:
    QCoro::Task<void> runCheck();
    QCoro::Task<UpdateCheckResult> fetchAndEvaluate();
    void publish(const UpdateCheckResult &result);
    void setChecking(bool checking);

    QUrl m_feedUrl;
    QString m_currentVersion;
    std::chrono::milliseconds m_timeout = std::chrono::seconds(20);
    bool m_checking = false;
    QString m_statusText;
    QString m_latestVersion;
    QUrl m_downloadUrl;
};
