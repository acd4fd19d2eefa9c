// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Tutor/Window/ChatFormat.h"

#include "Platform/Graphemes.h"
#include "Platform/OpenProblem.h"
#include "Tutor/Session/SessionLog.h"
#include "Tutor/Window/ChatBubbleRules.h"
#include "Tutor/Window/ChatPaneRules.h"
#include "Tutor/Window/ContextSidebarRules.h"
#include "Ui/SignalColors.h"

#include <QUrl>

QColor ChatFormat::color(const QString &name, bool dark)
{
    return signalColor(name, dark).value_or(dark ? QColor(0x98, 0x98, 0x9f) : QColor(0x6c, 0x6c, 0x70));
}

QColor ChatFormat::tint(const QColor &color, double opacity)
{
    QColor tinted = color;
    tinted.setAlphaF(float(color.alphaF() * opacity));
    return tinted;
}

QString ChatFormat::compactCount(double count)
{
    return ChatPaneRules::compactCount(qsizetype(count));
}

QString ChatFormat::characterCountText(const QString &text)
{
    return ContextSidebarRules::characterCountText(text);
}

QString ChatFormat::compactCharacters(const QString &text)
{
    return ChatPaneRules::compactCount(Graphemes::count(text));
}

QString ChatFormat::sourceIcon(const QString &type)
{
    if (type == u"assignment")
        return QStringLiteral("doc.text.fill");
    if (type == u"lectureSlides")
        return QStringLiteral("rectangle.stack.fill");
    if (type == u"reading")
        return QStringLiteral("book.fill");
    if (type == u"syllabus")
        return QStringLiteral("list.clipboard.fill");
    if (type == u"discussion")
        return QStringLiteral("bubble.left.and.bubble.right.fill");
    return QStringLiteral("doc.fill");
}

QString ChatFormat::sourceColor(const QString &type)
{
    if (type == u"assignment")
        return QStringLiteral("blue");
    if (type == u"lectureSlides")
        return QStringLiteral("orange");
    if (type == u"reading")
        return QStringLiteral("green");
    if (type == u"syllabus")
        return QStringLiteral("purple");
    if (type == u"discussion")
        return QStringLiteral("teal");
    return QStringLiteral("secondary");
}

QString ChatFormat::linkIcon(const QString &href)
{
    return ContextSidebarRules::linkKind(href).icon;
}

QString ChatFormat::linkColor(const QString &href)
{
    using ContextSidebarRules::LinkColor;
    switch (ContextSidebarRules::linkKind(href).color) {
    case LinkColor::red: return QStringLiteral("red");
    case LinkColor::blue: return QStringLiteral("blue");
    case LinkColor::orange: return QStringLiteral("orange");
    case LinkColor::purple: return QStringLiteral("purple");
    case LinkColor::green: return QStringLiteral("green");
    case LinkColor::secondary: break;
    }
    return QStringLiteral("secondary");
}

QString ChatFormat::citationCountText(int count)
{
    return ChatBubbleRules::citationCountText(count);
}

bool ChatFormat::openCitation(const QUrl &url)
{
    if (url.scheme() != u"https" && url.scheme() != u"http")
        return false;
    const bool opened = OpenProblem::shared().openUrl(url);
    if (!opened)
        qCInfo(lcStudySession).noquote() << "🔗 [StudySession] Source not opened";
    return opened;
}
