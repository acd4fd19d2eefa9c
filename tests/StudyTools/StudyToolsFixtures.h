// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// A course cache written in the shapes the course-content sync leaves behind, for the catalogue
// and generation tests.

#include "Canvas/CanvasFile.h"
#include "CourseContent/CourseContentStorage.h"
#include "CourseContent/StoredFileIndex.h"

#include <QDir>
#include <QFile>
#include <QString>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

class CourseCacheFixture
{
public:
    explicit CourseCacheFixture(qint64 courseId) : m_courseId(courseId) {}

    CourseContentStorage &storage() const { return CourseContentStorage::shared(); }
    qint64 courseId() const { return m_courseId; }

    void writeBytes(const QString &path, const QByteArray &bytes) const
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
        file.write(bytes);
    }
    void text(const QString &key, const QString &text) const
    {
        QString name = key;
        name.replace(QLatin1Char('/'), QLatin1Char('_'));
        writeBytes(storage().textDirectory(m_courseId) + QLatin1Char('/') + name + QStringLiteral(".txt"), text.toUtf8());
    }
    void page(const QString &url, const QString &title, std::optional<QString> body, QString htmlUrl = {}) const
    {
        nlohmann::json page{{"url", url.toStdString()}, {"title", title.toStdString()}};
        if (body)
            page["body"] = body->toStdString();
        if (!htmlUrl.isEmpty())
            page["html_url"] = htmlUrl.toStdString();
        QString name = url;
        name.replace(QLatin1Char('/'), QLatin1Char('_'));
        writeBytes(storage().pagesDirectory(m_courseId) + QLatin1Char('/') + name + QStringLiteral(".json"),
                   QByteArray::fromStdString(page.dump()));
    }
    void courseFile(const QString &name, const nlohmann::json &json) const
    {
        writeBytes(storage().courseDirectory(m_courseId) + QLatin1Char('/') + name, QByteArray::fromStdString(json.dump()));
    }
    void courseFileBytes(const QString &name, const QByteArray &bytes) const
    {
        writeBytes(storage().courseDirectory(m_courseId) + QLatin1Char('/') + name, bytes);
    }
    void downloaded(const QString &name) const
    {
        writeBytes(storage().filesDirectory(m_courseId) + QLatin1Char('/') + name, QByteArray("%PDF-1.4"));
    }
    // The sync's record that `name` holds Canvas file `fileId`.
    void recordFile(const QString &name, qint64 fileId, const QString &updatedAt = QStringLiteral("2026-01-01T00:00:00Z"))
    {
        CanvasFile file;
        file.id = fileId;
        file.displayName = name;
        file.filename = name;
        file.updatedAt = updatedAt;
        m_index.record(name, file);
        writeBytes(storage().courseDirectory(m_courseId) + QLatin1Char('/') + StoredFileIndex::fileName, m_index.encode());
    }

private:
    qint64 m_courseId;
    StoredFileIndex m_index;
};
