// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "App/Settings/DataRemovalNotice.h"

#include "Ui/ConfirmationTexts.h"

#include <QJSEngine>

namespace {

QString bulleted(const QStringList &items)
{
    // The first bullet is prefixed and the others come from the join separator. An empty list
    // would still give a lone bullet, so every caller here checks for an empty list first.
    return QStringLiteral("\u2022 ") + items.join(QStringLiteral("\n\u2022 "));
}

QVariantMap noticeTexts(const QString &title, const QString &message)
{
    // "OK" is the only button text given, so each notice here offers a single acknowledgement.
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
    // A function-local static is created on the first call, and C++ makes that initialisation
    // thread-safe. Having no parent, the object is never deleted with another QObject.
    static DataRemovalNotice *notice = new DataRemovalNotice(nullptr); // lives until the process ends
    return *notice;
}

DataRemovalNotice *DataRemovalNotice::create(QQmlEngine *, QJSEngine *)
{
    DataRemovalNotice *notice = &shared();
    // Without C++ ownership, the JS engine's garbage collector could delete the object that
    // shared() keeps handing out. The engine arguments are not needed for that.
    QJSEngine::setObjectOwnership(notice, QJSEngine::CppOwnership);
    return notice;
}

// The title comes from `end` and two flags, and the message joins the parts with blank lines.
// Example: an in-app end with notRemoved ["~/x"] and nothing pending gives the title "Some data
// was not removed", then the deletion sentence, then the bulleted list of what could not be
// removed.
QVariantMap DataRemovalNotice::deletionTexts(const DeletionOutcome &outcome)
{
    using End = DeletionOutcome::End;
    // Still to be removed by a later start; could not be removed (left to the student).
    const bool pending = !outcome.untilNextStart.isEmpty();
    // Only what was not removed or is still pending decides completeness; the `removed` list never
    // changes the title.
    const bool complete = !pending && outcome.notRemoved.isEmpty();
    QString title;
    QStringList parts;
    switch (outcome.end) {
    case End::inApp:
        title = complete ? QStringLiteral("Account deleted") : QStringLiteral("Some data was not removed");
        parts << QStringLiteral("Your Vemparisto account has been deleted.");
        break;
    case End::afterInterruption:
        // Here pending wins over notRemoved. Something left for the next start gives "not
        // finished", even when other items also could not be removed.
        title = complete  ? QStringLiteral("Account deletion finished")
                : pending ? QStringLiteral("Account deletion not finished")
                          : QStringLiteral("Some data was not removed");
        parts << (complete ? QStringLiteral("Vemparisto was closed while your account was being deleted, and has now "
                                            "finished the deletion on this computer. You are signed out.")
                           : QStringLiteral("Vemparisto was closed while your account was being deleted. It has now "
                                            "removed what it could from this computer, and you are signed out."));
        break;
    case End::afterEarlierEnd:
        // Only what this start did: the rest was told when the deletion ended.
        title = pending ? QStringLiteral("Account deletion not finished") : QStringLiteral("Account deletion finished");
        parts << (pending ? QStringLiteral("Vemparisto has removed more of what your deleted account left on this computer.")
                          : QStringLiteral("Vemparisto has now removed the last of what your deleted account left on this "
                                           "computer."));
        break;
    case End::untoldBefore:
        title = complete ? QStringLiteral("Account deleted") : QStringLiteral("Some data was not removed");
        parts << QStringLiteral("Your Vemparisto account has been deleted, and its data removed from this computer. "
                                "Vemparisto was closed before it could tell you all of it.");
        break;
    }
    // This is added after the opening sentence whatever the end, so a start after an interrupted
    // account step warns of it too.
    if (outcome.accountMayRemain) {
        parts << QStringLiteral("The deletion of the account itself may not have finished: if you can still sign in, "
                                "sign in and delete it again from Settings.");
    }
    // The sections keep this fixed order: removed, not removed, still pending, and then the
    // progress warning.
    if (!outcome.removed.isEmpty())
        parts << QStringLiteral("Removed from this computer:\n%1").arg(bulleted(outcome.removed));
    if (!outcome.notRemoved.isEmpty())
        parts << QStringLiteral("These could not be removed; you can delete them yourself:\n%1").arg(bulleted(outcome.notRemoved));
    if (pending)
        parts << QStringLiteral("Still to be removed, when Vemparisto next starts:\n%1").arg(bulleted(outcome.untilNextStart));
    if (outcome.progressUnnoted) {
        parts << QStringLiteral("Vemparisto could not note the deletion's progress in its settings file: had the "
                                "deletion been interrupted, it could not have been finished later.");
    }
    return noticeTexts(title, parts.join(QStringLiteral("\n\n")));
}

QVariantMap DataRemovalNotice::signOutTexts(const QStringList &untilNextStart)
{
    // An empty map stands for "nothing to tell", as the header states, rather than a notice with
    // no content.
    if (untilNextStart.isEmpty())
        return {};
    return noticeTexts(QStringLiteral("Some data was not removed yet"),
                       QStringLiteral("You are signed out. ") + stillHeldText(untilNextStart));
}

void DataRemovalNotice::reportDeletion(const DeletionOutcome &outcome)
{
    // Both report methods only build their texts and hand them to the inherited show().
    show(deletionTexts(outcome));
}

void DataRemovalNotice::reportSignOut(const QStringList &untilNextStart)
{
    show(signOutTexts(untilNextStart));
}
