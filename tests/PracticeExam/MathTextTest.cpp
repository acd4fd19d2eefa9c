// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "PracticeExam/MathFlowLayout.h"
#include "PracticeExam/MathTokens.h"

#include <QQuickItem>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

using Kind = MathToken::Kind;

MathToken plain(const QString &run)
{
    return {Kind::plain, {run}};
}

} // namespace

TEST(MathTokens, ParsesRunsAndTokens)
{
    struct Case
    {
        QString text;
        QList<MathToken> tokens;
    };
    const Case cases[] = {
        {QStringLiteral("What is ⟨lim§x§4§⟩ ⟨frac§x² − 16§x − 4⟩?"),
         {plain(QStringLiteral("What is ")), {Kind::limit, {"x", "4", ""}}, plain(QStringLiteral(" ")),
          {Kind::fraction, {QStringLiteral("x² − 16"), QStringLiteral("x − 4")}}, plain(QStringLiteral("?"))}},
        {QStringLiteral("no tokens here"), {plain(QStringLiteral("no tokens here"))}},
        {QString(), {}},
        {QStringLiteral("⟨sqrt§2⟩"), {{Kind::squareRoot, {"2"}}}},
        {QStringLiteral("⟨lim§x§0⟩"), {{Kind::limit, {"x", "0", ""}}}},
        {QStringLiteral("⟨frac§1§2§3⟩"), {{Kind::fraction, {"1", "2"}}}},
        {QStringLiteral("⟨nrt§3§8⟩⟨sum§i=1§n⟩⟨intg§0§1⟩"),
         {{Kind::nthRoot, {"3", "8"}}, {Kind::summation, {"i=1", "n"}}, {Kind::integral, {"0", "1"}}}},
        // Not tokens: stay literal, delimiters included.
        {QStringLiteral("⟨lim§x⟩"), {plain(QStringLiteral("⟨lim§x⟩"))}},
        {QStringLiteral("⟨frac§1⟩"), {plain(QStringLiteral("⟨frac§1⟩"))}},
        {QStringLiteral("⟨Frac§1§2⟩"), {plain(QStringLiteral("⟨Frac§1§2⟩"))}},
        {QStringLiteral("⟨ frac§1§2⟩"), {plain(QStringLiteral("⟨ frac§1§2⟩"))}},
        {QStringLiteral("⟨⟩"), {plain(QStringLiteral("⟨⟩"))}},
        {QStringLiteral("⟨foo§1⟩"), {plain(QStringLiteral("⟨foo§1⟩"))}},
        {QStringLiteral("a⟨b"), {plain(QStringLiteral("a")), plain(QStringLiteral("⟨b"))}},
        {QStringLiteral("⟨sqrt§⟨frac§1§2⟩⟩"), {{Kind::squareRoot, {QStringLiteral("⟨frac")}}, plain(QStringLiteral("⟩"))}},
        {QStringLiteral("x ⟨ y ⟨frac§1§2⟩"), {plain(QStringLiteral("x ")), plain(QStringLiteral("⟨ y ⟨frac§1§2⟩"))}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(MathText::parseTokens(c.text), c.tokens) << c.text.toStdString();
}

TEST(MathTokens, WordPiecesKeepTheirTrailingSpace)
{
    EXPECT_EQ(MathText::wordPieces(QStringLiteral("a  b")), (QStringList{"a ", " ", "b"}));
    EXPECT_EQ(MathText::wordPieces(QStringLiteral("What is ")), (QStringList{"What ", "is "}));
    EXPECT_EQ(MathText::wordPieces(QStringLiteral("tab\there\nline")), (QStringList{"tab\there\nline"}));
    EXPECT_EQ(MathText::wordPieces(QString()), QStringList{});
}

TEST(MathFlowLayout, WrapsRowsAndReportsTheWidestRow)
{
    const QList<QSizeF> sizes = {{60, 20}, {50, 30}, {30, 10}};
    const auto wrapped = MathFlowLayout::arrange(100, sizes);
    EXPECT_EQ(wrapped.positions, (QList<QPointF>{{0, 0}, {0, 20}, {50, 30}})); // centred on the row's middle
    EXPECT_EQ(wrapped.size, QSizeF(80, 50));

    // Without a width everything is one row; an empty flow is zero by zero.
    const auto unbounded = MathFlowLayout::arrange(std::nullopt, sizes);
    EXPECT_EQ(unbounded.positions, (QList<QPointF>{{0, 5}, {60, 0}, {110, 10}}));
    EXPECT_EQ(unbounded.size, QSizeF(140, 30));
    EXPECT_EQ(MathFlowLayout::arrange(100, {}).size, QSizeF(0, 0));

    // An item wider than the width stands alone at x 0 and the size passes the proposal.
    const auto wide = MathFlowLayout::arrange(100, {{20, 10}, {150, 10}, {10, 10}});
    EXPECT_EQ(wide.positions, (QList<QPointF>{{0, 0}, {0, 10}, {0, 20}}));
    EXPECT_EQ(wide.size, QSizeF(150, 30));

    // Spacing goes after each item and between rows; exactly filling the width still fits.
    const auto spaced = MathFlowLayout::arrange(50, {{20, 10}, {20, 10}, {20, 10}}, 5);
    EXPECT_EQ(spaced.positions, (QList<QPointF>{{0, 0}, {25, 0}, {0, 15}}));
}

// A hidden flow's children become visible when QQuickItem's destructor takes them out; their
// signals then reach an object that is no MathFlow any more (UBSan reports the call in the asan
// build).
TEST(MathFlowItem, GoingAwayWhileHiddenCallsNothingOfItsOwn)
{
    QQuickItem parent;
    auto *flow = new MathFlow(&parent);
    auto *child = new QQuickItem(flow);
    child->setImplicitWidth(20);
    flow->setVisible(false);
    QSignalSpy shown(child, &QQuickItem::visibleChanged);
    delete flow;
    EXPECT_EQ(shown.count(), 1) << "the child no longer became visible on the way out, so this no longer tests the path";
}
