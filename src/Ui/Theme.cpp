#include "Ui/Theme.h"

#include <QGuiApplication>
#include <QPalette>

namespace {

// One palette read, on first use, kept for the life of the process.
const QPalette &systemPalette()
{
    static const QPalette palette = QGuiApplication::palette();
    return palette;
}

} // namespace

Theme::Theme(QObject *parent)
    : QObject(parent)
{
}

QColor Theme::windowBackground()
{
    static const QColor colour = systemPalette().color(QPalette::Active, QPalette::Window);
    return colour;
}

QColor Theme::cardBackground()
{
    // The control background: the field and list colour of the palette.
    static const QColor colour = systemPalette().color(QPalette::Active, QPalette::Base);
    return colour;
}

QColor Theme::primaryText()
{
    static const QColor colour = systemPalette().color(QPalette::Active, QPalette::WindowText);
    return colour;
}

QColor Theme::secondaryText()
{
    static const QColor colour = [] {
        QColor text = systemPalette().color(QPalette::Active, QPalette::WindowText);
        text.setAlphaF(0.55f);
        return text;
    }();
    return colour;
}

QColor Theme::accent()
{
    static const QColor colour = systemPalette().color(QPalette::Active, QPalette::Highlight);
    return colour;
}

bool Theme::isDark()
{
    return windowBackground().lightnessF() < 0.5f;
}
