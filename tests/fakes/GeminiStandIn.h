// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// The stand-in Gemini as the transcription service of a test, with a transcription cache in the
// test's data folder: scans and maths PDFs go to it, never to the real Gemini. Undone when it goes.

#include "Ingestion/Transcription/GeminiOCRService.h"
#include "Ingestion/Transcription/OCRCache.h"
#include "fakes/FakeGemini.h"

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <QtGlobal>

#include <chrono>
#include <memory>

struct GeminiStandIn
{
    explicit GeminiStandIn(const QString &dataDir)
    {
        qputenv("GEMINI_API_KEY", "test-gemini-key");
        GeminiOCRService::Settings settings;
        settings.baseUrl = QUrl(QString::fromStdString(gemini.baseUrl()));
        settings.statePollInterval = std::chrono::milliseconds(5);
        GeminiOCRService::setSharedForTesting(std::make_unique<GeminiOCRService>(settings));
        OCRCache::setSharedForTesting(std::make_unique<OCRCache>(dataDir + QStringLiteral("/ocr_cache")));
    }
    ~GeminiStandIn()
    {
        GeminiOCRService::setSharedForTesting(nullptr);
        OCRCache::setSharedForTesting(nullptr);
        qunsetenv("GEMINI_API_KEY");
    }
    GeminiStandIn(const GeminiStandIn &) = delete;
    GeminiStandIn &operator=(const GeminiStandIn &) = delete;

    FakeGemini gemini;
};
