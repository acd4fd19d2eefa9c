/*
 * Tests how SecureConfig looks up a key: first the process environment, then the first .env
 * candidate file that exists, then the shared SecretStore; it also tests SecureConfig's parser for
 * .env text. The fixture clears the test variable before and after every test and resets the
 * candidate list on teardown, so overrides set by one test do not reach the next. writeEnvFile
 * puts a .env file under the TestEnvironment root and returns its path for use as a candidate.
 */
#include "Config/SecureConfig.h"
#include "Platform/SecretStore.h"
#include "support/TestEnvironment.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

class SecureConfigTest : public ::testing::Test
{
protected:
    void SetUp() override { qunsetenv("VEMPARISTO_TEST_KEY"); }
    void TearDown() override
    {
        qunsetenv("VEMPARISTO_TEST_KEY");
        SecureConfig::setEnvFileCandidatesForTesting(std::nullopt);
    }

    QString writeEnvFile(const QByteArray &contents)
    {
        const QString path = env.root() + QStringLiteral("/.env");
        QFile file(path);
        // A failed open is recorded, but the path is still returned. The QFile closes as it goes
        // out of scope, so the contents are on disk before SecureConfig reads them.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(contents);
        return path;
    }

    TestEnvironment env;
};

TEST_F(SecureConfigTest, looksInEnvironmentThenEnvFileThenSecretStore)
{
    const QString envFile = writeEnvFile("VEMPARISTO_TEST_KEY=from-file\n");
    // The missing first candidate is passed over and the next one is read.
    SecureConfig::setEnvFileCandidatesForTesting(QStringList{env.root() + QStringLiteral("/missing.env"), envFile});
    SecretStore::shared().setValue(QStringLiteral("VEMPARISTO_TEST_KEY"), QStringLiteral("from-secret-store"));

    qputenv("VEMPARISTO_TEST_KEY", "from-environment");
    EXPECT_EQ(SecureConfig::value(QStringLiteral("VEMPARISTO_TEST_KEY")), QStringLiteral("from-environment"));
    qputenv("VEMPARISTO_TEST_KEY", ""); // empty counts as unset
    EXPECT_EQ(SecureConfig::value(QStringLiteral("VEMPARISTO_TEST_KEY")), QStringLiteral("from-file"));

    // An empty candidate list turns off the file step, leaving the secret store.
    SecureConfig::setEnvFileCandidatesForTesting(QStringList{});
    EXPECT_EQ(SecureConfig::value(QStringLiteral("VEMPARISTO_TEST_KEY")), QStringLiteral("from-secret-store"));
    // An empty stored value counts as none, so the lookup returns nullopt.
    SecretStore::shared().setValue(QStringLiteral("VEMPARISTO_TEST_KEY"), QString());
    EXPECT_EQ(SecureConfig::value(QStringLiteral("VEMPARISTO_TEST_KEY")), std::nullopt);
}

TEST_F(SecureConfigTest, readsEnvFileLines)
{
    const QString text = QStringLiteral("# comment\n"
                                        "  SPACED =  \"quoted value\"  \n"
                                        "SINGLE='x'\n"
                                        "EMPTY=''\n"
                                        "NOEQUALS\n"
                                        "=novalue\n"
                                        "NOVALUE=\n"
                                        "URL=https://a.example/?q=1\n"
                                        "DUP=first\n"
                                        "DUP=second\n");
    // The rows show that keys and values are trimmed and one layer of quotes is removed. A line
    // splits at its first equals sign, and the last duplicate wins. A bare KEY= is absent, while a
    // quoted empty value is present but empty.
    const struct
    {
        const char *key;
        std::optional<QString> value;
    } cases[] = {
        {"SPACED", QStringLiteral("quoted value")}, {"SINGLE", QStringLiteral("x")},
        {"EMPTY", QString()},                       {"NOEQUALS", std::nullopt},
        {"NOVALUE", std::nullopt},                  {"URL", QStringLiteral("https://a.example/?q=1")},
        {"DUP", QStringLiteral("second")},          {"# comment", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SecureConfig::valueInEnvText(text, QString::fromLatin1(c.key)), c.value) << c.key;

    // An empty value in the file is returned as it stands, without falling through to the secret store.
    SecureConfig::setEnvFileCandidatesForTesting(QStringList{writeEnvFile("VEMPARISTO_TEST_KEY=''\n")});
    SecretStore::shared().setValue(QStringLiteral("VEMPARISTO_TEST_KEY"), QStringLiteral("from-secret-store"));
    EXPECT_EQ(SecureConfig::value(QStringLiteral("VEMPARISTO_TEST_KEY")), QString());
}

} // namespace
