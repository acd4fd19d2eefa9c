// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Tutor/Window/StudyWindowRules.h"

#include "Platform/OpenProblem.h"
#include "Tutor/Session/SessionLog.h"
#include "Tutor/Session/StudySessionViewModel.h"

#include <algorithm>

double StudyWindowRules::dividerWidth(double startWidth, double translation, double minWidth, double maxWidth)
{
    return std::max(std::min(startWidth - translation, maxWidth), minWidth);
}

StudyWindowRules::PaneWidths StudyWindowRules::fittedPaneWidths(double room, double contextWidth, double chatWidth,
                                                                bool contextShown, bool chatShown)
{
    PaneWidths widths{contextShown ? contextWidth : 0, chatShown ? chatWidth : 0};
    double excess = widths.context + widths.chat - (room - minPageWidth);
    if (excess <= 0)
        return widths;
    const auto giveWay = [&excess](double &width, double minimum) {
        const double given = std::clamp(width - minimum, 0.0, excess);
        width -= given;
        excess -= given;
    };
    if (contextShown)
        giveWay(widths.context, minContextWidth);
    if (chatShown)
        giveWay(widths.chat, minChatWidth);
    return widths;
}

double StudyWindowRules::shownContextWidth(double room, double contextWidth, double chatWidth, bool contextShown,
                                           bool chatShown)
{
    return fittedPaneWidths(room, contextWidth, chatWidth, contextShown, chatShown).context;
}

double StudyWindowRules::shownChatWidth(double room, double contextWidth, double chatWidth, bool contextShown,
                                        bool chatShown)
{
    return fittedPaneWidths(room, contextWidth, chatWidth, contextShown, chatShown).chat;
}

bool StudyWindowRules::sidebarWantedAfterLinkCount(int count, bool wanted)
{
    if (count > 0)
        return true;
    if (count == 0)
        return false;
    return wanted;
}

bool StudyWindowRules::sidebarChangeAnimated(bool shown, int linkCount)
{
    return shown || linkCount > 0;
}

QString StudyWindowRules::titleLine(const QString &pageTitle)
{
    return pageTitle.isEmpty() ? QStringLiteral("Loading...") : pageTitle;
}

QString StudyWindowRules::hostLine(const QUrl &address)
{
    return address.host();
}

QString StudyWindowRules::loadedContextLine(StudySessionViewModel *session)
{
    if (!session || !session->assignment())
        return QString();
    return QStringLiteral("Loaded context for: ") + session->assignment()->name;
}

void StudyWindowRules::openInBrowser(const QUrl &address)
{
    if (address.isEmpty())
        return;
    if (!OpenProblem::shared().openUrl(address))
        qCInfo(lcStudySession).noquote() << "⚠️ [StudySession] Could not open the page in the default browser";
}
