// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>

// The user defaults store: typed values under text keys, kept in one JSON file
// ("settings.json" in the config root), created owner-only (0600) and rewritten atomically on
// every change. Credentials never go here: they live in SecretStore under the same key names.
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

    void setString(const QString &key, const QString &value);
    void setBoolean(const QString &key, bool value);
    void setInteger(const QString &key, qint64 value);
    void setNumber(const QString &key, double value);
    void setStringList(const QString &key, const QStringList &value);
    void setJson(const QString &key, const nlohmann::json &value);
    void remove(const QString &key);
    void removeAll(const QStringList &keys);

    // Numbers kept as text (expiry times): the shortest decimal text that reads
    // back as the same double, with ".0" behind a whole number ("1700000000.0", "0.1").
    static QString formatDecimal(double value);
    // The whole text must be a finite decimal number; anything else is missing.
    static std::optional<double> parseDecimal(const QString &text);

Q_SIGNALS:
    void changed(const QString &key);

private:
    void load();
    void save(); // caller holds m_mutex
    void setValue(const QString &key, nlohmann::json value);

    QString m_filePath;
    mutable std::mutex m_mutex;
    nlohmann::json m_values = nlohmann::json::object();
};
