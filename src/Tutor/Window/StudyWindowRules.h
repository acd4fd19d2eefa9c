// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

class StudySessionViewModel;

// The study-session window's rules that its screens bind to: pane widths, the context sidebar's
// automatic opening, the header's texts and its "Open in Browser" action.
class StudyWindowRules : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(double defaultChatWidth READ defaultChat CONSTANT)
    Q_PROPERTY(double minChatWidth READ minChat CONSTANT)
    Q_PROPERTY(double maxChatWidth READ maxChat CONSTANT)
    Q_PROPERTY(double defaultContextWidth READ defaultContext CONSTANT)
    Q_PROPERTY(double minContextWidth READ minContext CONSTANT)
    Q_PROPERTY(double maxContextWidth READ maxContext CONSTANT)
    Q_PROPERTY(int paneAnimationMs READ paneAnimation CONSTANT)
public:
    static constexpr double defaultChatWidth = 360;
    static constexpr double minChatWidth = 280;
    static constexpr double maxChatWidth = 520;
    static constexpr double defaultContextWidth = 240;
    static constexpr double minContextWidth = 180;
    static constexpr double maxContextWidth = 360;
    // The least the Canvas page keeps beside the panes: narrower, it is no longer readable.
    static constexpr double minPageWidth = 360;
    // The pane toggles' ease-in-out.
    static constexpr int paneAnimationMs = 200;

    using QObject::QObject;

    // A divider's pane width during a drag: from the width when the drag began, wider as the
    // pointer moves left, within the bounds. The start never moves, so moving back follows the
    // pointer again.
    Q_INVOKABLE static double dividerWidth(double startWidth, double translation, double minWidth, double maxWidth);
    // The widths the context sidebar and the chat are shown at when `room` is left beside their
    // dividers: each as the student sized it while the page keeps minPageWidth; where it would
    // not, the sidebar gives way first, then the chat, each down to its minimum. A hidden pane
    // takes no room. The sizes the student chose stay as they were for a wider window.
    struct PaneWidths
    {
        double context = 0;
        double chat = 0;
        friend bool operator==(const PaneWidths &, const PaneWidths &) = default;
    };
    static PaneWidths fittedPaneWidths(double room, double contextWidth, double chatWidth, bool contextShown,
                                       bool chatShown);
    Q_INVOKABLE static double shownContextWidth(double room, double contextWidth, double chatWidth, bool contextShown,
                                                bool chatShown);
    Q_INVOKABLE static double shownChatWidth(double room, double contextWidth, double chatWidth, bool contextShown,
                                             bool chatShown);
    // Whether the context sidebar is wanted after the number of page links changed to `count`:
    // it opens for any links (again, even when the student had closed it) and closes without them.
    Q_INVOKABLE static bool sidebarWantedAfterLinkCount(int count, bool wanted);
    // Whether the sidebar comes or goes with the panes' animation: always, except when it goes
    // because the page has no links (then at once, before the next page's links reopen it).
    Q_INVOKABLE static bool sidebarChangeAnimated(bool shown, int linkCount);
    // The header's title line: the page title, or "Loading..." while there is none.
    Q_INVOKABLE static QString titleLine(const QString &pageTitle);
    // The header's host line (empty for an address without a host).
    Q_INVOKABLE static QString hostLine(const QUrl &address);
    // The chat header's second line: "Loaded context for: " and the assignment's name; empty for
    // sessions without an assignment (its assignment is set once, before the window shows).
    Q_INVOKABLE static QString loadedContextLine(StudySessionViewModel *session);
    // Opens the page in the student's default browser.
    Q_INVOKABLE static void openInBrowser(const QUrl &address);

private:
    static double defaultChat() { return defaultChatWidth; }
    static double minChat() { return minChatWidth; }
    static double maxChat() { return maxChatWidth; }
    static double defaultContext() { return defaultContextWidth; }
    static double minContext() { return minContextWidth; }
    static double maxContext() { return maxContextWidth; }
    static int paneAnimation() { return paneAnimationMs; }
};
