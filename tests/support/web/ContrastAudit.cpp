// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "ContrastAudit.h"

#include "Ui/SymbolNames.h"
#include "Ui/ThemePalette.h"

#include <algorithm>
#include <QFont>
#include <QHash>
#include <QQuickItem>
#include <QQuickWindow>

namespace ContrastAudit {

namespace {

QColor backgroundAround(const QImage &grab, const QRect &box);

bool inherits(const QObject *object, const char *className)
{
    return object && object->inherits(className);
}

// Controls that only hold other items; their text belongs to what they hold.
bool isContainer(const QQuickItem *item)
{
    for (const char *name : {"QQuickPage", "QQuickPane", "QQuickFrame", "QQuickScrollView", "QQuickPopupItem",
                             "QQuickToolBar", "QQuickSplitView", "QQuickContainer", "QQuickMenuBar",
                             "QQuickDialogButtonBox", "QQuickStackView", "QQuickSwipeView"}) {
        if (inherits(item, name))
            return true;
    }
    return false;
}

// The stock control a text item belongs to, or nothing for text laid out on a screen directly.
const QQuickItem *owningControl(const QQuickItem *text)
{
    for (const char *name : {"QQuickLabel", "QQuickTextField", "QQuickTextArea"}) {
        if (inherits(text, name))
            return text;
    }
    // A field's placeholder, drawn by the style as a text of its own.
    if (text->parentItem() && inherits(text->parentItem(), "QQuickTextField"))
        return text->parentItem();
    for (const QQuickItem *item = text->parentItem(); item; item = item->parentItem()) {
        if (inherits(item, "QQuickControl"))
            return isContainer(item) ? nullptr : item;
    }
    return nullptr;
}

bool isEffectivelyEnabled(const QQuickItem *item)
{
    for (; item; item = item->parentItem()) {
        if (!item->isEnabled())
            return false;
    }
    return true;
}

double effectiveOpacity(const QQuickItem *item)
{
    double opacity = 1;
    for (; item; item = item->parentItem()) {
        if (!item->isVisible())
            return 0;
        opacity *= item->opacity();
    }
    return opacity;
}

bool insideWebView(const QQuickItem *item)
{
    for (; item; item = item->parentItem()) {
        if (QByteArray(item->metaObject()->className()).contains("WebEngineView"))
            return true;
    }
    return false;
}

// A web view's inner items are QtWebEngine's, built without type information (UBSan's check of a
// call on them fails); the page's own texts are not items anyway.
bool isWebView(QQuickItem *item)
{
    return item->inherits("QQuickWebEngineView");
}

struct Walk
{
    const QImage &grab;
    double scale;
    double minimum;
    Scope scope;
    QList<Finding> &findings;
};

QRectF sceneRectOf(const QQuickItem *item)
{
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

// The part of the scene an item's clipping ancestors let through (the whole scene when none clips).
QRectF clipOfAncestors(const QQuickItem *item)
{
    QRectF clip(-1e9, -1e9, 2e9, 2e9);
    for (const QQuickItem *ancestor = item ? item->parentItem() : nullptr; ancestor; ancestor = ancestor->parentItem()) {
        if (ancestor->clip())
            clip = clip.intersected(sceneRectOf(ancestor));
    }
    return clip;
}

void walk(QQuickItem *item, const Walk &how, QRectF clip)
{
    if (!item || !item->isVisible() || item->opacity() <= 0 || insideWebView(item))
        return;
    const bool isText = inherits(item, "QQuickText") || inherits(item, "QQuickTextInput")
        || inherits(item, "QQuickTextEdit");
    if (isText) {
        QString text = item->property("text").toString();
        QColor colour = item->property("color").value<QColor>();
        // An empty text field shows its placeholder instead. Where the style draws it as a text
        // of its own, that text is checked where it lies, and only while it shows (a centred
        // field with the focus hides it).
        if (text.isEmpty() && inherits(item, "QQuickTextField")) {
            const QString placeholder = item->property("placeholderText").toString();
            const auto childItems = item->childItems();
            const bool drawnApart = std::ranges::any_of(childItems, [&](QQuickItem *child) {
                return inherits(child, "QQuickText") && child->property("text").toString() == placeholder;
            });
            if (!drawnApart) {
                text = placeholder;
                colour = item->property("placeholderTextColor").value<QColor>();
            }
        }
        const QFont font = item->property("font").value<QFont>();
        const bool isIcon = font.family() == SymbolNames::iconFontFamily();
        const QQuickItem *control = owningControl(item);
        const bool measured = how.scope == Scope::allTexts || control;
        // Only what the clipping areas around it let through is seen.
        const QRectF scene = sceneRectOf(item).intersected(clip);
        const QRect pixels = QRectF(scene.x() * how.scale, scene.y() * how.scale, scene.width() * how.scale,
                                    scene.height() * how.scale).toAlignedRect().intersected(how.grab.rect());
        if (!text.trimmed().isEmpty() && !isIcon && measured && colour.alpha() > 0 && isEffectivelyEnabled(item)
            && pixels.width() > 2 && pixels.height() > 2) {
            // A field's own text lies on the field's fill, inside its frame: around the field is
            // its frame or focus ring, not what the text is read on.
            const bool ownText = (inherits(item, "QQuickTextField") || inherits(item, "QQuickTextArea"))
                && pixels.width() > 8 && pixels.height() > 8;
            const QColor background = ownText ? dominantColour(how.grab, pixels.adjusted(3, 3, -3, -3))
                                              : backgroundAround(how.grab, pixels);
            QColor foreground = colour;
            foreground.setAlphaF(float(colour.alphaF() * effectiveOpacity(item)));
            foreground = ThemePalette::blended(foreground, background);
            const double ratio = ThemePalette::contrastRatio(foreground, background);
            const double required = how.minimum == minimumRatio && isLargeText(font) ? largeTextRatio : how.minimum;
            if (ratio < required) {
                const QObject *owner = control ? static_cast<const QObject *>(control) : item;
                how.findings.append({text, QString::fromLatin1(owner->metaObject()->className()), foreground,
                                     background, ratio, required});
            }
        }
    }
    if (isWebView(item))
        return;
    if (item->clip())
        clip = clip.intersected(sceneRectOf(item));
    if (clip.isEmpty())
        return;
    for (QQuickItem *child : item->childItems())
        walk(child, how, clip);
}

// What lies around a text's box: the most common colour of a thin frame just outside it, or the
// frame's mean where no colour dominates (a gradient).
QColor backgroundAround(const QImage &grab, const QRect &box)
{
    const QRect outer = box.adjusted(-3, -3, 3, 3).intersected(grab.rect());
    const QRect inner = box.adjusted(-1, -1, 1, 1);
    const QImage image = grab.convertToFormat(QImage::Format_ARGB32);
    QHash<QRgb, int> counts;
    double red = 0, green = 0, blue = 0;
    int total = 0;
    for (int y = outer.top(); y <= outer.bottom(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = outer.left(); x <= outer.right(); ++x) {
            if (inner.contains(x, y))
                continue;
            const QRgb pixel = line[x];
            ++counts[pixel | 0xff000000u];
            red += qRed(pixel);
            green += qGreen(pixel);
            blue += qBlue(pixel);
            ++total;
        }
    }
    if (total == 0)
        return dominantColour(grab, box);
    QRgb best = 0;
    int bestCount = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > bestCount) {
            bestCount = it.value();
            best = it.key();
        }
    }
    if (bestCount * 3 >= total)
        return QColor::fromRgb(best);
    return QColor(int(red / total), int(green / total), int(blue / total));
}

QQuickItem *findModalLayer(QQuickItem *item)
{
    if (!item || !item->isVisible() || item->opacity() <= 0)
        return nullptr;
    if (item->objectName() == QStringLiteral("modalLayer"))
        return item;
    if (isWebView(item))
        return nullptr;
    for (QQuickItem *child : item->childItems()) {
        if (QQuickItem *found = findModalLayer(child))
            return found;
    }
    return nullptr;
}

// The layers the student can see and use: the open popups (they lie in the window's overlay),
// else a window-wide modal layer (objectName "modalLayer", such as the first-run tour), else the
// whole window.
QList<QQuickItem *> visibleLayers(QQuickWindow *window)
{
    QList<QQuickItem *> popups;
    for (QQuickItem *child : window->contentItem()->childItems()) {
        if (!inherits(child, "QQuickOverlay"))
            continue;
        for (QQuickItem *popupItem : child->childItems()) {
            if (inherits(popupItem, "QQuickPopupItem") && popupItem->isVisible() && popupItem->opacity() > 0)
                popups.append(popupItem);
        }
    }
    if (!popups.isEmpty())
        return popups;
    if (QQuickItem *layer = findModalLayer(window->contentItem()))
        return {layer};
    return {window->contentItem()};
}

} // namespace

QColor dominantColour(const QImage &grab, const QRect &area)
{
    QHash<QRgb, int> counts;
    const QImage image = grab.format() == QImage::Format_ARGB32 ? grab : grab.convertToFormat(QImage::Format_ARGB32);
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = area.left(); x <= area.right(); ++x)
            ++counts[line[x] | 0xff000000u];
    }
    QRgb best = 0;
    int bestCount = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > bestCount) {
            bestCount = it.value();
            best = it.key();
        }
    }
    return QColor::fromRgb(best);
}

QList<Finding> lowContrastTexts(QQuickWindow *window, const QImage &grab, double minimum, Scope scope,
                                const QQuickItem *within)
{
    QList<Finding> findings;
    if (!window || grab.isNull())
        return findings;
    const Walk how{grab, double(grab.width()) / std::max(1, window->width()), minimum, scope, findings};
    if (within) {
        if (effectiveOpacity(within) > 0)
            walk(const_cast<QQuickItem *>(within), how, clipOfAncestors(within));
        return findings;
    }
    for (QQuickItem *layer : visibleLayers(window))
        walk(layer, how, clipOfAncestors(layer));
    return findings;
}

bool isLargeText(const QFont &font)
{
    // Points are 4/3 pixels at the 96 dpi the screens are laid out for.
    const double pixels = font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF() * 4.0 / 3.0;
    return pixels >= 24 || (font.weight() >= QFont::Bold && pixels >= 18.66);
}

QString describe(const Finding &finding)
{
    return QStringLiteral("\"%1\" in %2: %3 on %4 is %5:1, below %6:1")
        .arg(finding.text.left(60), finding.control, finding.foreground.name(), finding.background.name())
        .arg(finding.ratio, 0, 'f', 2)
        .arg(finding.required, 0, 'f', 1);
}

} // namespace ContrastAudit
