// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// What the walks through the real window share: finding items and the sign-in web view, the
// demo school's identity provider form, and a course sync without its pauses.
#include "CourseContent/CourseContentViewModel.h"
#include "CourseContent/CourseRunRegistry.h"
#include "Ingestion/Engine/IngestionRateLimiter.h"
#include "Ingestion/Engine/LinkedFileResolver.h"
#include "Retrieval/EmbeddingService.h"
#include "Retrieval/VectorStore.h"

#include <QCoro/QCoroTask>
#include <QQuickItem>
#include <QQuickWindow>

#include <chrono>
#include <memory>

inline constexpr const char *fillIdentityProviderForm = R"JS(
    document.getElementById('username').value = 'student';
    document.getElementById('password').value = 'student';
    HTMLFormElement.prototype.submit.call(document.querySelector('form'));
)JS";

template <typename T>
T *findIn(QObject *root)
{
    return root ? root->findChild<T *>() : nullptr;
}

// The sign-in sheet's web view (a QML type of the web engine module, found by its class name).
inline QObject *findWebView(QObject *root)
{
    for (QObject *object : root->findChildren<QObject *>()) {
        if (QByteArray(object->metaObject()->className()).contains("WebEngineView"))
            return object;
    }
    return nullptr;
}

// By the item tree (items made by loaders and lists are not always object children).
inline QQuickItem *findItemIn(QQuickItem *item, const QString &name)
{
    if (!item)
        return nullptr;
    if (item->objectName() == name)
        return item;
    for (QQuickItem *child : item->childItems()) {
        if (QQuickItem *found = findItemIn(child, name))
            return found;
    }
    return nullptr;
}

inline QQuickItem *findItem(QObject *root, const char *objectName)
{
    const QString name = QString::fromLatin1(objectName);
    if (auto *window = qobject_cast<QQuickWindow *>(root))
        return findItemIn(window->contentItem(), name);
    if (auto *item = qobject_cast<QQuickItem *>(root))
        return findItemIn(item, name);
    return root ? root->findChild<QQuickItem *>(name) : nullptr;
}

inline bool shown(QQuickItem *item)
{
    return item && item->isVisible() && item->height() > 0;
}

inline QCoro::Task<void> noWait(std::chrono::nanoseconds, std::shared_ptr<IngestionStop>)
{
    co_return;
}

// The course sync and deep ingestion without their pauses, embedding with the test vocabulary.
struct QuickCourseSync
{
    QuickCourseSync()
    {
        CourseContentViewModel::setPacingForTesting(
            CourseContentViewModel::Pacing{std::chrono::milliseconds(0), std::chrono::milliseconds(0)});
        CourseContentViewModel::setRateLimiterForTesting(
            std::make_shared<IngestionRateLimiter>(1.0 / 6.0, 3, IngestionRateLimiter::Clock(), &noWait));
        LinkedFileResolver::setPauseForTesting(std::chrono::milliseconds(0));
        EmbeddingService::resetShared(
            EmbeddingService::fileLoader(QStringLiteral(RETRIEVAL_TEST_DATA_DIR "/test-vocabulary.bin")));
        VectorStore::resetShared();
    }
    ~QuickCourseSync()
    {
        CourseContentViewModel::setPacingForTesting(std::nullopt);
        CourseContentViewModel::setRateLimiterForTesting(nullptr);
        LinkedFileResolver::setPauseForTesting(std::nullopt);
        EmbeddingService::resetShared();
        VectorStore::resetShared();
    }
};

inline bool courseWorkRuns(const QList<qint64> &courseIds)
{
    const CourseRunRegistry &registry = CourseRunRegistry::shared();
    for (qint64 id : courseIds)
        if (registry.runningSync(id) || registry.isIngesting(id))
            return true;
    return false;
}
