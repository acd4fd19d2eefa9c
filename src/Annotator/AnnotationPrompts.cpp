// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Annotator/AnnotationPrompts.h"

#include <QFile>
#include <QHash>
#include <QMutex>

namespace AnnotationPrompts {

namespace {

QString resource(const QString &name)
{
    static QMutex mutex;
    static QHash<QString, QString> loaded;
    QMutexLocker lock(&mutex);
    const auto it = loaded.constFind(name);
    if (it != loaded.constEnd())
        return *it;
    QFile file(resourceFolder + name);
    // The files are compiled in; a missing one is a build fault that the prompt tests catch.
    const QString text = file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    loaded.insert(name, text);
    return text;
}

} // namespace

QString instructorRequirements()
{
    return resource(QStringLiteral("instructor-requirements.txt"));
}

QString stylePreamble()
{
    return resource(QStringLiteral("style-preamble.txt"));
}

QString styleParagraph(AnnotationStyle style)
{
    return resource(QStringLiteral("style-") + AnnotationStyles::rawValue(style) + QStringLiteral(".txt"));
}

QString systemPromptPrefix(AnnotationStyle style)
{
    return instructorRequirements() + QStringLiteral("\n\n") + AnnotationStyles::systemPrompt(style);
}

QString chunkInstruction(const QString &pageLabel)
{
    QString text = resource(QStringLiteral("chunk-instruction.txt"));
    return text.replace(QStringLiteral("{label}"), pageLabel);
}

QString systemPrompt(AnnotationStyle style, const QString &pageLabel)
{
    return systemPromptPrefix(style) + QStringLiteral("\n\n") + chunkInstruction(pageLabel);
}

QString userPrompt(const QString &chunkText)
{
    // Split around the placeholder rather than replace it, so text that itself holds "{text}"
    // goes out unchanged.
    const QString templ = resource(QStringLiteral("user-prompt.txt"));
    const qsizetype at = templ.indexOf(QStringLiteral("{text}"));
    if (at < 0)
        return templ;
    return templ.left(at) + chunkText + templ.mid(at + 6);
}

AIRequestConfig requestConfig(AIProvider provider, AnnotationStyle style, bool useResponseCache)
{
    return AIRequestConfig{
        4096,
        0.4,
        true,
        useResponseCache ? 600.0 : 0.0,
        true,
        3,
        180.0,
        provider == AIProvider::claude ? AIProviderOverride::claude : AIProviderOverride::openai,
        ModelTier::appDefault,
        systemPromptPrefix(style),
        QStringLiteral("chat"),
        std::nullopt,
    };
}

} // namespace AnnotationPrompts
