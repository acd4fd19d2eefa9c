// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>
#include <QStringView>
#include <array>
#include <cstdint>
#include <optional>

// The step an ingestion run is in. The text form of each case is its name.
enum class IngestionPhase {
    fetchingModules,
    fetchingSyllabus,
    fetchingAnnouncements,
    fetchingDiscussions,
    fetchingAssignments,
    fetchingPages,
    fetchingFiles,
    downloadingFiles,
    parsingContent,
    categorizing,
    embedding,
    saving,
    complete,
    failed,
};

inline constexpr std::array<IngestionPhase, 14> allIngestionPhases = {
    IngestionPhase::fetchingModules,     IngestionPhase::fetchingSyllabus, IngestionPhase::fetchingAnnouncements,
    IngestionPhase::fetchingDiscussions, IngestionPhase::fetchingAssignments, IngestionPhase::fetchingPages,
    IngestionPhase::fetchingFiles,       IngestionPhase::downloadingFiles, IngestionPhase::parsingContent,
    IngestionPhase::categorizing,        IngestionPhase::embedding,        IngestionPhase::saving,
    IngestionPhase::complete,            IngestionPhase::failed,
};

QString textForm(IngestionPhase phase);
// Exact, case-sensitive match of a phase name; anything else gives nothing.
std::optional<IngestionPhase> ingestionPhaseFromText(QStringView text);

// One progress report of a run. In memory only.
struct IngestionProgress
{
    IngestionPhase phase = IngestionPhase::fetchingModules;
    QString message;
    double progress = 0.0;            // fraction of the run done, 0.0 to 1.0
    std::int64_t itemsCompleted = 0;  // inside a step that walks a list: items before this one
    std::int64_t itemsTotal = 0;      // inside such a step: the list's length

    bool operator==(const IngestionProgress &) const = default;
};
