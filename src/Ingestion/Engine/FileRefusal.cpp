// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Ingestion/Engine/FileRefusal.h"

#include <algorithm>

std::optional<FileRefusal> fileRefusalOf(const CanvasFailure &failure)
{
    const CanvasAPIError *error = failure.apiError();
    if (!error)
        return std::nullopt;
    switch (error->kind()) {
    case CanvasAPIError::Kind::forbidden:
        return FileRefusal::notAllowed;
    case CanvasAPIError::Kind::notFound:
        return FileRefusal::gone;
    case CanvasAPIError::Kind::serverError:
        // A download's answer comes with its bare status.
        if (error->statusCode() == 403)
            return FileRefusal::notAllowed;
        if (error->statusCode() == 404 || error->statusCode() == 410)
            return FileRefusal::gone;
        return std::nullopt;
    case CanvasAPIError::Kind::invalidURL:
    case CanvasAPIError::Kind::invalidResponse:
    case CanvasAPIError::Kind::unauthorized:
    case CanvasAPIError::Kind::rateLimited:
        break;
    }
    return std::nullopt;
}

QString describe(FileRefusal refusal)
{
    switch (refusal) {
    case FileRefusal::notAllowed:
        return QStringLiteral("the school does not allow you to download it");
    case FileRefusal::gone:
        return QStringLiteral("it is no longer on Canvas");
    }
    return {};
}

void noteFileNotFetched(QList<IngestionError> &errors, QList<SkippedFile> &skipped, std::int64_t fileId,
                        const QString &title, const CanvasFailure &failure, std::optional<std::int64_t> size)
{
    const QString id = QString::number(fileId);
    const bool noted =
        std::any_of(errors.cbegin(), errors.cend(), [&](const IngestionError &e) { return e.notFetched && e.sourceId == id; })
        || std::any_of(skipped.cbegin(), skipped.cend(), [&](const SkippedFile &s) { return s.fileId == fileId; });
    if (noted)
        return;
    if (const auto refusal = fileRefusalOf(failure))
        skipped.append({fileId, title, QStringLiteral("Not downloaded: ") + describe(*refusal), size});
    else
        errors.append({ContentSourceType::file, id, title, failure.message(), false, std::nullopt, true});
}
