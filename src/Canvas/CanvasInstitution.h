// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "Canvas/CanvasJson.h"

#include <QHash>
#include <QList>
#include <QString>
#include <optional>

// One school as the public school directory lists it. Its identity is the domain (the school's
// Canvas host); equality takes all four fields.
struct CanvasInstitution
{
    QString name;
    QString domain;
    std::optional<double> distance;
    std::optional<QString> authenticationProvider;

    static std::expected<CanvasInstitution, CanvasDecodeError> fromJson(const nlohmann::json &value);
    nlohmann::json toJson() const;

    const QString &identity() const { return domain; }

    friend bool operator==(const CanvasInstitution &, const CanvasInstitution &) = default;
};

size_t qHash(const CanvasInstitution &institution, size_t seed = 0);
