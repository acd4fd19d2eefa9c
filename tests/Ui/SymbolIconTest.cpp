// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Ui/SymbolNames.h"
#include "Ui/Theme.h"
#include "support/LogCapture.h"

#include <QDirIterator>
#include <QFile>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QRawFont>
#include <QRegularExpression>
#include <QtQml/qqmlextensionplugin.h>

#include <gtest/gtest.h>

// Links the statically built UI plugin into this test, so that the `import Vemparisto.Ui` in the
// QML probe below can be resolved.
Q_IMPORT_QML_PLUGIN(Vemparisto_UiPlugin)

namespace {

// A glyph of its own in the font (glyph 0 is the font's "missing" box).
bool fontHasGlyph(const QRawFont &font, char32_t point)
{
    // One code point, even one above U+FFFF that fromUcs4 turns into a surrogate pair, must map to
    // exactly one glyph; any other count is treated as missing.
    const QList<quint32> glyphs = font.glyphIndexesForString(QString::fromUcs4(&point, 1));
    return glyphs.size() == 1 && glyphs.first() != 0;
}

// Every symbol name written in the screens' QML: `SymbolIcon { … name: "…" }`, and the
// `symbol: "…"` entries that screens hand on to a SymbolIcon. (file, name) pairs.
QList<std::pair<QString, QString>> symbolNamesUsedByScreens()
{
    // The first alternative finds `name:` only inside a SymbolIcon block, up to that block's first
    // closing brace, and the second finds any `symbol:` entry anywhere. Only literal strings are
    // matched, so a name given by a binding is not checked.
    static const QRegularExpression icon(
        QStringLiteral(R"re(SymbolIcon\s*\{[^}]*?\bname:\s*"([^"]+)"|\bsymbol:\s*"([^"]+)")re"));
    QList<std::pair<QString, QString>> used;
    QDirIterator it(QStringLiteral(VEMPARISTO_SOURCE_DIR), {QStringLiteral("*.qml")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        // An unreadable file is skipped rather than failed, so its names go unchecked.
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QString text = QString::fromUtf8(file.readAll());
        auto matches = icon.globalMatch(text);
        while (matches.hasNext()) {
            const auto match = matches.next();
            // Each match fills only one of the two groups, so the empty one is passed over. Only
            // the file name is kept, so files with the same name in different folders report
            // alike.
            used.append({QFileInfo(path).fileName(),
                         match.captured(1).isEmpty() ? match.captured(2) : match.captured(1)});
        }
    }
    return used;
}

} // namespace

TEST(SymbolIcon, EveryNameTheScreensUseIsMapped)
{
    const auto used = symbolNamesUsedByScreens();
    // Without this, a wrong source folder would find nothing and the loop below would pass without
    // checking anything.
    ASSERT_FALSE(used.isEmpty()) << "no SymbolIcon found under " << VEMPARISTO_SOURCE_DIR;
    for (const auto &[file, name] : used)
        EXPECT_TRUE(SymbolNames::codepoint(name).has_value())
            << "unmapped symbol \"" << name.toStdString() << "\" in " << file.toStdString();
}

TEST(SymbolIcon, EveryMappedGlyphExistsInTheIconFont)
{
    const QRawFont font(SymbolNames::fontPath, 24);
    ASSERT_TRUE(font.isValid()) << "icon font missing at " << SymbolNames::fontPath.toStdString();
    // The check below must be able to fail: a CJK ideograph, which an icon font lacks.
    ASSERT_FALSE(fontHasGlyph(font, 0x4E00));
    for (const QString &name : SymbolNames::mappedNames()) {
        const char32_t point = *SymbolNames::codepoint(name);
        // std::hex prints the code point in hex after "U+", the usual way to write one.
        EXPECT_TRUE(fontHasGlyph(font, point)) << name.toStdString() << " -> U+" << std::hex << unsigned(point);
    }
    // Unmapped names end up on this glyph, so it must be drawable as well.
    EXPECT_TRUE(fontHasGlyph(font, SymbolNames::fallbackCodepoint));
}

TEST(SymbolIcon, UnmappedNameFallsBackToAVisibleGlyphAndNoNameIsNoIcon)
{
    SymbolNames names;
    // Entries are collected from here on, so a mapped name and an empty name must both log
    // nothing.
    LogCapture log;
    const QString mapped = names.glyph(QStringLiteral("magnifyingglass"));
    EXPECT_TRUE(log.entries().isEmpty());
    // An icon slot left empty on purpose (a button without a symbol) is silent and draws nothing.
    EXPECT_TRUE(names.glyph(QString()).isEmpty());
    EXPECT_TRUE(log.entries().isEmpty());
    const QString unmapped = names.glyph(QStringLiteral("no.such.symbol"));
    // value(0) gives 0 for an empty string, so an empty glyph fails the comparison instead of
    // reading out of range.
    EXPECT_EQ(mapped.toUcs4().value(0), *SymbolNames::codepoint(QStringLiteral("magnifyingglass")));
    EXPECT_EQ(unmapped.toUcs4().value(0), SymbolNames::fallbackCodepoint);
    // Exactly one entry is expected: the unmapped name is reported once, and the empty name not at
    // all.
    ASSERT_EQ(log.entries().size(), 1);
    EXPECT_TRUE(log.entries().first().message.contains(QStringLiteral("no.such.symbol")));
}

TEST(SymbolIcon, LoadsInQmlWithTheIconFontAndNoWarnings)
{
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QList<QQmlError> warnings;
    // Warnings are gathered and reported at the end, so a broken binding fails the test even when
    // create() succeeds.
    QObject::connect(&engine, &QQmlEngine::warnings, [&](const QList<QQmlError> &list) { warnings += list; });
    QQmlComponent component(&engine);
    component.setData(R"(import QtQuick
import Vemparisto.Ui
Item {
    property alias glyph: icon.text
    property alias family: icon.font.family
    property color window: Theme.windowBackground
    property color card: Theme.cardBackground
    SymbolIcon { id: icon; name: "graduationcap.fill" }
})", QUrl(QStringLiteral("qrc:/test/SymbolIconProbe.qml")));
    std::unique_ptr<QObject> probe(component.create());
    ASSERT_TRUE(probe) << component.errorString().toStdString();
    EXPECT_EQ(probe->property("glyph").toString().toUcs4().value(0),
              *SymbolNames::codepoint(QStringLiteral("graduationcap.fill")));
    // If the font had failed to load, both sides could be empty and the equality below would still
    // hold; this check rules that out.
    EXPECT_FALSE(probe->property("family").toString().isEmpty());
    EXPECT_EQ(probe->property("family").toString(), SymbolNames::iconFontFamily());
    EXPECT_EQ(probe->property("window").value<QColor>(), Theme::windowBackground());
    EXPECT_EQ(probe->property("card").value<QColor>(), Theme::cardBackground());
    for (const QQmlError &warning : warnings)
        ADD_FAILURE() << warning.toString().toStdString();
}
