// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Config/SecureConfig.h"
#include "Platform/SecretStore.h"
#include "support/TestEnvironment.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

// Clears the test key in SetUp and TearDown. TearDown also passes nullopt to drop any
// candidate-file list a test set.
class SecureConfigTest : public ::testing::Test
{
protected:
    void SetUp() override { qunsetenv("VEMPARISTO_TEST_KEY"); }
    void TearDown() override
    {
        qunsetenv("VEMPARISTO_TEST_KEY");
        SecureConfig::setEnvFileCandidatesForTesting(std::nullopt);
    }

    // Writes the contents to .env under the test root and returns its path. Every call uses the
    // same path, and WriteOnly truncates, so a later call replaces the file.
    QString writeEnvFile(const QByteArray &contents)
    {
        const QString path = env.root() + QStringLiteral("/.env");
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(contents);
        return path;
    }

    TestEnvironment env;
};

TEST_F(SecureConfigTest, looksInEnvironmentThenEnvFileThenSecretStore)
{
    const QString envFile = writeEnvFile("VEMPARISTO_TEST_KEY=from-file\n");
    // The missing file comes first and must be skipped in favour of the readable one after it.
    SecureConfig::setEnvFileCandidatesForTesting(QStringList{env.root() + QStringLiteral("/missing.env"), envFile});
    SecretStore::shared().setValue(QStringLiteral("VEMPARISTO_TEST_KEY"), QStringLiteral("from-secret-store"));

    qputenv("VEMPARISTO_TEST_KEY", "from-environment");
    EXPECT_EQ(SecureConfig::value(QStringLiteral("VEMPARISTO_TEST_KEY")), QStringLiteral("from-environment"));
    // An empty environment value falls through to the file.
    qputenv("VEMPARISTO_TEST_KEY", ""); // empty counts as unset
    EXPECT_EQ(SecureConfig::value(QStringLiteral("VEMPARISTO_TEST_KEY")), QStringLiteral("from-file"));

    // An empty candidate list means no file is read, so lookup falls to the secret store.
    SecureConfig::setEnvFileCandidatesForTesting(QStringList{});
    EXPECT_EQ(SecureConfig::value(QStringLiteral("VEMPARISTO_TEST_KEY")), QStringLiteral("from-secret-store"));
    // An empty secret counts as absent, so with all three sources empty the result is nullopt.
    SecretStore::shared().setValue(QStringLiteral("VEMPARISTO_TEST_KEY"), QString());
    EXPECT_EQ(SecureConfig::value(QStringLiteral("VEMPARISTO_TEST_KEY")), std::nullopt);
}

TEST_F(SecureConfigTest, readsEnvFileLines)
{
    // Quotes are stripped and key and value are trimmed. EMPTY='' gives an empty string, while
    // NOVALUE= and NOEQUALS give nullopt. A value may contain "=", the later DUP wins, and a
    // comment line is not a key.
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


TEST_F(SecureConfigTest, parsesDotEnvQuotingAndLineRules)
{
    // Expected results: the unmatched quotes around C are both removed, and spaces inside D's
    // quotes are kept. Only E's first "=" splits. "# remark" stays in F, and "export " stays part
    // of G's key. The indented comment is dropped, and a lone "\r" ends I's line.
    const QString text = QStringLiteral("A = \"bare\"\r\n"
                                        "B='it's'\r\n"
                                        "C=\"mixed'\n"
                                        "D=\"  inner spaces  \"\n"
                                        "E=x=y\n"
                                        "F=value # remark\n"
                                        "export G=1\n"
                                        "   # H=comment\n"
                                        "\tI\t=\tTabbed\t\r"
                                        "J=\"\"\n");
    const auto map = SecureConfig::parseDotEnv(text);
    const std::pair<const char *, const char *> expected[] = {
        {"A", "bare"}, {"B", "it's"}, {"C", "mixed"}, {"D", "  inner spaces  "}, {"E", "x=y"},
        {"F", "value # remark"}, {"export G", "1"}, {"I", "Tabbed"}, {"J", ""},
    };
    for (const auto &[key, value] : expected)
        EXPECT_EQ(map.value(QString::fromLatin1(key), QStringLiteral("<absent>")), QString::fromLatin1(value)) << key;
    EXPECT_FALSE(map.contains(QStringLiteral("# H")));
    EXPECT_FALSE(map.contains(QStringLiteral("H")));
    // The count must equal the nine expected keys, so no other line produced an entry.
    EXPECT_EQ(map.size(), qsizetype(std::size(expected)));

    // Windows line ends parse like Unix ones.
    EXPECT_EQ(SecureConfig::parseDotEnv(QStringLiteral("K=1\r\nL=2\r\n")),
              SecureConfig::parseDotEnv(QStringLiteral("K=1\nL=2\n")));
}

// Builds four candidates in order: missing, bad.env, .env and second.env. Only .env is expected to
// supply values.
TEST_F(SecureConfigTest, usesOnlyFirstReadableFileAndReadsItOnce)
{
    const QString dir = env.root();
    const QString invalidUtf8 = dir + QStringLiteral("/bad.env");
    {
        QFile file(invalidUtf8);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("VEMPARISTO_TEST_KEY=\xff\xfe\n");
    }
    const QString first = writeEnvFile("OTHER=1\n");
    const QString second = dir + QStringLiteral("/second.env");
    {
        QFile file(second);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("VEMPARISTO_TEST_KEY=from-second\n");
    }
    // second.env holds the key, but it comes after the first file that is read.
    SecureConfig::setEnvFileCandidatesForTesting(QStringList{dir + QStringLiteral("/missing.env"), invalidUtf8, first, second});

    // The first readable file lacks the key: the later file is not merged in.
    EXPECT_EQ(SecureConfig::dotEnvValue(QStringLiteral("VEMPARISTO_TEST_KEY")), std::nullopt);
    EXPECT_EQ(SecureConfig::dotEnvValue(QStringLiteral("OTHER")), QStringLiteral("1"));
    EXPECT_EQ(SecureConfig::value(QStringLiteral("VEMPARISTO_TEST_KEY")), std::nullopt);

    // A change to the file after the first lookup is not seen.
    writeEnvFile("OTHER=2\nVEMPARISTO_TEST_KEY=late\n");
    EXPECT_EQ(SecureConfig::dotEnvValue(QStringLiteral("OTHER")), QStringLiteral("1"));
    EXPECT_EQ(SecureConfig::value(QStringLiteral("VEMPARISTO_TEST_KEY")), std::nullopt);
}

} // namespace
