// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QColor>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

// The chat pane's and sidebar's helpers for QML: named colours readable on both themes, source
// and link icons, counts, and the one way a citation leaves the app (the default browser).
class ChatFormat : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;

    // "green", "blue", "orange", "red", "purple", "teal".
    Q_INVOKABLE static QColor color(const QString &name, bool dark);
    // `color` at `opacity`.
    Q_INVOKABLE static QColor tint(const QColor &color, double opacity);
    Q_INVOKABLE static QString compactCount(double count);
    Q_INVOKABLE static QString characterCountText(const QString &text);
    Q_INVOKABLE static QString compactCharacters(const QString &text);
    // Icon and colour name of a context-list entry, by its type ("lectureSlides", …).
    Q_INVOKABLE static QString sourceIcon(const QString &type);
    Q_INVOKABLE static QString sourceColor(const QString &type);
    // Icon and colour name ("secondary" for plain links) of a page link.
    Q_INVOKABLE static QString linkIcon(const QString &href);
    Q_INVOKABLE static QString linkColor(const QString &href);
    Q_INVOKABLE static QString citationCountText(int count);
    // Hands an http(s) address of a source to the default browser; false when refused.
    Q_INVOKABLE static bool openCitation(const QUrl &url);
};
