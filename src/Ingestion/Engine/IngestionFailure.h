// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "Canvas/CanvasFailure.h"
#include "Ingestion/Engine/IngestionStorage.h"

#include <QString>
#include <cstdint>
#include <variant>

// The engine's own refusals, each with one user-facing message.
class IngestionEngineError
{
public:
    enum class Kind { courseNotFound, apiUnavailable, alreadyRunning, stopped };

    static IngestionEngineError courseNotFound(std::int64_t courseId) { return {Kind::courseNotFound, courseId, {}}; }
    static IngestionEngineError apiUnavailable(QString detail) { return {Kind::apiUnavailable, 0, std::move(detail)}; }
    static IngestionEngineError alreadyRunning() { return {Kind::alreadyRunning, 0, {}}; }
    // The app stopped the run (sign-out, course data cleared).
    static IngestionEngineError stopped() { return {Kind::stopped, 0, {}}; }

    Kind kind() const { return m_kind; }
    QString message() const;
    bool operator==(const IngestionEngineError &) const = default;

private:
    IngestionEngineError(Kind kind, std::int64_t courseId, QString detail)
        : m_kind(kind), m_courseId(courseId), m_detail(std::move(detail))
    {
    }
    Kind m_kind;
    std::int64_t m_courseId;
    QString m_detail;
};

// Why a run ended without a report: the engine's refusal, the Canvas request that ended it
// (the module structure, an expired session, a lost network) or a save of the store.
class IngestionFailure
{
public:
    using Variant = std::variant<IngestionEngineError, CanvasFailure, IngestionStorageError>;

    IngestionFailure(IngestionEngineError error) : m_value(std::move(error)) {}   // NOLINT: implicit
    IngestionFailure(CanvasFailure error) : m_value(std::move(error)) {}          // NOLINT: implicit
    IngestionFailure(IngestionStorageError error) : m_value(std::move(error)) {}  // NOLINT: implicit

    const Variant &value() const { return m_value; }
    const IngestionEngineError *engineError() const { return std::get_if<IngestionEngineError>(&m_value); }
    const CanvasFailure *canvasFailure() const { return std::get_if<CanvasFailure>(&m_value); }
    const IngestionStorageError *storageError() const { return std::get_if<IngestionStorageError>(&m_value); }

    // The Canvas session is gone: the caller raises the sign-in prompt.
    bool isUnauthorized() const { return canvasFailure() && canvasFailure()->isUnauthorized(); }

    QString message() const;
    bool operator==(const IngestionFailure &) const = default;

private:
    Variant m_value;
};
