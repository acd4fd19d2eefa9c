// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QList>
#include <QString>

#include <concepts>
#include <expected>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <utility>

// Strict decoding and encoding shared by every Canvas record.
//
// A record is one JSON object read under Canvas's own keys. A required key must hold a non-null
// value of the field's type; an optional key may be absent or null (both give an absent field),
// but a value of the wrong type fails the record all the same. Integers must be JSON integers
// (not "5", not 5.5, not 5.0); floating fields take any JSON number; booleans only true/false.
// One bad element fails a whole list, and a failure fails everything that encloses it. Nothing is
// repaired or defaulted: a record that decodes is exactly what Canvas sent.
//
// Encoding writes required fields always and optional fields only when present (never null).

// Why a Canvas reply could not be decoded, and where.
struct CanvasDecodeError
{
    // Where the failure sits, from the decoded value down: "[3].enrollments[0].type".
    // Empty when the value itself is wrong (a page that is not a list, say).
    QString path;
    // What is wrong there: "expected text", "required key is missing", ...
    QString problem;

    // "[3].enrollments[0].type: expected text"
    QString description() const;
    // The one user-facing message, with the description for the log and support.
    QString message() const;

    // The same failure seen from the enclosing object or list.
    CanvasDecodeError underKey(const char *key) const;
    CanvasDecodeError atIndex(std::size_t index) const;

    friend bool operator==(const CanvasDecodeError &, const CanvasDecodeError &) = default;
};

namespace CanvasJson {

using Json = nlohmann::json;

template <class T>
using Result = std::expected<T, CanvasDecodeError>;

inline std::unexpected<CanvasDecodeError> failure(const char *problem)
{
    return std::unexpected(CanvasDecodeError{QString(), QString::fromLatin1(problem)});
}

// A type that is a Canvas record: it decodes itself from one JSON object.
template <class T>
concept DecodableRecord = requires(const Json &value) {
    { T::fromJson(value) } -> std::same_as<Result<T>>;
};

// How one field's value is read from and written to JSON, by field type.
template <class T>
struct Field;

template <>
struct Field<qint64>
{
    static Result<qint64> decode(const Json &value)
    {
        if (value.is_number_integer()) {
            if (value.is_number_unsigned()
                && value.get<std::uint64_t>() > std::uint64_t(std::numeric_limits<qint64>::max()))
                return failure("integer out of range");
            return value.get<qint64>();
        }
        return failure("expected integer");
    }
    static Json encode(qint64 value) { return Json(std::int64_t(value)); }
};

template <>
struct Field<double>
{
    static Result<double> decode(const Json &value)
    {
        if (value.is_number())
            return value.get<double>();
        return failure("expected number");
    }
    static Json encode(double value) { return Json(value); }
};

template <>
struct Field<bool>
{
    static Result<bool> decode(const Json &value)
    {
        if (value.is_boolean())
            return value.get<bool>();
        return failure("expected true or false");
    }
    static Json encode(bool value) { return Json(value); }
};

template <>
struct Field<QString>
{
    static Result<QString> decode(const Json &value)
    {
        if (const auto *text = value.get_ptr<const Json::string_t *>())
            return QString::fromUtf8(text->data(), qsizetype(text->size()));
        return failure("expected text");
    }
    static Json encode(const QString &value) { return Json(value.toStdString()); }
};

template <class T>
struct Field<QList<T>>
{
    static Result<QList<T>> decode(const Json &value)
    {
        if (!value.is_array())
            return failure("expected list");
        QList<T> items;
        items.reserve(qsizetype(value.size()));
        for (std::size_t index = 0; index < value.size(); ++index) {
            auto item = Field<T>::decode(value[index]);
            if (!item)
                return std::unexpected(item.error().atIndex(index));
            items.push_back(std::move(*item));
        }
        return items;
    }
    static Json encode(const QList<T> &items)
    {
        Json array = Json::array();
        for (const T &item : items)
            array.push_back(Field<T>::encode(item));
        return array;
    }
};

template <DecodableRecord T>
struct Field<T>
{
    static Result<T> decode(const Json &value) { return T::fromJson(value); }
    static Json encode(const T &value) { return value.toJson(); }
};

// Reads the fields of one record object in order; the first failure is kept and every later read
// is skipped, so a record's decoder reads like its table of keys:
//
//   ObjectReader in(value);
//   in.required("id", user.id);
//   in.optional("short_name", user.shortName);
//   return in.finish(std::move(user));
class ObjectReader
{
public:
    explicit ObjectReader(const Json &value)
        : m_object(value)
    {
        if (!value.is_object())
            m_error = CanvasDecodeError{QString(), QStringLiteral("expected object")};
    }

    template <class T>
    void required(const char *key, T &out)
    {
        if (m_error)
            return;
        const auto found = m_object.find(key);
        if (found == m_object.end()) {
            m_error = CanvasDecodeError{QString(), QStringLiteral("required key is missing")}.underKey(key);
            return;
        }
        if (found->is_null()) {
            m_error = CanvasDecodeError{QString(), QStringLiteral("required key is null")}.underKey(key);
            return;
        }
        auto decoded = Field<T>::decode(*found);
        if (!decoded) {
            m_error = decoded.error().underKey(key);
            return;
        }
        out = std::move(*decoded);
    }

    template <class T>
    void optional(const char *key, std::optional<T> &out)
    {
        if (m_error)
            return;
        const auto found = m_object.find(key);
        if (found == m_object.end() || found->is_null())
            return;
        auto decoded = Field<T>::decode(*found);
        if (!decoded) {
            m_error = decoded.error().underKey(key);
            return;
        }
        out = std::move(*decoded);
    }

    template <class T>
    Result<T> finish(T &&record)
    {
        if (m_error)
            return std::unexpected(std::move(*m_error));
        return std::forward<T>(record);
    }

private:
    const Json &m_object;
    std::optional<CanvasDecodeError> m_error;
};

// Writes a record's fields: required ones always, optional ones only when present.
class ObjectWriter
{
public:
    template <class T>
    void put(const char *key, const T &value)
    {
        m_object[key] = Field<T>::encode(value);
    }

    template <class T>
    void put(const char *key, const std::optional<T> &value)
    {
        if (value)
            m_object[key] = Field<T>::encode(*value);
    }

    Json take() { return std::move(m_object); }

private:
    Json m_object = Json::object();
};

} // namespace CanvasJson
