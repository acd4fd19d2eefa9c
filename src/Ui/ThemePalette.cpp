// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Ui/ThemePalette.h"

#include "Ui/Theme.h"

#include <QEvent>
#include <QGuiApplication>
#include <QMetaProperty>
#include <QQuickItem>
#include <QQuickWindow>

#include <cmath>

namespace ThemePalette {

namespace {

double channelLuminance(double value)
{
    return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
}

double relativeLuminance(const QColor &colour)
{
    return 0.2126 * channelLuminance(colour.redF()) + 0.7152 * channelLuminance(colour.greenF())
        + 0.0722 * channelLuminance(colour.blueF());
}

void setAllGroups(QPalette &palette, QPalette::ColorRole role, const QColor &colour)
{
    palette.setColor(QPalette::Active, role, colour);
    palette.setColor(QPalette::Inactive, role, colour);
    palette.setColor(QPalette::Disabled, role, colour);
}

// The colour roles as the Quick palette names them.
constexpr std::pair<QPalette::ColorRole, const char *> quickRoles[] = {
    {QPalette::Window, "window"},
    {QPalette::WindowText, "windowText"},
    {QPalette::Base, "base"},
    {QPalette::AlternateBase, "alternateBase"},
    {QPalette::Text, "text"},
    {QPalette::Button, "button"},
    {QPalette::ButtonText, "buttonText"},
    {QPalette::BrightText, "brightText"},
    {QPalette::ToolTipBase, "toolTipBase"},
    {QPalette::ToolTipText, "toolTipText"},
    {QPalette::PlaceholderText, "placeholderText"},
    {QPalette::Highlight, "highlight"},
    {QPalette::HighlightedText, "highlightedText"},
    {QPalette::Link, "link"},
    {QPalette::LinkVisited, "linkVisited"},
    {QPalette::Light, "light"},
    {QPalette::Midlight, "midlight"},
    {QPalette::Mid, "mid"},
    {QPalette::Dark, "dark"},
    {QPalette::Shadow, "shadow"},
};

void applyPalette(QObject *popup, const QPalette &palette)
{
    auto *quickPalette = popup->property("palette").value<QObject *>();
    if (!quickPalette)
        return;
    const std::pair<QPalette::ColorGroup, const char *> groups[] = {
        {QPalette::Active, "active"}, {QPalette::Inactive, "inactive"}, {QPalette::Disabled, "disabled"}};
    for (const auto &[group, groupName] : groups) {
        QObject *colours = quickPalette->property(groupName).value<QObject *>();
        if (!colours)
            continue;
        for (const auto &[role, roleName] : quickRoles)
            colours->setProperty(roleName, palette.color(group, role));
    }
}

void applyToControlsIn(QQuickItem *item, const QPalette &palette)
{
    for (QQuickItem *child : item->childItems()) {
        // A web view holds no controls; its inner items are QtWebEngine's own, built without type
        // information, which UBSan's checks of a call on them cannot tell from a dead object.
        if (child->inherits("QQuickWebEngineView"))
            continue;
        // Controls, and the text fields and areas, which are not controls but have a palette.
        if (child->metaObject()->indexOfProperty("palette") >= 0)
            applyPalette(child, palette);
        applyToControlsIn(child, palette);
    }
}

// Qt Quick (6.4) starts a window's palette from the style's copy of the desktop palette, not from
// the application's, and every control and popup made in the window inherits it: a window made
// while the theme's appearance differs from the desktop's (the app started dark on a light desktop)
// would draw every stock control and popup made in it afterwards in the desktop's colours. So each
// window is given the theme's palette itself, when it is shown and on every change.
QPalette themePalette;

void applyToWindow(QQuickWindow *window)
{
    applyPalette(window, themePalette);
}

class WindowPaletteKeeper : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show) {
            if (auto *window = qobject_cast<QQuickWindow *>(watched))
                applyToWindow(window);
        }
        return false;
    }
};

// Popups made earlier keep the palette they resolved when made (Qt 6.4), so theirs is set colour
// by colour.
void applyToPopup(QObject *popup)
{
    applyPalette(popup, themePalette);
    // Nor do the controls inside follow a later change of the popup's palette.
    if (auto *content = popup->property("contentItem").value<QQuickItem *>())
        applyToControlsIn(content->parentItem() ? content->parentItem() : content, themePalette);
}

void keepWindowPalettes()
{
    static WindowPaletteKeeper *keeper = nullptr;
    if (keeper || !qApp)
        return;
    keeper = new WindowPaletteKeeper(qApp);
    qApp->installEventFilter(keeper);
}

} // namespace

QColor blended(const QColor &colour, const QColor &over)
{
    const double alpha = colour.alphaF();
    const auto mix = [alpha](double front, double back) { return front * alpha + back * (1.0 - alpha); };
    return QColor::fromRgbF(float(mix(colour.redF(), over.redF())), float(mix(colour.greenF(), over.greenF())),
                            float(mix(colour.blueF(), over.blueF())));
}

double contrastRatio(const QColor &a, const QColor &b)
{
    const double first = relativeLuminance(a);
    const double second = relativeLuminance(b);
    return (std::max(first, second) + 0.05) / (std::min(first, second) + 0.05);
}

QPalette forAppearance(bool dark)
{
    const Theme::Palette &colours = dark ? Theme::darkPalette() : Theme::lightPalette();
    const QColor window = colours.windowBackground;
    const QColor base = colours.cardBackground;
    const QColor text = blended(colours.primary, window);
    const QColor secondary = blended(colours.secondary, window);
    // Buttons sit a step off the window so their edges show in both appearances.
    const QColor button = dark ? QColor(0x48, 0x48, 0x48) : QColor(0xfb, 0xfb, 0xfb);

    QPalette palette;
    setAllGroups(palette, QPalette::Window, window);
    setAllGroups(palette, QPalette::WindowText, text);
    setAllGroups(palette, QPalette::Base, base);
    setAllGroups(palette, QPalette::AlternateBase, dark ? QColor(0x28, 0x28, 0x28) : QColor(0xf5, 0xf5, 0xf5));
    setAllGroups(palette, QPalette::Text, blended(colours.primary, base));
    setAllGroups(palette, QPalette::Button, button);
    setAllGroups(palette, QPalette::ButtonText, blended(colours.primary, button));
    setAllGroups(palette, QPalette::BrightText, Qt::white);
    setAllGroups(palette, QPalette::ToolTipBase, base);
    setAllGroups(palette, QPalette::ToolTipText, blended(colours.primary, base));
    setAllGroups(palette, QPalette::PlaceholderText, blended(colours.secondary, base));
    setAllGroups(palette, QPalette::Highlight, colours.accent);
    setAllGroups(palette, QPalette::HighlightedText, Qt::white);
    setAllGroups(palette, QPalette::Link, dark ? QColor(0x5a, 0xb0, 0xff) : QColor(0x00, 0x5e, 0xc4));
    setAllGroups(palette, QPalette::LinkVisited, dark ? QColor(0xc0, 0x8c, 0xff) : QColor(0x6a, 0x3a, 0xb0));
    // Frame shades, from lightest to darkest, as Fusion draws bevels and borders with them.
    setAllGroups(palette, QPalette::Light, dark ? QColor(0x5c, 0x5c, 0x5c) : QColor(0xff, 0xff, 0xff));
    setAllGroups(palette, QPalette::Midlight, dark ? QColor(0x50, 0x50, 0x50) : QColor(0xe6, 0xe6, 0xe6));
    setAllGroups(palette, QPalette::Mid, dark ? QColor(0x2a, 0x2a, 0x2a) : QColor(0xb8, 0xb8, 0xb8));
    setAllGroups(palette, QPalette::Dark, dark ? QColor(0x1c, 0x1c, 0x1c) : QColor(0xa0, 0xa0, 0xa0));
    setAllGroups(palette, QPalette::Shadow, dark ? QColor(0, 0, 0) : QColor(0x76, 0x76, 0x76));

    // Disabled text is the secondary colour: dimmer than live text, still readable.
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, secondary);
    palette.setColor(QPalette::Disabled, QPalette::Highlight, secondary);
    return palette;
}

void apply()
{
    const QPalette palette = forAppearance(Theme::isDark());
    keepWindowPalettes();
    if (QGuiApplication::palette() == palette && themePalette == palette)
        return;
    themePalette = palette;
    QGuiApplication::setPalette(palette);
    for (QWindow *window : QGuiApplication::allWindows()) {
        if (auto *quickWindow = qobject_cast<QQuickWindow *>(window)) {
            applyToWindow(quickWindow);
            for (QObject *object : quickWindow->findChildren<QObject *>()) {
                if (object->inherits("QQuickPopup"))
                    applyToPopup(object);
            }
        }
    }
}

} // namespace ThemePalette
