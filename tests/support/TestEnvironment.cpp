// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "support/TestEnvironment.h"

#include "support/TestProgramFolders.h"

#include "Platform/CrashReporter.h"
#include "Platform/DefaultsStore.h"
#include "Platform/SecretStore.h"

#include <QCoro/QCoroTask>
#include <QDir>

TestEnvironment::TestEnvironment()
    : m_previousData(qgetenv("VEMPARISTO_DATA_DIR"))
    , m_previousConfig(qgetenv("VEMPARISTO_CONFIG_DIR"))
{
    // Where the web engine keeps a profile in it, the folder goes with the program's.
    m_dir.setAutoRemove(!TestProgramFolders::testFoldersKeptToTheEnd());
    QDir().mkpath(dataDir());
    QDir().mkpath(configDir());
    qputenv("VEMPARISTO_DATA_DIR", dataDir().toUtf8());
    qputenv("VEMPARISTO_CONFIG_DIR", configDir().toUtf8());
    DefaultsStore::setStandardForTesting(
        std::make_unique<DefaultsStore>(configDir() + QStringLiteral("/settings.json")));
    auto secrets = std::make_unique<SecretStore>(SecretStore::Backend::Memory,
                                                 configDir() + QStringLiteral("/secrets.json"));
    QCoro::waitFor(secrets->load());
    SecretStore::setSharedForTesting(std::move(secrets));
}

TestEnvironment::~TestEnvironment()
{
    // A test that started the shared error reporter leaves it as it found it: its crash file is
    // in this folder, and a later test would otherwise have its caught errors recorded.
    CrashReporter::shared().stop();
    DefaultsStore::setStandardForTesting(nullptr);
    SecretStore::setSharedForTesting(nullptr);
    if (m_previousData.isEmpty())
        qunsetenv("VEMPARISTO_DATA_DIR");
    else
        qputenv("VEMPARISTO_DATA_DIR", m_previousData);
    if (m_previousConfig.isEmpty())
        qunsetenv("VEMPARISTO_CONFIG_DIR");
    else
        qputenv("VEMPARISTO_CONFIG_DIR", m_previousConfig);
}

QString TestEnvironment::dataDir() const
{
    return m_dir.path() + QStringLiteral("/data");
}

QString TestEnvironment::configDir() const
{
    return m_dir.path() + QStringLiteral("/config");
}
