// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Config/AppConfigStore.h"

#include "Canvas/CanvasInstitution.h"
#include "Platform/DefaultsStore.h"
#include "Platform/NetworkSession.h"

#include <QUrl>
#include <mutex>

namespace {

// A Canvas school on the vendor's hosting domain.
const QString builtInDefaultSchool = QStringLiteral("https://canvas.instructure.com");

// Created empty on first use. `shared()` fills it, and `resetSharedForTesting` empties it.
std::unique_ptr<AppConfigStore> &sharedSlot()
{
    static std::unique_ptr<AppConfigStore> instance;
    return instance;
}

std::mutex &sharedMutex()
{
    static std::mutex mutex;
    return mutex;
}

} // namespace

AppConfigStore &AppConfigStore::shared()
{
    // The lock makes sure only one instance is ever created. The returned reference is used
    // without the lock.
    std::lock_guard lock(sharedMutex());
    auto &slot = sharedSlot();
    if (!slot)
        slot = std::make_unique<AppConfigStore>();
    return *slot;
}

void AppConfigStore::resetSharedForTesting()
{
    std::lock_guard lock(sharedMutex());
    // The next `shared()` builds a new instance, which reads the defaults store again.
    sharedSlot().reset();
}

// Starts from the stored address, as `currentBaseURL` normalises it, and from the stored name, or
// an empty name if none is stored.
AppConfigStore::AppConfigStore(QObject *parent)
    : QObject(parent)
    , m_canvasBaseURL(currentBaseURL())
    , m_canvasInstitutionName(DefaultsStore::standard().string(institutionNameKey).value_or(QString()))
{
}

void AppConfigStore::setCanvasBaseURL(const QString &address)
{
    // The value is compared before assignment. The store is written on every call, but a signal is
    // sent only on a real change.
    const bool changed = address != m_canvasBaseURL;
    m_canvasBaseURL = address;
    // The store gets the normalised form, while `m_canvasBaseURL` keeps the text exactly as given.
    saveBaseURL(address);
    if (changed)
        Q_EMIT canvasBaseURLChanged();
}

void AppConfigStore::setCanvasInstitutionName(const QString &name)
{
    const bool changed = name != m_canvasInstitutionName;
    m_canvasInstitutionName = name;
    saveInstitutionName();
    if (changed)
        Q_EMIT canvasInstitutionNameChanged();
}

void AppConfigStore::selectInstitution(const CanvasInstitution &institution)
{
    // A school on this machine (the demo school) has no certificate: loopback is reached over
    // plain http, every other school over https.
    const bool loopback = NetworkSession::isLoopbackHost(QUrl(QStringLiteral("http://") + institution.domain).host());
    setCanvasBaseURL((loopback ? QStringLiteral("http://") : QStringLiteral("https://")) + institution.domain);
    // The address is set before the name, so two separate change signals follow in that order.
    setCanvasInstitutionName(institution.name);
}

void AppConfigStore::saveBaseURL(const QString &address)
{
    DefaultsStore::standard().setString(baseURLKey, normalizedBaseURL(address));
}

void AppConfigStore::saveInstitutionName()
{
    DefaultsStore::standard().setString(institutionNameKey, m_canvasInstitutionName);
}

QString AppConfigStore::currentBaseURL()
{
    // The stored text passes through `withSecureScheme` again on every read.
    if (const auto stored = DefaultsStore::standard().string(baseURLKey))
        return withSecureScheme(*stored); // a hand-edited settings file must not downgrade to http
    return defaultBaseURL();
}

QString AppConfigStore::defaultBaseURL()
{
    // A variable that holds only whitespace trims to empty and falls back to the built-in school.
    const QString overridden = qEnvironmentVariable(defaultSchoolEnvironmentVariable).trimmed();
    if (!overridden.isEmpty())
        return normalizedBaseURL(overridden);
    return builtInDefaultSchool;
}

QString AppConfigStore::normalizedBaseURL(const QString &address)
{
    QString text = address.trimmed();
    if (!text.startsWith(QLatin1String("https://")) && !text.startsWith(QLatin1String("http://")))
        text.prepend(QLatin1String("https://"));
    if (text.endsWith(QLatin1Char('/')))
        text.chop(1);
    return withSecureScheme(text);
}

QString AppConfigStore::withSecureScheme(const QString &address)
{
    static const QLatin1String plain("http://");
    if (!address.startsWith(plain))
        return address;
    // The session's token and cookies travel to this address: plain http only where nothing leaves
    // the machine.
    if (NetworkSession::isLoopbackHost(QUrl(address).host()))
        return address;
    return QStringLiteral("https://") + address.mid(plain.size());
}
