// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <utility>

// The text side of an index card: cutting a double-sided card into its faces and the size caption.
namespace IndexCardText {

inline const QString noBackText = QStringLiteral("*No back content generated*");

// Front and back of a double-sided card: the first FRONT/BACK label pair found ("## FRONT",
// "**FRONT**", "FRONT:", "# FRONT", any letter case) whose back label follows its front label
// and leaves two non-empty parts; otherwise the second-level sections split in two halves.
std::pair<QString, QString> splitFrontBack(const QString &content);

// "3.0 × 5.0 in".
QString sizeCaption(double widthInches, double heightInches);

} // namespace IndexCardText

// The card helpers for QML.
class IndexCardHelper : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(IndexCardText)
    QML_SINGLETON
public:
    using QObject::QObject;
    Q_INVOKABLE QString front(const QString &content) const { return IndexCardText::splitFrontBack(content).first; }
    Q_INVOKABLE QString back(const QString &content) const { return IndexCardText::splitFrontBack(content).second; }
    Q_INVOKABLE QString sizeCaption(double width, double height) const
    {
        return IndexCardText::sizeCaption(width, height);
    }
};
