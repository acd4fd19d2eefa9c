#include "Config/SecureConfig.h"

#include "Platform/SecretStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStringDecoder>
#include <mutex>

namespace {

struct EnvFileState
{
    std::mutex mutex;
    bool loaded = false;
    QHash<QString, QString> values;
    std::optional<QStringList> candidatesOverride;
};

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
    root.cdUp();
    root.cdUp();
    return {root.filePath(QStringLiteral(".env")), QDir::current().filePath(QStringLiteral(".env"))};
}

std::optional<QString> readUtf8(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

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

QHash<QString, QString> parseEnvText(const QString &text)
{
    QHash<QString, QString> values;
    const auto lines = text.split(u'\n');
    for (const QString &rawLine : lines) {
        const QString line = rawLine.trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        const qsizetype eq = line.indexOf(u'=');
        if (eq <= 0 || eq == line.size() - 1)
            continue;
        const QString key = line.left(eq).trimmed();
        const QString value = trimQuotes(line.mid(eq + 1).trimmed());
        if (key.isEmpty())
            continue;
        values.insert(key, value);
    }
    return values;
}

const QHash<QString, QString> &envFileValues(EnvFileState &state)
{
    // Caller holds state.mutex.
    if (!state.loaded) {
        state.loaded = true;
        const QStringList candidates = state.candidatesOverride.value_or(builtInCandidates());
        for (const QString &path : candidates) {
            if (auto text = readUtf8(path)) {
                state.values = parseEnvText(*text);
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
    const QString fromEnvironment = qEnvironmentVariable(key.toUtf8().constData());
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;

    {
        EnvFileState &state = envState();
        std::lock_guard lock(state.mutex);
        const auto &values = envFileValues(state);
        if (auto it = values.constFind(key); it != values.constEnd())
            return it.value();
    }

    // API keys are credentials: the stored copy lives in the secret store under the key's name.
    if (auto stored = SecretStore::shared().value(key); stored && !stored->isEmpty())
        return stored;
    return std::nullopt;
}

std::optional<QString> valueInEnvText(const QString &text, const QString &key)
{
    const auto values = parseEnvText(text);
    if (auto it = values.constFind(key); it != values.constEnd())
        return it.value();
    return std::nullopt;
}

void setEnvFileCandidatesForTesting(std::optional<QStringList> paths)
{
    EnvFileState &state = envState();
    std::lock_guard lock(state.mutex);
    state.candidatesOverride = std::move(paths);
    state.loaded = false;
    state.values.clear();
}

} // namespace SecureConfig
