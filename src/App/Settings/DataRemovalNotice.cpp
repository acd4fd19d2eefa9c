// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "App/Settings/DataRemovalNotice.h"

#include "Ui/ConfirmationTexts.h"

#include <QJSEngine>

namespace {

QString bulleted(const QStringList &items)
{
    return QStringLiteral("\u2022 ") + items.join(QStringLiteral("\n\u2022 "));
}

QVariantMap noticeTexts(const QString &title, const QString &message)
{
    return ConfirmationTexts::make(title, message, QStringLiteral("OK"));
}

QString stillHeldText(const QStringList &untilNextStart)
{
    return QStringLiteral("The study browser still had this open; it is removed when Vemparisto next starts:\n")
        + bulleted(untilNextStart);
}

} // namespace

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

QVariantMap DataRemovalNotice::deletionTexts(const QStringList &notRemoved, const QStringList &untilNextStart)
{
    if (notRemoved.isEmpty() && untilNextStart.isEmpty())
        return {};
    QStringList parts;
    if (!notRemoved.isEmpty()) {
        parts << QStringLiteral("Your account was deleted, but some of its data could not be removed:\n%1\nYou can "
                                "delete it yourself.")
                     .arg(bulleted(notRemoved));
    } else {
        parts << QStringLiteral("Your account was deleted.");
    }
    if (!untilNextStart.isEmpty())
        parts << stillHeldText(untilNextStart);
    return noticeTexts(QStringLiteral("Some data was not removed"), parts.join(QStringLiteral("\n\n")));
}

QVariantMap DataRemovalNotice::signOutTexts(const QStringList &untilNextStart)
{
    if (untilNextStart.isEmpty())
        return {};
    return noticeTexts(QStringLiteral("Some data was not removed yet"),
                       QStringLiteral("You are signed out. ") + stillHeldText(untilNextStart));
}

QVariantMap DataRemovalNotice::finishedDeletionTexts(bool accountMayRemain, const QStringList &notRemoved)
{
    QStringList parts{QStringLiteral("Vemparisto was closed while your account was being deleted. What it kept of "
                                     "you on this computer has now been removed, and you are signed out.")};
    if (accountMayRemain) {
        parts << QStringLiteral("The deletion of the account itself may not have finished: if you can still sign "
                                "in, sign in and delete it again from Settings.");
    }
    if (!notRemoved.isEmpty())
        parts << QStringLiteral("These could not be removed:\n%1").arg(bulleted(notRemoved));
    return noticeTexts(QStringLiteral("Account deletion finished"), parts.join(QStringLiteral("\n\n")));
}

void DataRemovalNotice::reportDeletion(const QStringList &notRemoved, const QStringList &untilNextStart)
{
    show(deletionTexts(notRemoved, untilNextStart));
}

void DataRemovalNotice::reportSignOut(const QStringList &untilNextStart)
{
    show(signOutTexts(untilNextStart));
}

void DataRemovalNotice::reportFinishedDeletion(bool accountMayRemain, const QStringList &notRemoved)
{
    show(finishedDeletionTexts(accountMayRemain, notRemoved));
}

void DataRemovalNotice::show(const QVariantMap &texts)
{
    if (texts == m_texts)
        return;
    m_texts = texts;
    Q_EMIT changed();
}

void DataRemovalNotice::dismiss()
{
    show({});
}
