// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "App/Settings/DataRemovalNotice.h"

#include <QJSEngine>

DataRemovalNotice &DataRemovalNotice::shared()
{
    static DataRemovalNotice *notice = new DataRemovalNotice(nullptr); // lives until the process ends
    return *notice;
}

DataRemovalNotice *DataRemovalNotice::create(QQmlEngine *, QJSEngine *)
{
    DataRemovalNotice *notice = &shared();
    QJSEngine::setObjectOwnership(notice, QJSEngine::CppOwnership);
    return notice;
}

QVariantMap DataRemovalNotice::textsFor(const QStringList &leftOver)
{
    if (leftOver.isEmpty())
        return {};
    const QString message = QStringLiteral("Your account was deleted, but some of its data could not be removed:"
                                           "\n\u2022 %1\nYou can delete it yourself.")
                                .arg(leftOver.join(QStringLiteral("\n\u2022 ")));
    return {{QStringLiteral("title"), QStringLiteral("Some data was not removed")},
            {QStringLiteral("message"), message},
            {QStringLiteral("confirmLabel"), QStringLiteral("OK")}};
}

void DataRemovalNotice::report(const QStringList &leftOver)
{
    const QVariantMap texts = textsFor(leftOver);
    if (texts == m_texts)
        return;
    m_texts = texts;
    Q_EMIT changed();
}

void DataRemovalNotice::dismiss()
{
    report({});
}
