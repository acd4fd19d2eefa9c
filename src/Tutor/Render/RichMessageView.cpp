// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Tutor/Render/RichMessageView.h"

#include "Tutor/Render/ScriptSafeJson.h"

namespace {

// The seven colours fill %1 to %7 of styleSheet in declaration order.
struct Palette
{
    const char *text;
    const char *inlineCodeBackground;
    const char *surface;
    const char *border;
    const char *accent;
    const char *muted;
    const char *rule;
};

constexpr Palette lightPalette{"#1a1a1a", "#f0f0f0", "#f6f6f6", "#e5e5e5", "#2563eb", "#666666", "#e0e0e0"};
constexpr Palette darkPalette{"#e0e0e0", "#2d2d2d", "#2d2d2d", "#333333", "#6ca4f7", "#888888", "#333333"};

// Every stylesheet, font and script link and the page's base URL are built from this qrc: root,
// which is the one source the policy below lets scripts, styles and fonts come from.
const QString assetRoot = QStringLiteral("qrc:/vemparisto/render/");

// Only the bundled files may run or style the page; images only as data: addresses; the page can
// neither submit forms nor be re-based. Inline styles stay allowed: KaTeX positions its glyphs
// with style attributes.
const QString contentSecurityPolicy = QStringLiteral(
    "default-src 'none'; script-src qrc:; style-src qrc: 'unsafe-inline'; font-src qrc:; "
    "img-src data:; base-uri 'none'; form-action 'none'");

// Some placeholders repeat: %5 colours both the blockquote border and links, %4 the code-block and
// table-cell borders, and %3 both code blocks and table headers. The "100%;" in the table rule is
// left alone by arg, which replaces only a % followed by a digit. html and body hide overflow, so
// the page shows no scrollbars of its own.
QString styleSheet(const Palette &p)
{
    return QStringLiteral(
               "* { margin: 0; padding: 0; box-sizing: border-box; }\n"
               "html, body { overflow: hidden; }\n"
               "body { font-family: -apple-system, BlinkMacSystemFont, 'SF Pro Text', system-ui, sans-serif; "
               "font-size: 13.5px; line-height: 1.65; color: %1; background: transparent; padding: 0; "
               "overflow: hidden; -webkit-text-size-adjust: none; -webkit-font-smoothing: antialiased; }\n"
               "h1, h2, h3, h4, h5, h6 { font-weight: 600; margin-top: 16px; margin-bottom: 8px; line-height: 1.3; }\n"
               "h1 { font-size: 1.35em; }\n"
               "h2 { font-size: 1.2em; }\n"
               "h3 { font-size: 1.1em; }\n"
               "h4 { font-size: 1.05em; }\n"
               "*:first-child { margin-top: 0; }\n"
               "p { margin-bottom: 10px; }\n"
               "p:last-child { margin-bottom: 0; }\n"
               "strong { font-weight: 600; }\n"
               "em { font-style: italic; }\n"
               "ul, ol { margin: 8px 0; padding-left: 22px; }\n"
               "li { margin-bottom: 4px; }\n"
               "li p { margin-bottom: 4px; }\n"
               "code { font-family: 'SF Mono', 'Menlo', 'Monaco', monospace; font-size: 0.88em; "
               "background: %2; padding: 2px 5px; border-radius: 4px; }\n"
               "pre { background: %3; border-radius: 8px; padding: 14px 16px; margin: 10px 0; "
               "overflow-x: auto; border: 1px solid %4; }\n"
               "pre code { background: none; padding: 0; font-size: 12.5px; line-height: 1.5; }\n"
               "blockquote { border-left: 3px solid %5; padding-left: 14px; margin: 10px 0; color: %6; }\n"
               "a { color: %5; text-decoration: none; }\n"
               "a:hover { text-decoration: underline; }\n"
               "hr { border: none; border-top: 1px solid %7; margin: 14px 0; }\n"
               "table { border-collapse: collapse; margin: 10px 0; width: 100%; font-size: 0.92em; }\n"
               "th, td { border: 1px solid %4; padding: 6px 10px; text-align: left; }\n"
               "th { background: %3; font-weight: 600; }\n"
               ".katex-display { margin: 14px 0; overflow-x: auto; overflow-y: hidden; padding: 4px 0; }\n"
               ".katex-display > .katex { font-size: 1.15em; }\n"
               ".katex { font-size: 1.05em; }\n")
        .arg(QLatin1String(p.text), QLatin1String(p.inlineCodeBackground), QLatin1String(p.surface),
             QLatin1String(p.border), QLatin1String(p.accent), QLatin1String(p.muted), QLatin1String(p.rule));
}

} // namespace

// Relative references in the page resolve under the same bundled root the assets come from.
QUrl RichMessageView::pageBaseUrl()
{
    return QUrl(assetRoot);
}

// The reserve is a size hint for the fixed head, style sheet and script tags around the message. A
// larger page still grows as needed.
QString RichMessageView::buildHTML(const QString &content, bool isDark)
{
    const Palette &palette = isDark ? darkPalette : lightPalette;
    QString page;
    page.reserve(content.size() + 6000);
    // The policy meta comes first in the head, so it is in force before the stylesheet, fonts and
    // scripts below are requested.
    page += QStringLiteral("<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n"
                           "<meta http-equiv=\"Content-Security-Policy\" content=\"");
    page += contentSecurityPolicy;
    page += QStringLiteral("\">\n<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
                           "<link rel=\"stylesheet\" href=\"");
    page += assetRoot + QStringLiteral("katex/katex.min.css\">\n");
    // The fonts nearly every formula needs start loading with the page, not after its first layout.
    // Only with math in sight: an unused preload earns a console warning.
    if (content.contains(u'$') || content.contains(QLatin1String("\\(")) || content.contains(QLatin1String("\\["))) {
        // Any "$" is enough to turn this on, including one that is not math; the cost is then four
        // font requests the page may not use.
        for (const char *font : {"KaTeX_Main-Regular", "KaTeX_Math-Italic", "KaTeX_Size1-Regular", "KaTeX_Size2-Regular"})
            page += QStringLiteral("<link rel=\"preload\" as=\"font\" type=\"font/woff2\" crossorigin href=\"")
                + assetRoot + QStringLiteral("katex/fonts/") + QLatin1String(font) + QStringLiteral(".woff2\">\n");
    }
    page += QStringLiteral("<style>\n");
    page += styleSheet(palette);
    // #content and the raw-content element come before the script tags, so both exist when the
    // scripts run. The application/json type keeps the browser from running the message as a
    // script.
    page += QStringLiteral("</style>\n</head>\n<body>\n<div id=\"content\"></div>\n"
                           "<!-- The message as a JSON string; render.js turns it into the content. -->\n"
                           "<script type=\"application/json\" id=\"raw-content\">");
    // JSON with "<" escaped: the element cannot be ended early and math and code keep their
    // "<", ">" and "&" exactly as written.
    page += scriptSafeJsonString(content);
    page += QStringLiteral("</script>\n");
    // These classic script tags run one after another in this order, with render.js last, after
    // every library before it has run.
    for (const char *script : {"marked.min.js", "purify.min.js", "katex/katex.min.js", "findbar.js", "render.js"})
        page += QStringLiteral("<script src=\"") + assetRoot + QLatin1String(script) + QStringLiteral("\"></script>\n");
    page += QStringLiteral("\n</body>\n</html>");
    return page;
}
