// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Calendar/Pkce.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QRandomGenerator>

#include <array>

namespace {

// Base64UrlEncoding uses '-' and '_' in place of '+' and '/', and the padding '=' is dropped, so
// the result is ASCII and can go straight into a URL or query.
QString base64Url(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// 32 bytes from the operating system's secure random source.
QString randomToken()
{
    // Eight 32-bit words give 32 bytes; unpadded base64 of 256 bits takes ceil(256/6) = 43
    // characters.
    std::array<quint32, 8> words{};
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    return base64Url(QByteArray(reinterpret_cast<const char *>(words.data()), sizeof(words)));
}

} // namespace

namespace Pkce {

QString makeCodeVerifier()
{
    return randomToken();
}

QString codeChallenge(const QString &verifier)
{
    // The verifier is pure base64url ASCII, so its UTF-8 bytes are exactly its characters.
    return base64Url(QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256));
}

QString makeState()
{
    return randomToken();
}

} // namespace Pkce
