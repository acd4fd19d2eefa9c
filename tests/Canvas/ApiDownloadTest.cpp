// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "ApiTestFixture.h"
#include "support/HangTimeout.h"

#include "Canvas/CanvasFile.h"

#include <QNetworkCookie>

namespace {

class ApiDownloadTest : public ApiTestFixture
{
protected:
    // The file's download address as its record gives it (with the verifier in the query).
    QString recordUrl(const demoschool::SampleFile &file)
    {
        const auto record = QCoro::waitFor(m_api->fetchFile(file.id));
        EXPECT_TRUE(record.has_value());
        return record && record->url ? *record->url : QString();
    }

    static QNetworkCookie cookie(const char *name, const char *value, const QString &host)
    {
        QNetworkCookie c(name, value);
        c.setDomain(host);
        c.setPath(QStringLiteral("/"));
        return c;
    }
};

TEST_F(ApiDownloadTest, AFileIsDownloadedWithTheJarsCookiesAndNoTokenHeader)
{
    const demoschool::SampleFile &file = m_school.sample().files.front();
    const QString url = recordUrl(file);
    ASSERT_TRUE(url.contains(QStringLiteral("verifier="))) << url.toStdString();
    NetworkSession::shared().cookieJar().insertCookie(cookie("canvas_session", "jar-cookie", QStringLiteral("127.0.0.1")));

    m_school.clearRequests();
    LogCapture log;
    const auto bytes = QCoro::waitFor(CanvasAPIService::downloadFile(url));
    ASSERT_TRUE(bytes.has_value()) << bytes.error().message().toStdString();
    EXPECT_EQ(bytes->bytes, QByteArray::fromStdString(file.bytes));

    const auto requests = m_school.requests();
    ASSERT_EQ(requests.size(), 1u);
    for (const auto &request : requests) {
        EXPECT_FALSE(request.header("Authorization").has_value());
        EXPECT_FALSE(request.header("X-CSRF-Token").has_value());
        EXPECT_FALSE(request.header("Accept").value_or("").find("application/json") != std::string::npos);
        ASSERT_TRUE(request.header("Cookie").has_value());
        EXPECT_NE(request.header("Cookie")->find("canvas_session=jar-cookie"), std::string::npos);
    }

    EXPECT_EQ(log.linesContaining(QStringLiteral("⬇️ [API] Downloading file from")).size(), 1);
    EXPECT_EQ(log.linesContaining(QStringLiteral("⬇️ [API] Downloaded %1 bytes").arg(file.bytes.size())).size(), 1);
    for (const QString &line : log.lines()) {
        EXPECT_FALSE(line.contains(QStringLiteral("verifier"))) << line.toStdString();
        EXPECT_FALSE(line.contains(QString::fromStdString(file.verifier))) << line.toStdString();
    }
}

TEST_F(ApiDownloadTest, OnlyAFinal2xxReplySucceeds)
{
    const demoschool::SampleFile &file = m_school.sample().files.front();
    const QString url = recordUrl(file);
    const std::string path = QUrl(url).path().toStdString();

    for (int status : {204, 304, 400, 403, 404, 500}) {
        SCOPED_TRACE(status);
        demoschool::Fault fault;
        fault.status = status;
        m_school.injectFault(path, fault);
        LogCapture log;
        const auto bytes = QCoro::waitFor(CanvasAPIService::downloadFile(url));
        if (status == 204) {
            ASSERT_TRUE(bytes.has_value());
            EXPECT_TRUE(bytes->bytes.isEmpty());
            continue;
        }
        ASSERT_FALSE(bytes.has_value());
        EXPECT_EQ(bytes.error(), CanvasFailure(CanvasAPIError::serverError(status)));
        EXPECT_EQ(log.linesContaining(QStringLiteral("❌ [API] File download failed with status %1").arg(status)).size(), 1);
    }
}

TEST_F(ApiDownloadTest, ARedirectToAnotherHostCarriesNoCredentialsAndItsStatusDecides)
{
    demoschool::Options storageOptions = schoolOptions();
    storageOptions.requireAuth = false;
    demoschool::DemoSchoolServer storage(storageOptions);
    ASSERT_GT(storage.start("127.0.0.2", 0), 0);
    m_school.setDownloadRedirectOrigin(storage.baseUrl());

    NetworkSession::shared().cookieJar().insertCookie(cookie("canvas_session", "school-only", QStringLiteral("127.0.0.1")));
    NetworkSession::shared().cookieJar().insertCookie(cookie("storage_key", "storage-only", QStringLiteral("127.0.0.2")));

    const demoschool::SampleFile &file = m_school.sample().files.front();
    const QString url = QString::fromStdString(m_school.fileRedirectUrl(file.id));
    const auto bytes = QCoro::waitFor(CanvasAPIService::downloadFile(url));
    ASSERT_TRUE(bytes.has_value()) << bytes.error().message().toStdString();
    EXPECT_EQ(bytes->bytes, QByteArray::fromStdString(file.bytes));

    const auto first = m_school.requests();
    ASSERT_EQ(first.size(), 1u);
    EXPECT_NE(first.front().header("Cookie").value_or("").find("school-only"), std::string::npos);
    const auto hops = storage.requests();
    ASSERT_EQ(hops.size(), 1u);
    EXPECT_FALSE(hops.front().header("Authorization").has_value());
    EXPECT_FALSE(hops.front().header("X-CSRF-Token").has_value());
    const std::string cookies = hops.front().header("Cookie").value_or("");
    EXPECT_EQ(cookies.find("school-only"), std::string::npos);
    EXPECT_NE(cookies.find("storage-only"), std::string::npos);

    // The redirect itself is no success: a refusal at the far end fails the download.
    demoschool::Fault gone;
    gone.status = 403;
    storage.injectFault(hops.front().path, gone);
    const auto refused = QCoro::waitFor(CanvasAPIService::downloadFile(url));
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), CanvasFailure(CanvasAPIError::serverError(403)));
}

TEST_F(ApiDownloadTest, AddressesThatMayNotBeFetchedAreRefusedBeforeAnythingIsSent)
{
    for (const char *address : {"", "not an address", "/files/1/download", "file:///etc/passwd", "ftp://example.com/f",
                                "http://10.1.2.3/files/1", "http://192.168.1.1/x", "http://169.254.169.254/latest",
                                "http://localhost:1/x", "http://127.0.0.2:1/x"}) {
        SCOPED_TRACE(address);
        LogCapture log;
        const auto bytes = QCoro::waitFor(CanvasAPIService::downloadFile(QString::fromUtf8(address)));
        ASSERT_FALSE(bytes.has_value());
        EXPECT_EQ(bytes.error(), CanvasFailure(CanvasAPIError::invalidURL()));
        EXPECT_TRUE(log.linesContaining(QStringLiteral("Downloading")).isEmpty());
    }
}

TEST_F(ApiDownloadTest, ASlowDownloadTimesOut)
{
    const demoschool::SampleFile &file = m_school.sample().files.front();
    const QString url = recordUrl(file);
    demoschool::Fault slow;
    slow.delay = std::chrono::milliseconds(hangTimeoutMs); // only the client's time-out ends it
    m_school.injectFault(QUrl(url).path().toStdString(), slow);

    const auto previous = CanvasAPIService::downloadTimeout;
    CanvasAPIService::downloadTimeout = std::chrono::milliseconds(200);
    const auto bytes = QCoro::waitFor(CanvasAPIService::downloadFile(url));
    CanvasAPIService::downloadTimeout = previous;
    ASSERT_FALSE(bytes.has_value());
    ASSERT_NE(bytes.error().transportError(), nullptr);
    EXPECT_TRUE(bytes.error().transportError()->timedOut);
}

} // namespace
