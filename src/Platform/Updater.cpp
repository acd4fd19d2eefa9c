// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Platform/Updater.h"

#include "Platform/DefaultsStore.h"
#include "Platform/Log.h"
#include "Platform/NetworkSession.h"

#include <QCoreApplication>
#include <QPointer>
#include <QRegularExpression>

#include <nlohmann/json.hpp>

VEMPARISTO_LOG_CATEGORY(lcUpdater, "com.vemparisto.canvas", "Updater")

std::optional<SemanticVersion> SemanticVersion::parse(const QString &text)
{
    static const QRegularExpression pattern(
        QStringLiteral(R"(^[vV]?(\d{1,9}(?:\.\d{1,9}){0,3})(?:-([0-9A-Za-z.-]+))?(?:\+[0-9A-Za-z.-]+)?$)"));
    const auto match = pattern.match(text.trimmed());
    if (!match.hasMatch())
        return std::nullopt;
    SemanticVersion version;
    for (const QString &part : match.captured(1).split(QLatin1Char('.')))
        version.numbers.push_back(part.toInt());
    while (version.numbers.size() > 1 && version.numbers.back() == 0)
        version.numbers.pop_back(); // "1.2" and "1.2.0" are the same version
    version.preRelease = match.captured(2);
    return version;
}

std::strong_ordering SemanticVersion::operator<=>(const SemanticVersion &other) const
{
    const size_t length = std::max(numbers.size(), other.numbers.size());
    for (size_t i = 0; i < length; ++i) {
        const int a = i < numbers.size() ? numbers[i] : 0;
        const int b = i < other.numbers.size() ? other.numbers[i] : 0;
        if (a != b)
            return a <=> b;
    }
    if (preRelease.isEmpty() != other.preRelease.isEmpty())
        return preRelease.isEmpty() ? std::strong_ordering::greater : std::strong_ordering::less;
    const int textOrder = QString::compare(preRelease, other.preRelease);
    return textOrder <=> 0;
}

QString updaterErrorMessage(UpdaterError error)
{
    switch (error) {
    case UpdaterError::notConfigured:
        return QStringLiteral("Updates are not configured for this copy of Vemparisto.");
    case UpdaterError::insecureFeed:
        return QStringLiteral("The update address is not secure, so it was not checked.");
    case UpdaterError::unreachable:
        return QStringLiteral("Could not reach the update server. Check your connection and try again.");
    case UpdaterError::timedOut:
        return QStringLiteral("The update server took too long to answer. Please try again later.");
    case UpdaterError::badStatus:
        return QStringLiteral("The update server could not answer right now. Please try again later.");
    case UpdaterError::invalidFeed:
        return QStringLiteral("The update information could not be read.");
    }
    return {};
}

QUrl Updater::configuredFeedUrl()
{
    const QString fromEnvironment = qEnvironmentVariable("VEMPARISTO_UPDATE_FEED_URL");
    if (!fromEnvironment.isEmpty())
        return QUrl(fromEnvironment);
    return QUrl(DefaultsStore::standard().string(feedUrlKey).value_or(QString()));
}

Updater::Updater(QObject *parent)
    : Updater(configuredFeedUrl(), QCoreApplication::applicationVersion(), parent)
{
}

Updater::Updater(QUrl feedUrl, QString currentVersion, QObject *parent)
    : QObject(parent)
    , m_feedUrl(std::move(feedUrl))
    , m_currentVersion(std::move(currentVersion))
{
}

namespace {

UpdateCheckResult failure(UpdaterError error)
{
    UpdateCheckResult result;
    result.error = error;
    return result;
}

} // namespace

UpdateCheckResult Updater::evaluateFeed(const QByteArray &body, const QString &currentVersion)
{
    const auto feed = nlohmann::json::parse(body.constData(), body.constData() + body.size(), nullptr, false);
    if (feed.is_discarded() || !feed.is_object())
        return failure(UpdaterError::invalidFeed);
    const auto versionField = feed.find("version");
    const auto urlField = feed.find("url");
    if (versionField == feed.end() || !versionField->is_string() || urlField == feed.end() || !urlField->is_string())
        return failure(UpdaterError::invalidFeed);

    const QString latestText = QString::fromStdString(versionField->get<std::string>());
    const auto latest = SemanticVersion::parse(latestText);
    const auto current = SemanticVersion::parse(currentVersion);
    const QUrl page(QString::fromStdString(urlField->get<std::string>()), QUrl::StrictMode);
    // The page is opened in the browser, so only a web address is taken from the feed.
    const bool pageIsWeb = page.isValid() && !page.host().isEmpty()
                           && (page.scheme() == QLatin1String("https") || page.scheme() == QLatin1String("http"));
    if (!latest || !current || !pageIsWeb)
        return failure(UpdaterError::invalidFeed);

    UpdateCheckResult result;
    result.latestVersion = latestText.trimmed();
    if (const auto notes = feed.find("notes"); notes != feed.end() && notes->is_string())
        result.notes = QString::fromStdString(notes->get<std::string>());
    if (*latest > *current) {
        result.outcome = UpdateCheckResult::Outcome::updateAvailable;
        result.downloadUrl = page;
    } else {
        result.outcome = UpdateCheckResult::Outcome::upToDate;
    }
    return result;
}

QCoro::Task<UpdateCheckResult> Updater::check()
{
    return fetchAndEvaluate();
}

QCoro::Task<UpdateCheckResult> Updater::fetchAndEvaluate()
{
    const QUrl feedUrl = m_feedUrl;
    if (feedUrl.isEmpty())
        co_return failure(UpdaterError::notConfigured);
    if (!NetworkSession::mayCarryCredentials(feedUrl))
        co_return failure(UpdaterError::insecureFeed);

    HttpRequestOptions options;
    options.timeout = m_timeout;
    options.maxBytes = 256 * 1024;
    const QString currentVersion = m_currentVersion;
    const HttpResponse response = co_await NetworkSession::shared().send(QNetworkRequest(feedUrl), options);
    if (response.timedOut)
        co_return failure(UpdaterError::timedOut);
    if (response.tooLarge)
        co_return failure(UpdaterError::invalidFeed);
    if (response.isTransportFailure())
        co_return failure(UpdaterError::unreachable);
    if (response.status < 200 || response.status >= 300) {
        qCWarning(lcUpdater).noquote() << "⚠️ [Updater] Feed answered" << response.status << "at"
                                       << Log::redactUrl(feedUrl);
        co_return failure(UpdaterError::badStatus);
    }
    co_return evaluateFeed(response.body, currentVersion);
}

void Updater::checkForUpdates()
{
    if (m_checking)
        return;
    runCheck();
}

QCoro::Task<void> Updater::runCheck()
{
    QPointer<Updater> self(this);
    setChecking(true);
    m_statusText = QStringLiteral("Checking for updates…");
    Q_EMIT statusTextChanged();
    const UpdateCheckResult result = co_await fetchAndEvaluate();
    if (!self)
        co_return;
    publish(result);
    setChecking(false);
    Q_EMIT checkFinished(result);
}

void Updater::publish(const UpdateCheckResult &result)
{
    QString status;
    switch (result.outcome) {
    case UpdateCheckResult::Outcome::upToDate:
        status = QStringLiteral("Vemparisto %1 is the latest version.").arg(m_currentVersion);
        break;
    case UpdateCheckResult::Outcome::updateAvailable:
        status = QStringLiteral("Vemparisto %1 is available.").arg(result.latestVersion);
        break;
    case UpdateCheckResult::Outcome::failed:
        status = updaterErrorMessage(result.error.value_or(UpdaterError::invalidFeed));
        break;
    }
    if (m_statusText != status) {
        m_statusText = status;
        Q_EMIT statusTextChanged();
    }
    if (result.outcome != UpdateCheckResult::Outcome::failed && m_latestVersion != result.latestVersion) {
        m_latestVersion = result.latestVersion;
        Q_EMIT latestVersionChanged();
    }
    const QUrl download = result.outcome == UpdateCheckResult::Outcome::updateAvailable ? result.downloadUrl : QUrl();
    if (result.outcome != UpdateCheckResult::Outcome::failed && m_downloadUrl != download) {
        m_downloadUrl = download;
        Q_EMIT downloadUrlChanged();
    }
}

void Updater::setChecking(bool checking)
{
    if (m_checking == checking)
        return;
    m_checking = checking;
    Q_EMIT checkingChanged();
}
