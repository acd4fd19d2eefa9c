// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// A whole run as the log sees it: account sign-in, the Canvas sync, the Google calendar signed in
// through its consent page, exported to and read from (the student's own calendar has their
// address for an id), the system calendar, and a question to the tutor. Every line the app would
// write, debug lines included, holds neither the student's address, plain or percent-encoded, nor
// any token or code the stand-ins handed out.
#include "Backend/AIService.h"
#include "Backend/BackendTestEnvironment.h"
#include "Calendar/AppleCalendarManager.h"
#include "Calendar/GoogleCalendarManager.h"
#include "Calendar/GoogleCalendarSettings.h"
#include "HubTestFixture.h"
#include "Platform/Log.h"
#include "Platform/SecretStore.h"
#include "Platform/VdirCalendarStore.h"
#include "fakes/FakeGoogle.h"
#include "support/GoogleStandInEnvironment.h"
#include "support/ScopedEnvironment.h"

#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <httplib.h>

#include <mutex>
#include <thread>

namespace {

// Every message as the app's message handler writes it, with the debug lines switched on.
class WrittenLog
{
public:
    WrittenLog()
    {
        current() = this;
        m_previous = qInstallMessageHandler(&WrittenLog::handle);
        QLoggingCategory::setFilterRules(QStringLiteral("com.vemparisto.*.debug=true"));
    }
    ~WrittenLog()
    {
        QLoggingCategory::setFilterRules({});
        qInstallMessageHandler(m_previous);
        current() = nullptr;
    }
    QStringList lines() const
    {
        std::lock_guard lock(m_mutex);
        return m_lines;
    }

private:
    static WrittenLog *&current()
    {
        static WrittenLog *log = nullptr;
        return log;
    }
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        if (WrittenLog *log = current()) {
            std::lock_guard lock(log->m_mutex);
            log->m_lines.append(Log::formatLine(type, context, message));
        }
    }

    QtMessageHandler m_previous = nullptr;
    mutable std::mutex m_mutex;
    QStringList m_lines;
};

class LogPrivacy : public HubTestFixture
{
protected:
    ~LogPrivacy() override
    {
        if (m_browser.joinable())
            m_browser.join();
    }

    // The student's browser on the consent page: "Allow", then the redirect to the loopback listener.
    bool browse(const QUrl &url)
    {
        m_browser = google.allowInBrowser(url.path(QUrl::FullyEncoded).toStdString() + "?" + url.query(QUrl::FullyEncoded).toStdString());
        return true;
    }

    BackendTestEnvironment backend;
    FakeGoogle google;
    GoogleStandInEnvironment googleEnvironment{google};
    std::thread m_browser;
};

// The forms an address takes in a line: as typed, in a path or query, and encoded twice.
QStringList writtenForms(const QString &address)
{
    QString encoded = address;
    encoded.replace(QLatin1Char('@'), QStringLiteral("%40"));
    QString twice = address;
    twice.replace(QLatin1Char('@'), QStringLiteral("%2540"));
    return {address, encoded, twice, QString::fromLatin1(QUrl::toPercentEncoding(address))};
}

} // namespace

TEST_F(LogPrivacy, AFullRunWritesNoAddressAndNoTokenToTheLog)
{
    const QString email = QStringLiteral("student@example.edu");
    google.setUserEmail(email.toStdString());
    google.addCalendar(email.toStdString(), "UTC", "owner", {}, email.toStdString());
    std::optional<WrittenLog> log(std::in_place);

    // Account sign-in.
    ASSERT_TRUE(backend.signIn(email));

    // The Canvas sync.
    auto &hub = makeHub();
    QCoro::waitFor(hub.fullSync());
    // The teachers' addresses come after the sync, in the background.
    ASSERT_TRUE(QTest::qWaitFor([&] { return hub.teacherEmails().size() == 3; }, hangTimeoutMs));
    ASSERT_FALSE(hub.allAssignments().isEmpty());
    QHash<qint64, QString> courseNames;
    for (const CanvasCourse &course : hub.courses())
        courseNames.insert(course.id, course.name);

    // Google: the consent page, the export, the student's own calendar read back.
    GoogleCalendarManager::Options options;
    options.openBrowser = [this](const QUrl &url) { return browse(url); };
    GoogleCalendarManager googleCalendar(options);
    googleCalendar.authorize();
    ASSERT_TRUE(QTest::qWaitFor([&] { return googleCalendar.isConnected() && !googleCalendar.userEmail().isEmpty(); },
                                hangTimeoutMs))
        << googleCalendar.errorMessage().toStdString();
    QCoro::waitFor(googleCalendar.syncAssignments(hub.allAssignments(), courseNames));
    EXPECT_EQ(googleCalendar.errorMessage(), QString());
    QCoro::waitFor(googleCalendar.importPersonalEvents(QDateTime::currentDateTime()));

    // The system calendar.
    QTemporaryDir calendars;
    AppleCalendarManager systemCalendar(std::make_shared<VdirCalendarStore>(calendars.path()), calendars.path());
    QCoro::waitFor(systemCalendar.requestAccess());
    ASSERT_TRUE(systemCalendar.isConnected()) << systemCalendar.errorMessage().toStdString();
    QCoro::waitFor(systemCalendar.syncAssignments(hub.allAssignments(), courseNames));
    QCoro::waitFor(systemCalendar.refreshPersonalEvents(QDateTime::currentDateTime()));

    // The tutor.
    AIService tutor;
    const AIRequestConfig config{4096, 0.7, false, 0, false, 3, 5, AIProviderOverride::appDefault, ModelTier::appDefault,
                                 std::nullopt, QStringLiteral("chat"), std::nullopt};
    const QList<AIChatMessage> question{{QStringLiteral("user"), QStringLiteral("What is osmosis? I am ") + email}};
    EXPECT_FALSE(QCoro::waitFor(tutor.chat(QStringLiteral("You are a tutor."), question, config)).isEmpty());

    const QStringList lines = log->lines();
    log.reset();
    ASSERT_FALSE(lines.isEmpty());

    QStringList secrets;
    for (const QString &address : {email, googleCalendar.userEmail()})
        secrets += writtenForms(address);
    if (const auto profile = m_auth->currentUser(); profile && profile->email)
        secrets += writtenForms(*profile->email);
    secrets.append(QString::fromLatin1(acceptedToken));
    for (const QString &key : {AuthService::accessTokenKey, AuthService::refreshTokenKey, GoogleCalendarManager::accessTokenKey,
                               GoogleCalendarManager::refreshTokenKey}) {
        const auto value = SecretStore::shared().value(key);
        ASSERT_TRUE(value && !value->isEmpty()) << key.toStdString();
        secrets.append(*value);
    }
    for (const auto &request : google.requests()) {
        if (const auto code = request.field("code"))
            secrets.append(QString::fromStdString(*code));
        if (const auto code = request.param("code"))
            secrets.append(QString::fromStdString(*code));
    }
    secrets.removeAll(QString());
    ASSERT_GE(secrets.size(), 10);

    for (const QString &line : lines) {
        for (const QString &secret : std::as_const(secrets))
            EXPECT_FALSE(line.contains(secret, Qt::CaseInsensitive)) << line.toStdString();
    }
    // The student's own calendar was read, and its path logged with the address taken out.
    EXPECT_FALSE(lines.filter(QStringLiteral("/calendars/…@…/events")).isEmpty()) << lines.join(QString()).toStdString();
}
