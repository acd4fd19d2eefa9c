// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>
#include <QUrl>

// Where the product backend lives. The base address ends in "/v1"; every backend path is
// appended to it ("/auth/login", "/ai/chat", "/ai/usage", "/v1/events").
//
// $VEMPARISTO_BACKEND_URL overrides the setting "com.vemparisto.canvas.backend_base_url", which
// overrides the built-in default.
namespace BackendSettings {

inline const QString baseUrlKey = QStringLiteral("com.vemparisto.canvas.backend_base_url");
inline const QString defaultBaseUrl = QStringLiteral("https://api.vemparisto.com/v1");

QString baseUrl();
// The base address followed by `path`; an invalid QUrl when the result is not an address.
QUrl endpoint(const QString &path);

} // namespace BackendSettings
