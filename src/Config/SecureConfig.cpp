// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Config/SecureConfig.h"

#include "Platform/SecretStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QStringDecoder>
#include <mutex>

namespace {

// Shared by every lookup and by the test hook. The mutex guards the other three fields. `loaded`
// says whether a load was tried, not whether a file was found, and `candidatesOverride` replaces
// the built-in paths when set.
struct EnvFileState
{
    std::mutex mutex;
    bool loaded = false;
    QHash<QString, QString> values;
    std::optional<QStringList> candidatesOverride;
};

// A function-local static, so it is built on first use and shared by all threads.
EnvFileState &envState()
{
    static EnvFileState state;
    return state;
}

QStringList builtInCandidates()
{
    // This file lives at <root>/src/Config/; the source tree's root is three folders above the
    // file's own path.
    QDir root = QFileInfo(QStringLiteral(__FILE__)).absoluteDir();
    // Two steps up from the folder holding this source file. `__FILE__` fixes this path when the
    // program is compiled, so it points into the tree the build ran in.
    root.cdUp();
    root.cdUp();
    // The source-tree root comes first, then the working directory; envFileValues stops at the
    // first one that reads.
    return {root.filePath(QStringLiteral(".env")), QDir::current().filePath(QStringLiteral(".env"))};
}

std::optional<QString> readUtf8(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    // Strict stateless decoding: any invalid UTF-8 sets hasError, so the file counts as unreadable
    // and the next candidate is tried.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

bool isHorizontalSpace(QChar c)
{
    return c == u' ' || c == u'\t';
}

// Only spaces and tabs: other white space (a form feed, a no-break space) is part of the text.
QString trimHorizontal(QStringView text)
{
    // Example: "\t KEY = v \t" becomes "KEY = v"; spaces inside the text stay.
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isHorizontalSpace(text.at(start)))
        ++start;
    while (end > start && isHorizontalSpace(text.at(end - 1)))
        --end;
    return text.mid(start, end - start).toString();
}

// Strips every leading and trailing quote, matched or not. A value written as "abc' gives abc, and
// a value made only of quotes gives empty text.
QString trimQuotes(QString value)
{
    auto isQuote = [](QChar c) { return c == u'"' || c == u'\''; };
    qsizetype start = 0;
    qsizetype end = value.size();
    while (start < end && isQuote(value.at(start)))
        ++start;
    while (end > start && isQuote(value.at(end - 1)))
        --end;
    return value.mid(start, end - start);
}

const QHash<QString, QString> &envFileValues(EnvFileState &state)
{
    // Caller holds state.mutex.
    if (!state.loaded) {
        // Set before reading, so a load where no candidate is readable is not retried; only
        // setEnvFileCandidatesForTesting clears it.
        state.loaded = true;
        // An empty override list tries no path and leaves values empty.
        const QStringList candidates = state.candidatesOverride.value_or(builtInCandidates());
        for (const QString &path : candidates) {
            if (auto text = readUtf8(path)) {
                // The first readable file is used whole; later candidates are not merged in.
                state.values = SecureConfig::parseDotEnv(*text);
                break;
            }
        }
    }
    return state.values;
}

} // namespace

namespace SecureConfig {

std::optional<QString> value(const QString &key)
{
    // An empty variable counts as unset, so a blank export falls through to the .env file and then
    // the secret store.
    const QString fromEnvironment = qEnvironmentVariable(key.toUtf8().constData());
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;

    // A ".env" entry counts even when empty: the developer set it on purpose.
    if (auto fromFile = dotEnvValue(key))
        return fromFile;

    // API keys are credentials: the stored copy lives in the secret store under the key's name.
    if (auto stored = SecretStore::shared().value(key); stored && !stored->isEmpty())
        return stored;
    return std::nullopt;
}

std::optional<QString> dotEnvValue(const QString &key)
{
    EnvFileState &state = envState();
    // The lock is held across the first file read, so concurrent first lookups wait and the file
    // is parsed once.
    std::lock_guard lock(state.mutex);
    const auto &values = envFileValues(state);
    if (auto it = values.constFind(key); it != values.constEnd())
        return it.value();
    return std::nullopt;
}

QHash<QString, QString> parseDotEnv(const QString &text)
{
    QHash<QString, QString> values;
    // CR and LF each split, so "A=1\r\nB=2" gives an empty piece between the two lines, which the
    // empty check below skips.
    const auto lines = QStringView(text).split(QRegularExpression(QStringLiteral("[\\r\\n]")));
    for (const QStringView rawLine : lines) {
        const QString line = trimHorizontal(rawLine);
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        const qsizetype eq = line.indexOf(u'=');
        // eq is -1 without "=" and 0 when the line starts with it. eq is the last index when
        // nothing follows, because trailing spaces were already trimmed. So both "KEY=" and "KEY =
        // " are dropped, while KEY="" is kept and becomes empty text after trimQuotes.
        if (eq <= 0 || eq == line.size() - 1)
            continue;
        const QString key = trimHorizontal(QStringView(line).left(eq));
        const QString value = trimQuotes(trimHorizontal(QStringView(line).mid(eq + 1)));
        if (key.isEmpty())
            continue;
        // insert replaces an existing key, so for "A=1\nA=2" A ends up as 2.
        values.insert(key, value);
    }
    return values;
}

std::optional<QString> valueInEnvText(const QString &text, const QString &key)
{
    // Parses the whole text on every call; nothing is cached.
    const auto values = parseDotEnv(text);
    if (auto it = values.constFind(key); it != values.constEnd())
        return it.value();
    return std::nullopt;
}

void setEnvFileCandidatesForTesting(std::optional<QStringList> paths)
{
    EnvFileState &state = envState();
    std::lock_guard lock(state.mutex);
    state.candidatesOverride = std::move(paths);
    // Clearing loaded makes the next lookup read from the new candidates.
    state.loaded = false;
    state.values.clear();
}

} // namespace SecureConfig
