// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Annotator/AnnotationReplies.h"

#include <nlohmann/json.hpp>

#include <utility>

namespace AnnotationReplies {

namespace {

const QString fenceMark = QStringLiteral("```");

QString textMember(const nlohmann::json &object, const char *name)
{
    const auto it = object.find(name);
    if (it == object.end() || !it->is_string())
        return {};
    return QString::fromStdString(it->get<std::string>());
}

std::optional<nlohmann::json> parsedJson(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    nlohmann::json json = nlohmann::json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    if (json.is_discarded())
        return std::nullopt;
    return json;
}

std::expected<QList<AIAnnotation>, AnnotationError> annotationsOf(const nlohmann::json &json, const QString &pageLabel)
{
    if (!json.is_object())
        return std::unexpected(AnnotationError::parseError());
    const auto list = json.find("annotations");
    if (list == json.end() || !list->is_array())
        return std::unexpected(AnnotationError::parseError());
    for (const auto &element : *list) {
        if (!element.is_object())
            return std::unexpected(AnnotationError::parseError());
    }

    QList<AIAnnotation> annotations;
    std::int64_t order = 0;
    for (const auto &element : *list) {
        AIAnnotation annotation;
        annotation.id = QUuid::createUuid();
        const auto type = element.find("type");
        annotation.type = normalizeAnnotationType(type != element.end() && type->is_string()
                                                      ? QString::fromStdString(type->get<std::string>())
                                                      : QStringLiteral("keyIdea"));
        annotation.highlight = textMember(element, "highlight");
        annotation.note = textMember(element, "note");
        const QString hint = textMember(element, "page_hint");
        annotation.pageHint = hint.isEmpty() ? pageLabel : hint;
        annotation.order = order++;
        annotations.append(std::move(annotation));
    }
    return annotations;
}

} // namespace

AnnotationType normalizeAnnotationType(const QString &name)
{
    if (const auto exact = AnnotationTypes::fromRawValue(name))
        return *exact;
    static const std::pair<AnnotationType, QStringList> table[] = {
        {AnnotationType::keyIdea, {QStringLiteral("key_idea"), QStringLiteral("keyidea"), QStringLiteral("important"),
                                   QStringLiteral("main_idea")}},
        {AnnotationType::newInfo, {QStringLiteral("new_info"), QStringLiteral("newinfo"), QStringLiteral("new"),
                                   QStringLiteral("surprising"), QStringLiteral("interesting")}},
        {AnnotationType::confusing, {QStringLiteral("confusing"), QStringLiteral("unclear"), QStringLiteral("difficult")}},
        {AnnotationType::vocab, {QStringLiteral("vocab"), QStringLiteral("vocabulary"), QStringLiteral("definition"),
                                 QStringLiteral("term")}},
        {AnnotationType::personalConnection,
         {QStringLiteral("personal_connection"), QStringLiteral("personalconnection"), QStringLiteral("reaction"),
          QStringLiteral("connection"), QStringLiteral("personal")}},
        {AnnotationType::question, {QStringLiteral("question")}},
    };
    const QString lower = name.toLower();
    for (const auto &[type, names] : table) {
        if (names.contains(lower))
            return type;
    }
    return AnnotationType::keyIdea;
}

QString unfenced(const QString &reply)
{
    QString text = reply.trimmed();
    if (!text.startsWith(fenceMark))
        return text;
    text.remove(fenceMark + QStringLiteral("json"));
    text.remove(fenceMark);
    return text.trimmed();
}

std::expected<QList<AIAnnotation>, AnnotationError> parseAnnotations(const QString &reply, const QString &pageLabel)
{
    const std::optional<nlohmann::json> json = parsedJson(unfenced(reply));
    if (!json)
        return std::unexpected(AnnotationError::parseError());
    return annotationsOf(*json, pageLabel);
}

std::expected<QList<AIAnnotation>, AnnotationError> readReply(const QString &reply, const QString &pageLabel)
{
    const QString text = unfenced(reply);
    if (const std::optional<nlohmann::json> json = parsedJson(text))
        return annotationsOf(*json, pageLabel);
    if (text.startsWith(u'{') || text.startsWith(u'['))
        return std::unexpected(AnnotationError::parseError());
    return std::unexpected(AnnotationError::apiError(reply));
}

} // namespace AnnotationReplies
