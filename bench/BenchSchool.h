// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// How the course timing tools set the app up against the demo school: the process's folders in a
// temporary root, nothing sent off the machine, the app pointed at the school and signed in as the
// tests are, and the word vectors.

#include "CanvasAuth/KeychainHelper.h"
#include "Config/AppConfigStore.h"
#include "Config/SecureConfig.h"
#include "Ingestion/Engine/LinkedFileResolver.h"
#include "Platform/DefaultsStore.h"
#include "Platform/SentenceEmbedding.h"
#include "Retrieval/EmbeddingService.h"
#include "demo-school/DemoSchoolServer.h"

#include <QDateTime>
#include <QTemporaryDir>
#include <QUrl>

#include <cstdio>
#include <string>

namespace bench {

// Before the application object: data and settings below `root`, secrets in memory, and maths
// PDFs kept to their text layer (no transcription leaves the machine).
inline void isolate(const QTemporaryDir &root)
{
    qputenv("VEMPARISTO_DATA_DIR", root.filePath(QStringLiteral("data")).toUtf8());
    qputenv("VEMPARISTO_CONFIG_DIR", root.filePath(QStringLiteral("config")).toUtf8());
    qputenv("VEMPARISTO_SECRET_BACKEND", "memory");
    qunsetenv("GEMINI_API_KEY");
    qputenv("VEMPARISTO_GEMINI_URL", "http://127.0.0.1:9");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

// After it: no development ".env" either, the app at the school, its outside site counted as one,
// and the word vectors of the set-up (the tests' vocabulary without them).
inline void pointAt(const QString &baseURL, const std::string &outsideOrigin)
{
    SecureConfig::setEnvFileCandidatesForTesting(QStringList{});
    DefaultsStore::standard().setString(AppConfigStore::baseURLKey, baseURL);
    LinkedFileResolver::setOutsideSiteForTesting(QUrl(QString::fromStdString(outsideOrigin)));
    if (!SentenceEmbedding::locateModelFile())
        EmbeddingService::resetShared(
            EmbeddingService::fileLoader(QStringLiteral(VEMPARISTO_SOURCE_DIR "/tests/Retrieval/data/test-vocabulary.bin")));
    std::printf("word vectors: %s\n", SentenceEmbedding::locateModelFile() ? "GloVe (set-up file)" : "test vocabulary");
}

// The demo school as the timing tools run it: course dates laid around one fixed day, the token
// signIn() stores accepted, no identity provider.
inline demoschool::Options schoolOptions()
{
    demoschool::Options options;
    options.today = "2026-03-02";
    options.acceptedToken = "bench-student-token";
    options.identityProviderHost.clear();
    return options;
}

// Signed in as the tests are: a web session whose token the school accepts.
inline void signIn(const QString &token)
{
    KeychainHelper::save(QStringLiteral("web_session"), QStringLiteral("canvas_auth_mode"));
    KeychainHelper::save(token, QStringLiteral("canvas_access_token"));
    KeychainHelper::save(DefaultsStore::formatDecimal(QDateTime::currentSecsSinceEpoch() + 3'153'600'000.0),
                         QStringLiteral("canvas_token_expiry"));
}

} // namespace bench
