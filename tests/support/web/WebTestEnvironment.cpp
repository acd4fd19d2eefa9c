// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "WebTestEnvironment.h"

#include "support/TestProgramFolders.h"

#include "Platform/DefaultsStore.h"
#include "Platform/NetworkSession.h"
#include "Platform/SecretStore.h"
#include "Config/AppConfigStore.h"

#include <QCoro/QCoroTask>
#include <QDir>

WebTestEnvironment::WebTestEnvironment(const QString &existingRoot)
    : m_root(existingRoot.isEmpty() ? m_dir.path() : existingRoot)
{
    // The web engine writes into a profile's folder until it shuts down, after the last test: the
    // root goes with the program's folder then.
    m_dir.setAutoRemove(existingRoot.isEmpty() && !TestProgramFolders::testFoldersKeptToTheEnd());
    QDir().mkpath(dataDir());
    QDir().mkpath(configDir());
    qputenv("VEMPARISTO_DATA_DIR", dataDir().toUtf8());
    qputenv("VEMPARISTO_CONFIG_DIR", configDir().toUtf8());
    DefaultsStore::setStandardForTesting(std::make_unique<DefaultsStore>(settingsFile()));
    auto secrets = std::make_unique<SecretStore>(SecretStore::Backend::File, configDir() + QStringLiteral("/secrets.json"));
    QCoro::waitFor(secrets->load());
    SecretStore::setSharedForTesting(std::move(secrets));
    AppConfigStore::resetSharedForTesting();
    NetworkSession::setSharedForTesting(std::make_unique<NetworkSession>());
}

WebTestEnvironment::~WebTestEnvironment()
{
    AppConfigStore::resetSharedForTesting();
    DefaultsStore::setStandardForTesting(nullptr);
    SecretStore::setSharedForTesting(nullptr);
    qunsetenv("VEMPARISTO_DATA_DIR");
    qunsetenv("VEMPARISTO_CONFIG_DIR");
}
