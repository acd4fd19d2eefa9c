// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Ingestion/Engine/IngestionFailure.h"

QString IngestionEngineError::message() const
{
    switch (m_kind) {
    case Kind::courseNotFound: return QStringLiteral("Course %1 not found").arg(m_courseId);
    case Kind::apiUnavailable: return QStringLiteral("Canvas API unavailable: ") + m_detail;
    case Kind::alreadyRunning: return QStringLiteral("An ingestion is already in progress");
    case Kind::stopped: return QStringLiteral("The ingestion was stopped");
    }
    return {};
}

QString IngestionFailure::message() const
{
    return std::visit([](const auto &error) { return error.message(); }, m_value);
}
