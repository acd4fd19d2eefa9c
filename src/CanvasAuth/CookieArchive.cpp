// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "CanvasAuth/CookieArchive.h"

#include <QTimeZone>

#include <nlohmann/json.hpp>

namespace CookieArchive {

namespace {

std::string latin1(const QByteArray &bytes)
{
    // One character per byte, then UTF-8 for the JSON document.
    return QString::fromLatin1(bytes).toStdString();
}

QByteArray bytesOf(const std::string &text)
{
    return QString::fromStdString(text).toLatin1();
}

bool representsBytes(const std::string &text)
{
    for (QChar c : QString::fromStdString(text))
        if (c.unicode() > 0xFF)
            return false;
    return true;
}

} // namespace

Encoded encode(const QList<QNetworkCookie> &cookies)
{
    nlohmann::json list = nlohmann::json::array();
    for (const QNetworkCookie &cookie : cookies) {
        nlohmann::json entry = {
            {"name", latin1(cookie.name())},
            {"value", latin1(cookie.value())},
            {"domain", cookie.domain().toStdString()},
            {"path", cookie.path().toStdString()},
            {"secure", cookie.isSecure()},
            {"httpOnly", cookie.isHttpOnly()},
        };
        if (!cookie.isSessionCookie())
            entry["expires"] = cookie.expirationDate().toUTC().toString(Qt::ISODateWithMs).toStdString();
        list.push_back(std::move(entry));
    }
    const nlohmann::json document = {
        {"format", formatName.toStdString()}, {"version", version}, {"cookies", std::move(list)}};
    const QByteArray json = QByteArray::fromStdString(document.dump());
    return Encoded{QString::fromLatin1(json.toBase64()), json.size()};
}

std::optional<Decoded> decode(const QString &text, const QDateTime &now)
{
    const auto base64 = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!base64 || text.isEmpty())
        return std::nullopt;
    const nlohmann::json document = nlohmann::json::parse(base64.decoded.toStdString(), nullptr, false);
    if (!document.is_object())
        return std::nullopt;
    const auto format = document.find("format");
    const auto versionField = document.find("version");
    const auto list = document.find("cookies");
    if (format == document.end() || *format != formatName.toStdString() || versionField == document.end()
        || !versionField->is_number_integer() || *versionField != version || list == document.end()
        || !list->is_array())
        return std::nullopt;

    Decoded decoded;
    for (const nlohmann::json &entry : *list) {
        if (!entry.is_object())
            return std::nullopt;
        // Every known field must have its type; unknown fields are ignored.
        for (const char *textField : {"name", "value", "domain", "path", "expires"})
            if (entry.contains(textField) && !entry[textField].is_string())
                return std::nullopt;
        for (const char *flag : {"secure", "httpOnly"})
            if (entry.contains(flag) && !entry[flag].is_boolean())
                return std::nullopt;
        for (const char *textField : {"name", "value"})
            if (entry.contains(textField) && !representsBytes(entry[textField].get<std::string>()))
                return std::nullopt;

        const std::string name = entry.value("name", std::string());
        const std::string domain = entry.value("domain", std::string());
        if (name.empty() || domain.empty()) {
            ++decoded.skipped;
            continue;
        }
        QNetworkCookie cookie(bytesOf(name), bytesOf(entry.value("value", std::string())));
        cookie.setDomain(QString::fromStdString(domain));
        cookie.setPath(QString::fromStdString(entry.value("path", std::string("/"))));
        cookie.setSecure(entry.value("secure", false));
        cookie.setHttpOnly(entry.value("httpOnly", false));
        if (entry.contains("expires")) {
            const QDateTime expires =
                QDateTime::fromString(QString::fromStdString(entry["expires"].get<std::string>()), Qt::ISODateWithMs);
            if (!expires.isValid() || expires <= now) {
                ++decoded.skipped;
                continue;
            }
            cookie.setExpirationDate(expires);
        }
        decoded.cookies.append(cookie);
    }
    return decoded;
}

} // namespace CookieArchive
