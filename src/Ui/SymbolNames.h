// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <optional>

// The screens name their icons by the system-symbol names of the platform they were first drawn
// for ("magnifyingglass", "xmark.circle.fill", …). This table maps each name a screen uses to a
// glyph of the Material Icons font; a name missing here shows a question-mark glyph and is
// caught by the icon test that scans the screens.
class SymbolNames : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString fontFamily READ fontFamily CONSTANT)
public:
    static inline const QString fontPath =
        QStringLiteral("/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf");
    // Shown for a name the table lacks.
    static constexpr char32_t fallbackCodepoint = 0xe8fd; // "help_outline"

    explicit SymbolNames(QObject *parent = nullptr);

    // The Material Icons code point for a system-symbol name; none when the table lacks it.
    static std::optional<char32_t> codepoint(const QString &symbolName);
    static QStringList mappedNames();
    // The family name of the icon font, loaded from `fontPath` on first use; empty when the font
    // could not be loaded.
    static QString iconFontFamily();

    QString fontFamily() const { return iconFontFamily(); }
    // The glyph text for `symbolName`, the fallback glyph for an unmapped name, nothing for no name.
    Q_INVOKABLE QString glyph(const QString &symbolName) const;
};
