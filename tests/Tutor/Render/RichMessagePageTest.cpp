// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The message page as text: its style sheet and palettes, how the message travels inside it, and
// that everything it loads is in the app's resources.

#include "Tutor/Render/RichMessageView.h"
#include "Tutor/Render/ScriptSafeJson.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

// The text of the raw-content element, as the page's parser would see it.
QString rawContentElement(const QString &page)
{
    const QString opening = QStringLiteral("id=\"raw-content\">");
    const qsizetype start = page.indexOf(opening) + opening.size();
    return page.mid(start, page.indexOf(QStringLiteral("</script"), start, Qt::CaseInsensitive) - start);
}

QString parsedJsonString(const QString &literal)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson((u'[' + literal + u']').toUtf8(), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
    return document.array().at(0).toString();
}

} // namespace

TEST(RichMessagePage, StyleSheetCarriesTheOverflowRulesAnExportSwaps)
{
    for (bool dark : {false, true}) {
        const QString page = RichMessageView::buildHTML(QStringLiteral("Hello"), dark);
        EXPECT_EQ(page.count(QStringLiteral("html, body { overflow: hidden; }")), 1);
        // Once in that rule, once in body's own.
        EXPECT_EQ(page.count(QStringLiteral("overflow: hidden;")), 2);
        QString printed = page;
        printed.replace(QStringLiteral("overflow: hidden;"), QStringLiteral("overflow: visible;"));
        printed.replace(QStringLiteral("html, body { overflow: hidden; }"), QStringLiteral("html, body { overflow: visible; }"));
        EXPECT_TRUE(printed.contains(QStringLiteral("html, body { overflow: visible; }")));
        EXPECT_FALSE(printed.contains(QStringLiteral("overflow: hidden")));
        EXPECT_TRUE(page.startsWith(QStringLiteral("<!DOCTYPE html>")));
        EXPECT_TRUE(page.endsWith(QStringLiteral("\n</body>\n</html>")));
    }
}

TEST(RichMessagePage, PaletteColoursSitInTheirRules)
{
    struct Case { const char *rule; const char *light; const char *dark; };
    const Case cases[] = {
        {"body { font-family: -apple-system, BlinkMacSystemFont, 'SF Pro Text', system-ui, sans-serif; "
         "font-size: 13.5px; line-height: 1.65; color: %1;", "#1a1a1a", "#e0e0e0"},
        {"code { font-family: 'SF Mono', 'Menlo', 'Monaco', monospace; font-size: 0.88em; background: %1;",
         "#f0f0f0", "#2d2d2d"},
        {"pre { background: %1;", "#f6f6f6", "#2d2d2d"},
        {"th { background: %1; font-weight: 600; }", "#f6f6f6", "#2d2d2d"},
        {"overflow-x: auto; border: 1px solid %1; }", "#e5e5e5", "#333333"},
        {"th, td { border: 1px solid %1;", "#e5e5e5", "#333333"},
        {"a { color: %1; text-decoration: none; }", "#2563eb", "#6ca4f7"},
        {"blockquote { border-left: 3px solid %1;", "#2563eb", "#6ca4f7"},
        {"margin: 10px 0; color: %1; }", "#666666", "#888888"},
        {"hr { border: none; border-top: 1px solid %1; margin: 14px 0; }", "#e0e0e0", "#333333"},
    };
    const QString light = RichMessageView::buildHTML(QString(), false);
    const QString dark = RichMessageView::buildHTML(QString(), true);
    for (const Case &c : cases) {
        const QString rule = QString::fromUtf8(c.rule);
        EXPECT_TRUE(light.contains(rule.arg(QLatin1String(c.light)))) << c.rule << " light";
        EXPECT_TRUE(dark.contains(rule.arg(QLatin1String(c.dark)))) << c.rule << " dark";
    }
}

TEST(RichMessagePage, JsonStringsSurviveAnyMessageText)
{
    struct Case { QString text; QString literal; };
    const Case cases[] = {
        {QStringLiteral("</script><script>alert(1)</script>"),
         QStringLiteral("\"\\u003c/script\\u003e\\u003cscript\\u003ealert(1)\\u003c/script\\u003e\"")},
        {QStringLiteral("$a < b$ && `x > 0`"), QStringLiteral("\"$a \\u003c b$ \\u0026\\u0026 `x \\u003e 0`\"")},
        {QStringLiteral("<!-- x"), QStringLiteral("\"\\u003c!-- x\"")},
        {QString::fromUtf16(u"line\u2028para\u2029end"), QStringLiteral("\"line\\u2028para\\u2029end\"")},
        {QStringLiteral("say \"hi\"\\n\n\t\r"), QStringLiteral("\"say \\\"hi\\\"\\\\n\\n\\t\\r\"")},
        {QString::fromUtf16(u"bell\u0007 nul") + QChar(0), QStringLiteral("\"bell\\u0007 nul\\u0000\"")},
        {QString::fromUtf16(u"caf\u00e9 \U0001F600 \u222B"), QString::fromUtf16(u"\"caf\u00e9 \U0001F600 \u222B\"")},
        {QString(), QStringLiteral("\"\"")},
    };
    for (const Case &c : cases) {
        const QString literal = scriptSafeJsonString(c.text);
        EXPECT_EQ(literal, c.literal) << c.text.toStdString();
        EXPECT_EQ(parsedJsonString(literal), c.text) << c.text.toStdString();
        EXPECT_FALSE(literal.contains(u'<'));
    }
    // A surrogate without its partner cannot be written as UTF-8, so it travels as an escape.
    const QString lone = QString(QChar(0xD83D)) + QStringLiteral("x");
    EXPECT_EQ(scriptSafeJsonString(lone), QStringLiteral("\"\\ud83dx\""));
}

TEST(RichMessagePage, MessageStaysInsideItsElementWhateverItHolds)
{
    const QString message = QStringLiteral(
        "<b>bold?</b> </SCRIPT><img src=x onerror=alert(1)> $$x<y \\& a>b$$ `a && b`");
    const QString page = RichMessageView::buildHTML(message, false);
    const QString element = rawContentElement(page);
    EXPECT_EQ(parsedJsonString(element), message);
    // Nothing of the message sits in the markup around the element.
    QString around = page;
    around.remove(element);
    EXPECT_FALSE(around.contains(QStringLiteral("onerror")));
    EXPECT_FALSE(around.contains(QStringLiteral("bold?")));
}

TEST(RichMessagePage, LoadsOnlyBundledFilesUnderItsPolicy)
{
    const QString page = RichMessageView::buildHTML(QStringLiteral("[site](https://example.org) and $x$"), true);
    // Without math the fonts are not preloaded.
    EXPECT_FALSE(RichMessageView::buildHTML(QStringLiteral("[site](https://example.org)"), true).contains(QStringLiteral("preload")));
    EXPECT_TRUE(page.contains(QStringLiteral(
        "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; script-src qrc:; "
        "style-src qrc: 'unsafe-inline'; font-src qrc:; img-src data:; base-uri 'none'; form-action 'none'\">")));
    EXPECT_EQ(RichMessageView::pageBaseUrl(), QUrl(QStringLiteral("qrc:/vemparisto/render/")));

    static const QRegularExpression reference(QStringLiteral("(?:src|href)=\"([^\"]+)\""));
    QStringList files;
    for (const auto &match : reference.globalMatch(page))
        files.append(match.captured(1));
    ASSERT_EQ(files.size(), 10); // style sheet, four preloaded fonts, five scripts
    for (const QString &file : files) {
        ASSERT_TRUE(file.startsWith(QStringLiteral("qrc:/vemparisto/render/"))) << file.toStdString();
        EXPECT_TRUE(QFile::exists(file.mid(3))) << file.toStdString();
    }
    // The page script runs after the libraries it uses.
    EXPECT_EQ(files.last(), QStringLiteral("qrc:/vemparisto/render/render.js"));

    // Every woff2 font KaTeX's style sheet asks for is bundled beside it.
    QFile css(QStringLiteral(":/vemparisto/render/katex/katex.min.css"));
    ASSERT_TRUE(css.open(QIODevice::ReadOnly));
    static const QRegularExpression font(QStringLiteral("url\\((fonts/[^)]+\\.woff2)\\)"));
    int fonts = 0;
    for (const auto &match : font.globalMatch(QString::fromUtf8(css.readAll()))) {
        ++fonts;
        EXPECT_TRUE(QFile::exists(QStringLiteral(":/vemparisto/render/katex/") + match.captured(1)))
            << match.captured(1).toStdString();
    }
    EXPECT_GT(fonts, 0);
    for (const char *licence : {"marked", "katex", "dompurify"})
        EXPECT_TRUE(QFile::exists(QStringLiteral(":/vemparisto/render/licences/%1.txt").arg(QLatin1String(licence))));
}
