// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "PracticeExam/ExamReply.h"

#include "PracticeExam/MathNormalizer.h"

#include <QSet>
#include <nlohmann/json.hpp>

#include <stdexcept>

namespace ExamReply {

namespace {

using nlohmann::json;

struct ShapeError : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

const json &required(const json &object, const char *key, const std::string &where)
{
    const auto it = object.find(key);
    if (it == object.end())
        throw ShapeError("keyNotFound: \"" + std::string(key) + "\" in " + where);
    return *it;
}

QString requiredString(const json &object, const char *key, const std::string &where)
{
    const json &value = required(object, key, where);
    if (!value.is_string())
        throw ShapeError("typeMismatch: \"" + std::string(key) + "\" in " + where + " is not a string");
    return QString::fromStdString(value.get<std::string>());
}

std::int64_t requiredInteger(const json &object, const char *key, const std::string &where)
{
    const json &value = required(object, key, where);
    if (!value.is_number_integer())
        throw ShapeError("typeMismatch: \"" + std::string(key) + "\" in " + where + " is not an integer");
    if (value.is_number_unsigned() && value.get<std::uint64_t>() > std::uint64_t(INT64_MAX))
        throw ShapeError("dataCorrupted: \"" + std::string(key) + "\" in " + where + " is too large");
    return value.get<std::int64_t>();
}

// Checks every key the records read, so a bad value anywhere fails before anything is made.
void checkShape(const json &reply)
{
    if (!reply.is_object())
        throw ShapeError("typeMismatch: the reply is not a JSON object");
    requiredString(reply, "title", "the reply");
    requiredString(reply, "topic", "the reply");
    const json &questions = required(reply, "questions", "the reply");
    if (!questions.is_array())
        throw ShapeError("typeMismatch: \"questions\" is not an array");
    for (std::size_t i = 0; i < questions.size(); ++i) {
        const json &question = questions[i];
        const std::string where = "questions[" + std::to_string(i) + "]";
        if (!question.is_object())
            throw ShapeError("typeMismatch: " + where + " is not an object");
        requiredInteger(question, "number", where);
        for (const char *key : {"text", "type", "correct_answer", "explanation", "topic", "difficulty"})
            requiredString(question, key, where);
        const auto choices = question.find("choices");
        if (choices == question.end() || choices->is_null())
            continue;
        if (!choices->is_array())
            throw ShapeError("typeMismatch: \"choices\" in " + where + " is not an array");
        for (std::size_t c = 0; c < choices->size(); ++c) {
            const json &choice = (*choices)[c];
            const std::string choiceWhere = where + ".choices[" + std::to_string(c) + "]";
            if (!choice.is_object())
                throw ShapeError("typeMismatch: " + choiceWhere + " is not an object");
            requiredString(choice, "label", choiceWhere);
            requiredString(choice, "text", choiceWhere);
        }
    }
}

// LaTeX commands that begin with a letter JSON reads as an escape of its own: after "\t" and
// "\n" a command is told from a tab or line break before a word only by its name.
const QSet<QString> &latexCommandsAfterTabOrNewline()
{
    static const QSet<QString> names{
        QStringLiteral("tau"),      QStringLiteral("theta"),    QStringLiteral("times"),   QStringLiteral("tan"),
        QStringLiteral("tanh"),     QStringLiteral("text"),     QStringLiteral("textbf"),  QStringLiteral("textit"),
        QStringLiteral("textrm"),   QStringLiteral("tfrac"),    QStringLiteral("to"),      QStringLiteral("top"),
        QStringLiteral("triangle"), QStringLiteral("tilde"),    QStringLiteral("therefore"), QStringLiteral("ne"),
        QStringLiteral("neq"),      QStringLiteral("nabla"),    QStringLiteral("nu"),      QStringLiteral("neg"),
        QStringLiteral("not"),      QStringLiteral("notin"),    QStringLiteral("ni"),      QStringLiteral("nleq"),
        QStringLiteral("ngeq"),     QStringLiteral("nmid"),     QStringLiteral("newline"), QStringLiteral("nexists"),
        QStringLiteral("nsubseteq"),
    };
    return names;
}

bool isHexDigit(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

bool isAsciiLetter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

// Whether the backslash at `at` starts LaTeX rather than a JSON escape; `at` + 1 is in range.
bool startsLatex(const QString &text, qsizetype at)
{
    const QChar next = text.at(at + 1);
    if (next == u'\\' || next == u'"' || next == u'/')
        return false;
    if (next == u'u') {
        for (qsizetype i = at + 2; i < at + 6; ++i)
            if (i >= text.size() || !isHexDigit(text.at(i)))
                return true;
        return false;
    }
    const bool followedByLetter = at + 2 < text.size() && isAsciiLetter(text.at(at + 2));
    if (next == u'f' || next == u'b' || next == u'r')
        return followedByLetter;
    if (next == u't' || next == u'n') {
        qsizetype end = at + 1;
        while (end < text.size() && isAsciiLetter(text.at(end)))
            ++end;
        return latexCommandsAfterTabOrNewline().contains(text.mid(at + 1, end - at - 1));
    }
    return true; // "\s", "\(", "\[", "\l", ...: no JSON escape at all
}

std::string lowered(const std::string &raw)
{
    return QString::fromStdString(raw).toLower().toStdString();
}

} // namespace

ExamQuestion::QuestionType questionType(const std::string &raw)
{
    const std::string value = lowered(raw);
    if (value == "true_false")
        return ExamQuestion::QuestionType::trueFalse;
    if (value == "free_response")
        return ExamQuestion::QuestionType::freeResponse;
    return ExamQuestion::QuestionType::multipleChoice;
}

ExamQuestion::Difficulty difficulty(const std::string &raw)
{
    const std::string value = lowered(raw);
    if (value == "easy")
        return ExamQuestion::Difficulty::easy;
    if (value == "hard")
        return ExamQuestion::Difficulty::hard;
    return ExamQuestion::Difficulty::medium;
}

ExamQuestion makeQuestion(const json &question)
{
    ExamQuestion made;
    made.id = QUuid::createUuid();
    made.number = question.at("number").get<std::int64_t>();
    made.text = MathNormalizer::normalize(QString::fromStdString(question.at("text").get<std::string>()));
    made.type = questionType(question.at("type").get<std::string>());
    const auto choices = question.find("choices");
    if (choices != question.end() && choices->is_array()) {
        QList<AnswerChoice> list;
        list.reserve(qsizetype(choices->size()));
        for (const json &choice : *choices) {
            list.append(AnswerChoice{QUuid::createUuid(), QString::fromStdString(choice.at("label").get<std::string>()),
                                     MathNormalizer::normalize(QString::fromStdString(choice.at("text").get<std::string>()))});
        }
        made.choices = std::move(list);
    }
    made.correctAnswer = QString::fromStdString(question.at("correct_answer").get<std::string>());
    made.explanation = MathNormalizer::normalize(QString::fromStdString(question.at("explanation").get<std::string>()));
    made.topic = QString::fromStdString(question.at("topic").get<std::string>());
    made.difficulty = difficulty(question.at("difficulty").get<std::string>());
    return made;
}

std::expected<PracticeExam, QString> parse(const QString &reply)
{
    json decoded;
    try {
        decoded = json::parse(reply.toStdString());
        checkShape(decoded);
    } catch (const std::exception &error) {
        return std::unexpected(QString::fromStdString(error.what()));
    }
    PracticeExam exam;
    for (const json &question : decoded.at("questions"))
        exam.questions.append(makeQuestion(question));
    if (exam.questions.isEmpty())
        return std::unexpected(QString());
    exam.id = QUuid::createUuid();
    exam.title = QString::fromStdString(decoded.at("title").get<std::string>());
    exam.topic = QString::fromStdString(decoded.at("topic").get<std::string>());
    exam.generatedAt = QDateTime::currentDateTimeUtc();
    return exam;
}

QString stripCodeFences(const QString &text)
{
    // Trimming here means white space and line breaks, as QString::trimmed does.
    QString result = text.trimmed();
    if (result.startsWith(QStringLiteral("```json")))
        result.remove(0, 7);
    else if (result.startsWith(QStringLiteral("```")))
        result.remove(0, 3);
    if (result.endsWith(QStringLiteral("```")))
        result.chop(3);
    result = result.trimmed();
    const qsizetype open = result.indexOf(QLatin1Char('{'));
    const qsizetype close = result.lastIndexOf(QLatin1Char('}'));
    // Reversed braces (a "}" before the first "{") hold no object: the trimmed text is tried as is.
    if (open >= 0 && close > open)
        result = result.mid(open, close - open + 1);
    return result;
}

bool hasUnescapedLatex(const QString &reply)
{
    for (qsizetype i = 0; i + 1 < reply.size(); ++i) {
        if (reply.at(i) != u'\\')
            continue;
        if (startsLatex(reply, i))
            return true;
        ++i; // the escaped character
    }
    return false;
}

QString escapedLatex(const QString &reply)
{
    QString out;
    out.reserve(reply.size() + 16);
    for (qsizetype i = 0; i < reply.size(); ++i) {
        const QChar c = reply.at(i);
        out += c;
        if (c != u'\\' || i + 1 >= reply.size())
            continue;
        if (startsLatex(reply, i)) {
            out += u'\\';
        } else {
            out += reply.at(i + 1);
            ++i;
        }
    }
    return out;
}

} // namespace ExamReply
