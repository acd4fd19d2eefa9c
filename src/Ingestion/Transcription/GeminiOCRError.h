// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

// Why a transcription failed; every case has one user-facing message.
struct GeminiOCRError
{
    enum class Kind {
        requestFailed,      // HTTP status outside 200–299 (0 when the answer was not HTTP)
        apiKeyMissing,
        emptyResponse,      // no usable text, or an unusable answer
        quotaExceeded,      // a 429 switched transcription off for this run
        incomplete,         // the model stopped for another reason than finishing ("MAX_TOKENS", "SAFETY"...)
        fileProcessingFailed, // an uploaded document never became usable
        transportFailed,    // no answer: network error (detail holds the reason)
        timedOut,           // the request or the whole transcription ran out of time
        insecureEndpoint,   // the key would travel over plain http to another machine
    };

    Kind kind;
    int statusCode = 0;
    QString detail;

    static GeminiOCRError requestFailed(int status) { return {Kind::requestFailed, status, {}}; }
    static GeminiOCRError of(Kind kind, QString detail = {}) { return {kind, 0, std::move(detail)}; }

    QString message() const;
};
