// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// Shared pieces of the annotator's tests: fixture paths, a view model whose waits return at once,
// and an AI client on the backend stand-in whose back-off waits return at once too.
#include "Annotator/PDFAnnotatorViewModel.h"
#include "Backend/AIService.h"
#include "support/HangTimeout.h"

#include <QCoro/QCoroTask>
#include <QFile>
#include <QQmlEngine>
#include <QQmlError>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

inline QString fixture(const QString &name)
{
    return QStringLiteral(ANNOTATOR_FIXTURES_DIR "/") + name;
}

inline QString dataFile(const QString &name)
{
    return QStringLiteral(ANNOTATOR_DATA_DIR "/") + name;
}

inline QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline QCoro::Task<void> returnAtOnce()
{
    co_return;
}

// Waits recorded and skipped.
struct RecordedWaits
{
    std::vector<std::chrono::milliseconds> waits;
    std::function<QCoro::Task<void>(std::chrono::milliseconds)> function()
    {
        return [this](std::chrono::milliseconds duration) {
            waits.push_back(duration);
            return returnAtOnce();
        };
    }
};

// A view model with instant waits and a fixed clock, its history in `historyDirectory`.
inline std::unique_ptr<PDFAnnotatorViewModel> makeViewModel(const QString &historyDirectory,
                                                            PDFAnnotatorViewModel::Collaborators collaborators = {})
{
    if (!collaborators.wait)
        collaborators.wait = [](std::chrono::milliseconds) { return returnAtOnce(); };
    if (!collaborators.now)
        collaborators.now = [] { return QDateTime(QDate(2026, 3, 14), QTime(15, 9, 26), Qt::UTC); };
    if (!collaborators.trackEvent)
        collaborators.trackEvent = [](const QString &) {};
    return std::make_unique<PDFAnnotatorViewModel>(historyDirectory, std::move(collaborators));
}

// Opens a fixture and waits for its text.
inline bool loadAndExtract(PDFAnnotatorViewModel &viewModel, const QString &path)
{
    const bool loaded = QCoro::waitFor(viewModel.loadPDF(QUrl::fromLocalFile(path)));
    if (!loaded)
        return false;
    return QTest::qWaitFor([&] { return !viewModel.isExtracting(); }, hangTimeoutMs);
}

// Collects the warnings QML writes to the log rather than to the engine's warnings signal (a
// deprecated handler, a failed binding in a deferred component), for one test.
class QmlLogCapture
{
public:
    QmlLogCapture()
    {
        active() = this;
        m_previous = qInstallMessageHandler(&QmlLogCapture::handle);
    }
    ~QmlLogCapture()
    {
        qInstallMessageHandler(m_previous);
        active() = nullptr;
    }
    const QStringList &messages() const { return m_messages; }

private:
    static QmlLogCapture *&active()
    {
        static QmlLogCapture *capture = nullptr;
        return capture;
    }
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        QmlLogCapture *capture = active();
        const QString category = QString::fromLatin1(context.category ? context.category : "");
        if (capture && type >= QtWarningMsg
            && (category.startsWith(QStringLiteral("qt.qml")) || category == QStringLiteral("js")
                || message.contains(QStringLiteral("qrc:/qt/qml/Vemparisto/Annotator"))))
            capture->m_messages.append(message);
        if (capture && capture->m_previous)
            capture->m_previous(type, context, message);
    }

    QtMessageHandler m_previous = nullptr;
    QStringList m_messages;
};

// An engine for the annotator's screens whose QML warnings, and the QML log's, fail the test.
class AnnotatorQmlTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QObject::connect(&engine, &QQmlEngine::warnings, [this](const QList<QQmlError> &list) { warnings += list; });
    }
    void TearDown() override
    {
        for (const QQmlError &warning : warnings)
            ADD_FAILURE() << warning.toString().toStdString();
        for (const QString &message : log.messages())
            ADD_FAILURE() << message.toStdString();
    }

    QQmlEngine engine;
    QList<QQmlError> warnings;
    QmlLogCapture log;
};

// The shared AI client replaced by one whose back-off waits return at once, for one test.
class InstantAIService
{
public:
    InstantAIService()
    {
        AIService::Collaborators collaborators;
        collaborators.wait = [](std::chrono::milliseconds) { return returnAtOnce(); };
        AIService::setSharedForTesting(std::make_unique<AIService>(collaborators));
    }
    ~InstantAIService() { AIService::setSharedForTesting(nullptr); }
};
