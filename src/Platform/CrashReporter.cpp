// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Platform/CrashReporter.h"

#include "Platform/AtomicFile.h"
#include "Platform/DefaultsStore.h"
#include "Platform/Log.h"
#include "Platform/NetworkSession.h"
#include "Platform/Paths.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>
#include <QUuid>

#include <nlohmann/json.hpp>

#include <atomic>
#include <csignal>
#include <cstring>
#include <ctime>
#include <iterator>
#include <execinfo.h>
#include <fcntl.h>
#include <unistd.h>

VEMPARISTO_LOG_CATEGORY(lcCrashReporter, "com.vemparisto.canvas", "CrashReporter")

namespace {

constexpr int handledSignals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};

// State the signal handler reads; prepared in start() so the handler formats nothing but numbers.
int g_crashFd = -1;
char g_header[512];
size_t g_headerLength = 0;
std::atomic_flag g_inHandler = ATOMIC_FLAG_INIT;
char g_altStack[64 * 1024];

// What was in place before the first start(), put back by stop(); and the reporter whose crash
// file and handlers are in place (a later start() by another reporter takes them over).
bool g_handlersInstalled = false;
struct sigaction g_previousActions[std::size(handledSignals)];
stack_t g_previousAltStack{};
const CrashReporter *g_owner = nullptr;

const char *signalName(int sig)
{
    switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGABRT: return "SIGABRT";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    }
    return "UNKNOWN";
}

void writeAll(int fd, const char *data, size_t length)
{
    while (length > 0) {
        const ssize_t written = ::write(fd, data, length);
        if (written <= 0)
            return;
        data += written;
        length -= size_t(written);
    }
}

void writeText(int fd, const char *text)
{
    writeAll(fd, text, std::strlen(text));
}

void writeNumber(int fd, long long value)
{
    char digits[24];
    int pos = sizeof digits;
    const bool negative = value < 0;
    unsigned long long magnitude = negative ? 0ULL - (unsigned long long)value : (unsigned long long)value;
    do {
        digits[--pos] = char('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude > 0 && pos > 1);
    if (negative)
        digits[--pos] = '-';
    writeAll(fd, digits + pos, sizeof digits - pos);
}

extern "C" void crashSignalHandler(int sig)
{
    // A second fault inside the handler goes straight to the default action.
    if (!g_inHandler.test_and_set() && g_crashFd >= 0) {
        const int fd = g_crashFd;
        writeAll(fd, g_header, g_headerLength);
        writeText(fd, "signal: ");
        writeNumber(fd, sig);
        writeText(fd, " (");
        writeText(fd, signalName(sig));
        writeText(fd, ")\ntime: ");
        writeNumber(fd, (long long)time(nullptr));
        writeText(fd, "\nbacktrace:\n");
        void *frames[64];
        const int count = backtrace(frames, 64);
        backtrace_symbols_fd(frames, count, fd);
        fsync(fd);
    }
    signal(sig, SIG_DFL);
    raise(sig); // delivered when the handler returns (the signal is blocked until then)
}

bool isDigitsOnly(const QString &text)
{
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) { return c.isDigit(); });
}

} // namespace

CrashReporterSettings CrashReporterSettings::fromConfiguration()
{
    CrashReporterSettings settings;
    const DefaultsStore &store = DefaultsStore::standard();
    if (auto stored = store.string(endpointKey))
        settings.endpoint = QUrl(*stored);
    const QString fromEnvironment = qEnvironmentVariable("VEMPARISTO_CRASH_REPORT_URL");
    if (!fromEnvironment.isEmpty())
        settings.endpoint = QUrl(fromEnvironment);
    if (auto rate = store.number(tracesSampleRateKey); rate && *rate >= 0.0 && *rate <= 1.0)
        settings.tracesSampleRate = *rate;
    settings.release = QCoreApplication::applicationVersion();
    return settings;
}

CrashReporter &CrashReporter::shared()
{
    static CrashReporter *reporter = new CrashReporter; // must outlive everything that may crash
    return *reporter;
}

CrashReporter::CrashReporter(QObject *parent)
    : QObject(parent)
{
}

CrashReporter::~CrashReporter()
{
    stop();
}

QString CrashReporter::reportsFolder()
{
    return Paths::dataPath(QStringLiteral("crashes/x")).chopped(1);
}

void CrashReporter::start(const CrashReporterSettings &settings)
{
    m_settings = settings;
    const QString folder = reportsFolder(); // made owner-only by Paths
    // Earlier runs that ended without a crash leave their pre-opened file empty.
    for (const QFileInfo &file : QDir(folder).entryInfoList({QStringLiteral("crash-*.txt")}, QDir::Files)) {
        if (file.size() == 0)
            QFile::remove(file.absoluteFilePath());
    }

    m_crashFilePath = folder + QStringLiteral("crash-%1-%2.txt")
                                   .arg(QDateTime::currentMSecsSinceEpoch())
                                   .arg(QCoreApplication::applicationPid());
    const QByteArray nativePath = QFile::encodeName(m_crashFilePath);
    const int fd = ::open(nativePath.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        qCWarning(lcCrashReporter).noquote() << "⚠️ [CrashReporter] Cannot open the crash file";
        return;
    }
    const QByteArray header = QStringLiteral("environment: %1\nrelease: %2\npid: %3\n")
                                  .arg(m_settings.environment, m_settings.release)
                                  .arg(QCoreApplication::applicationPid())
                                  .toUtf8()
                                  .left(sizeof g_header);
    std::memcpy(g_header, header.constData(), size_t(header.size()));
    g_headerLength = size_t(header.size());
    if (g_crashFd >= 0)
        ::close(g_crashFd);
    g_crashFd = fd;
    g_owner = this;

    // backtrace() loads its unwinder on first use, which must not happen inside the handler.
    void *warmUp[2];
    backtrace(warmUp, 2);

    installSignalHandlers();
    m_started = true;
    qCInfo(lcCrashReporter).noquote() << "🛡️ [CrashReporter] Started, environment" << m_settings.environment
                                      << (m_settings.endpoint.isEmpty() ? "(no upload endpoint)" : "");
}

void CrashReporter::stop()
{
    if (g_owner == this) {
        restoreSignalHandlers();
        const int fd = g_crashFd;
        g_crashFd = -1; // before the close: a signal in between finds no file rather than a stale one
        ::close(fd);
        g_owner = nullptr;
    }
    removeUnusedCrashFile();
    m_crashFilePath.clear();
    m_settings = {};
    m_started = false;
}

void CrashReporter::installSignalHandlers()
{
    // A second start keeps what was there before the first: that is what stop() puts back.
    const bool first = !g_handlersInstalled;
    stack_t altStack{};
    altStack.ss_sp = g_altStack;
    altStack.ss_size = sizeof g_altStack;
    sigaltstack(&altStack, first ? &g_previousAltStack : nullptr); // so a stack overflow can still be reported

    struct sigaction action{};
    action.sa_handler = crashSignalHandler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_ONSTACK;
    for (std::size_t i = 0; i < std::size(handledSignals); ++i)
        sigaction(handledSignals[i], &action, first ? &g_previousActions[i] : nullptr);
    g_handlersInstalled = true;
}

void CrashReporter::restoreSignalHandlers()
{
    if (!g_handlersInstalled)
        return;
    for (std::size_t i = 0; i < std::size(handledSignals); ++i)
        sigaction(handledSignals[i], &g_previousActions[i], nullptr);
    sigaltstack(&g_previousAltStack, nullptr);
    g_handlersInstalled = false;
}

void CrashReporter::removeUnusedCrashFile()
{
    if (!m_crashFilePath.isEmpty() && QFileInfo(m_crashFilePath).size() == 0)
        QFile::remove(m_crashFilePath);
}

QString CrashReporter::scrub(const QString &text)
{
    static const QRegularExpression bearer(QStringLiteral(R"((Bearer|Basic)\s+[A-Za-z0-9._~+/=-]+)"),
                                           QRegularExpression::CaseInsensitiveOption);
    // The log's own redaction: addresses without their query, e-mail addresses plain or encoded.
    QString result = Log::redactText(text);
    result.replace(bearer, QStringLiteral("\\1 [redacted]"));
    return result;
}

QString CrashReporter::captureError(const QString &component, const QString &message)
{
    const QString eventId = QUuid::createUuid().toString(QUuid::Id128);
    void *frames[64];
    const int count = backtrace(frames, 64);
    nlohmann::json stack = nlohmann::json::array();
    if (char **symbols = backtrace_symbols(frames, count)) {
        for (int i = 0; i < count; ++i)
            stack.push_back(symbols[i]);
        free(symbols);
    }
    const nlohmann::json report = {
        {"event_id", eventId.toStdString()},
        {"type", "error"},
        {"timestamp", QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toStdString()},
        {"environment", m_settings.environment.toStdString()},
        {"release", m_settings.release.toStdString()},
        {"component", scrub(component).toStdString()},
        {"message", scrub(message).toStdString()},
        {"stacktrace", stack},
    };
    const QString path = reportsFolder() + QStringLiteral("error-%1.json").arg(eventId);
    const QByteArray contents = QByteArray::fromStdString(report.dump(2, ' ', false, nlohmann::json::error_handler_t::replace));
    if (auto written = AtomicFile::write(path, contents, AtomicFile::OwnerOnly); !written) {
        qCWarning(lcCrashReporter).noquote() << "⚠️ [CrashReporter] Cannot write the error report:"
                                             << AtomicFile::message(written.error());
        return {};
    }
    qCInfo(lcCrashReporter).noquote() << "📝 [CrashReporter] Recorded error" << eventId << "from" << component;
    return eventId;
}

QStringList CrashReporter::pendingReports() const
{
    QStringList reports;
    const QDir folder(reportsFolder());
    const auto entries = folder.entryInfoList({QStringLiteral("error-*.json"), QStringLiteral("crash-*.txt")},
                                              QDir::Files, QDir::Name);
    for (const QFileInfo &entry : entries) {
        if (entry.absoluteFilePath() == QFileInfo(m_crashFilePath).absoluteFilePath())
            continue; // this run's (still empty) crash file
        if (entry.size() == 0)
            continue;
        reports << entry.absoluteFilePath();
    }
    return reports;
}

QCoro::Task<int> CrashReporter::uploadPending()
{
    const QUrl endpoint = m_settings.endpoint;
    if (endpoint.isEmpty())
        co_return 0;
    if (!NetworkSession::mayCarryCredentials(endpoint)) {
        qCWarning(lcCrashReporter).noquote() << "⚠️ [CrashReporter] Not uploading to an insecure address"
                                             << Log::redactUrl(endpoint);
        co_return 0;
    }
    QPointer<CrashReporter> self(this);
    int sent = 0;
    const QStringList reports = pendingReports();
    for (const QString &path : reports) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray contents = file.readAll();
        file.close();

        QByteArray body = contents;
        if (path.endsWith(QLatin1String(".txt"))) {
            // A crash file is plain text from the signal handler; it travels wrapped in JSON.
            const QString name = QFileInfo(path).completeBaseName();
            const QStringList parts = name.split(QLatin1Char('-'));
            nlohmann::json crash = {
                {"event_id", QUuid::createUuid().toString(QUuid::Id128).toStdString()},
                {"type", "crash"},
                {"environment", m_settings.environment.toStdString()},
                {"release", m_settings.release.toStdString()},
                {"report", contents.toStdString()},
            };
            if (parts.size() == 3 && isDigitsOnly(parts[1]))
                crash["started_at_ms"] = parts[1].toLongLong();
            body = QByteArray::fromStdString(crash.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
        }

        QNetworkRequest request(endpoint);
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        HttpRequestOptions options;
        options.method = "POST";
        options.body = body;
        options.timeout = m_settings.uploadTimeout;
        options.maxBytes = 64 * 1024;
        const HttpResponse response = co_await NetworkSession::shared().send(request, options);
        if (!self)
            co_return sent;
        if (response.status >= 200 && response.status < 300) {
            QFile::remove(path);
            ++sent;
        } else {
            qCWarning(lcCrashReporter).noquote() << "⚠️ [CrashReporter] Upload failed with status" << response.status;
            if (response.isTransportFailure())
                break; // the endpoint is unreachable; the rest wait for the next launch
        }
    }
    co_return sent;
}
