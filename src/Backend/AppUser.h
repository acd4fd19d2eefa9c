// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QMetaType>
#include <QString>
#include <QVariantMap>

#include <nlohmann/json.hpp>
#include <optional>

// The signed-in account's user record, as the backend's authentication reply and the stored
// user fields describe it.
struct AppUser
{
    Q_GADGET
    Q_PROPERTY(QString id MEMBER id)
    Q_PROPERTY(QString email MEMBER email)
    Q_PROPERTY(QString name READ nameText)
    Q_PROPERTY(QString tier MEMBER tier)
public:
    QString id;
    QString email;
    std::optional<QString> name;
    QString tier = QStringLiteral("free");

    QString nameText() const { return name.value_or(QString()); }

    friend bool operator==(const AppUser &, const AppUser &) = default;

    // {"id", "email", "name" (left out when absent), "tier"}.
    nlohmann::json toJson() const;
    // Needs text "id" and "email"; "name" optional; "tier" defaults to "free".
    static std::optional<AppUser> fromJson(const nlohmann::json &value);
};

Q_DECLARE_METATYPE(AppUser)
