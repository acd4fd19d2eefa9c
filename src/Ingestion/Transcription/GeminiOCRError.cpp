// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Ingestion/Transcription/GeminiOCRError.h"

QString GeminiOCRError::message() const
{
    switch (kind) {
    case Kind::requestFailed:
        return QStringLiteral("Gemini API returned HTTP %1").arg(statusCode);
    case Kind::apiKeyMissing:
        return QStringLiteral("Gemini API key not configured");
    case Kind::emptyResponse:
        return QStringLiteral("Gemini returned an empty transcription");
    case Kind::quotaExceeded:
        return QStringLiteral("Gemini API quota exceeded");
    case Kind::incomplete:
        return QStringLiteral("Gemini stopped before finishing the transcription (%1)").arg(detail);
    case Kind::fileProcessingFailed:
        return QStringLiteral("Gemini could not process the uploaded document");
    case Kind::transportFailed:
        return QStringLiteral("Could not reach the Gemini API: %1").arg(detail);
    case Kind::timedOut:
        return QStringLiteral("The Gemini transcription timed out");
    case Kind::insecureEndpoint:
        return QStringLiteral("The Gemini API address must use https");
    }
    return {};
}
