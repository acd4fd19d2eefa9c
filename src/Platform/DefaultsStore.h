// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "Platform/StorageError.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <utility>
#include <vector>

// The user defaults store: typed values under text keys, kept in one JSON file
// ("settings.json" in the config root), created owner-only (0600) and rewritten atomically on
// every change; a change that leaves no value removes the file. Credentials never go here: they
// live in SecretStore under the same key names.
//
// A change that cannot be written is not made: the setter returns the cause, memory keeps what
// the file holds and `changed` is not emitted; `writeFailed` tells the cause as well, so the main
// window can show it whoever made the change.
//
// Reads and writes may come from any thread; `changed` is emitted on the store's thread.
class DefaultsStore : public QObject
{
    Q_OBJECT
public:
    // The application's store, made on first use at Paths::configPath("settings.json").
    static DefaultsStore &standard();
    // Tests point the standard store at another file (or back to the default with nullptr).
    static void setStandardForTesting(std::unique_ptr<DefaultsStore> store);

    explicit DefaultsStore(QString filePath, QObject *parent = nullptr);

    QString filePath() const { return m_filePath; }

    std::optional<QString> string(const QString &key) const;
    std::optional<bool> boolean(const QString &key) const;
    std::optional<qint64> integer(const QString &key) const;   // a JSON integer only
    std::optional<double> number(const QString &key) const;    // any JSON number
    std::optional<QStringList> stringList(const QString &key) const;
    std::optional<nlohmann::json> json(const QString &key) const; // any stored value
    bool contains(const QString &key) const;
    QStringList keys() const;

    StorageResult setString(const QString &key, const QString &value);
    StorageResult setBoolean(const QString &key, bool value);
    StorageResult setInteger(const QString &key, qint64 value);
    StorageResult setNumber(const QString &key, double value); // NaN and infinity are ignored
    StorageResult setStringList(const QString &key, const QStringList &value);
    StorageResult setJson(const QString &key, const nlohmann::json &value);
    // Several text values in one write: after a kill either all of them or none are stored.
    StorageResult setStrings(const QList<std::pair<QString, QString>> &values);
    StorageResult remove(const QString &key);
    StorageResult removeAll(const QStringList &keys);

    // Numbers kept as text (expiry times): the shortest decimal text that reads
    // back as the same double, with ".0" behind a whole number ("1700000000.0", "0.1").
    static QString formatDecimal(double value);
    // The whole text must be a finite decimal number; anything else is missing.
    static std::optional<double> parseDecimal(const QString &text);

Q_SIGNALS:
    void changed(const QString &key);
    void writeFailed(StorageError error);

private:
    void load();
    StorageResult save(const nlohmann::json &values) const; // caller holds m_mutex
    void reportFailure(StorageError error);
    StorageResult setValues(std::vector<std::pair<QString, nlohmann::json>> values);

    QString m_filePath;
    mutable std::mutex m_mutex;
    nlohmann::json m_values = nlohmann::json::object();
};
