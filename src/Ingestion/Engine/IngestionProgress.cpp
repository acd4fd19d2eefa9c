// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Ingestion/Engine/IngestionProgress.h"

QString textForm(IngestionPhase phase)
{
    switch (phase) {
    case IngestionPhase::fetchingModules: return QStringLiteral("fetchingModules");
    case IngestionPhase::fetchingSyllabus: return QStringLiteral("fetchingSyllabus");
    case IngestionPhase::fetchingAnnouncements: return QStringLiteral("fetchingAnnouncements");
    case IngestionPhase::fetchingDiscussions: return QStringLiteral("fetchingDiscussions");
    case IngestionPhase::fetchingAssignments: return QStringLiteral("fetchingAssignments");
    case IngestionPhase::fetchingPages: return QStringLiteral("fetchingPages");
    case IngestionPhase::fetchingFiles: return QStringLiteral("fetchingFiles");
    case IngestionPhase::downloadingFiles: return QStringLiteral("downloadingFiles");
    case IngestionPhase::parsingContent: return QStringLiteral("parsingContent");
    case IngestionPhase::categorizing: return QStringLiteral("categorizing");
    case IngestionPhase::embedding: return QStringLiteral("embedding");
    case IngestionPhase::saving: return QStringLiteral("saving");
    case IngestionPhase::complete: return QStringLiteral("complete");
    case IngestionPhase::failed: return QStringLiteral("failed");
    }
    return {};
}

std::optional<IngestionPhase> ingestionPhaseFromText(QStringView text)
{
    for (IngestionPhase phase : allIngestionPhases)
        if (textForm(phase) == text)
            return phase;
    return std::nullopt;
}
