// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Ui/FileDialogCover.h"

#include <QColor>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QQuickItem>

namespace {

QQuickItem *findByClass(QQuickItem *item, const char *className)
{
    if (!item)
        return nullptr;
    if (QByteArray(item->metaObject()->className()).contains(className))
        return item;
    for (QQuickItem *child : item->childItems()) {
        if (QQuickItem *found = findByClass(child, className))
            return found;
    }
    return nullptr;
}

void readHighlightedRowsInPlainText(QQuickItem *listFrame)
{
    auto *palette = listFrame->property("palette").value<QObject *>();
    if (!palette)
        return;
    for (const char *group : {"active", "inactive", "disabled"}) {
        if (QObject *colours = palette->property(group).value<QObject *>())
            colours->setProperty("highlightedText", colours->property("text"));
    }
}

void coverWithBackdrop(QObject *quickDialog)
{
    QQmlEngine *engine = qmlEngine(quickDialog);
    QQmlContext *context = qmlContext(quickDialog);
    if (!engine || !context)
        return;
    // The shade comes from the popup's Overlay.modal component when it turns modal; the style sets
    // its own there, so ours replaces it first.
    auto *backdrop = new QQmlComponent(engine, QUrl(QStringLiteral("qrc:/qt/qml/Vemparisto/Ui/Backdrop.qml")),
                                       QQmlComponent::PreferSynchronous, quickDialog);
    QQmlProperty shade(quickDialog, QStringLiteral("T.Overlay.modal"), context);
    if (backdrop->isReady() && shade.isValid())
        shade.write(QVariant::fromValue(backdrop));
    quickDialog->setProperty("modal", true);
}

} // namespace

namespace FileDialogCover {

void cover(QObject *quickDialog)
{
    if (!quickDialog)
        return;
    // The folder path's bar is plain white in every appearance (Qt 6.4): it shows the dialog's own
    // colour instead, keeping its frame.
    auto *content = quickDialog->property("contentItem").value<QQuickItem *>();
    QQuickItem *popupItem = content ? content->parentItem() : nullptr;
    if (QQuickItem *pathBar = findByClass(popupItem, "FolderBreadcrumbBar")) {
        if (auto *background = pathBar->property("background").value<QQuickItem *>())
            background->setProperty("color", QColor(Qt::transparent));
    }
    // The chosen file's row is drawn on a faint tint of the highlight (Qt 6.4's own dialog), where
    // the highlighted-text colour (white, for text on the full highlight) cannot be read: the rows
    // take the plain text colour there instead.
    if (content)
        readHighlightedRowsInPlainText(content);
    if (!quickDialog->property("modal").toBool())
        coverWithBackdrop(quickDialog);
}

} // namespace FileDialogCover
