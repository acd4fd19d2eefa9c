// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Dashboard/KeyedRowModel.h"

#include <QAbstractItemModelTester>
#include <QRegularExpression>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

QList<QVariantMap> rows(const QString &layout)
{
    // "a b:2 c" → keys a, b, c; ":2" gives a field value other than the default.
    QList<QVariantMap> result;
    for (const QString &part : layout.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QStringList bits = part.split(QLatin1Char(':'));
        result.append({{QStringLiteral("key"), bits[0]}, {QStringLiteral("value"), bits.value(1, QStringLiteral("1"))}});
    }
    return result;
}

QString keys(const KeyedRowModel &model)
{
    QStringList result;
    for (int i = 0; i < model.rowCount(); ++i)
        result.append(model.data(model.index(i), Qt::UserRole).toString());
    return result.join(QLatin1Char(' '));
}

TEST(KeyedRowModelTest, AppliesEachChangeAsRowOperationsWithoutAReset)
{
    struct Case
    {
        const char *from;
        const char *to;
        int inserts, removes, moves, changes;
    };
    const Case cases[] = {
        {"", "a b c", 3, 0, 0, 0},
        {"a b c", "a b c", 0, 0, 0, 0},
        {"a b c", "a c", 0, 1, 0, 0},
        {"a b c d", "a d", 0, 1, 0, 0}, // neighbours leave as one block
        {"a b c", "a x b c", 1, 0, 0, 0},
        {"a b c", "c a b", 0, 0, 1, 0},
        {"a b c", "a b:2 c", 0, 0, 0, 1},
        {"a b c", "d c:3 a", 1, 1, 1, 1},
        {"a b c", "", 0, 1, 0, 0},
    };
    for (const Case &c : cases) {
        KeyedRowModel model({"value"});
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        model.setRows(rows(QString::fromLatin1(c.from)));
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy moved(&model, &QAbstractItemModel::rowsMoved);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        model.setRows(rows(QString::fromLatin1(c.to)));
        const std::string label = std::string(c.from) + " → " + c.to;
        EXPECT_EQ(keys(model), QString::fromLatin1(c.to).split(QLatin1Char(' '), Qt::SkipEmptyParts).join(QLatin1Char(' ')).remove(QRegularExpression(QStringLiteral(":\\d"))))
            << label;
        EXPECT_EQ(model.rows(), rows(QString::fromLatin1(c.to))) << label;
        EXPECT_EQ(reset.count(), 0) << label;
        EXPECT_EQ(inserted.count(), c.inserts) << label;
        EXPECT_EQ(removed.count(), c.removes) << label;
        EXPECT_EQ(moved.count(), c.moves) << label;
        EXPECT_EQ(changed.count(), c.changes) << label;
    }
}

TEST(KeyedRowModelTest, NamesEveryRoleAndAnswersGet)
{
    KeyedRowModel model({"value", "other"});
    model.setRows(rows(QStringLiteral("a:5")));
    const auto names = model.roleNames();
    EXPECT_EQ(names.value(Qt::UserRole), QByteArray("key"));
    EXPECT_EQ(names.value(Qt::UserRole + 1), QByteArray("value"));
    EXPECT_EQ(model.data(model.index(0), Qt::UserRole + 1).toString(), QStringLiteral("5"));
    EXPECT_FALSE(model.data(model.index(0), Qt::UserRole + 2).isValid());
    EXPECT_EQ(model.get(0).value(QStringLiteral("key")).toString(), QStringLiteral("a"));
    EXPECT_TRUE(model.get(3).isEmpty());
}

} // namespace
