// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QColor>
#include <QFont>
#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <array>

// The shared look of the screens: named colours (from the theme's own light and dark palettes,
// whichever appearance is in force), named fonts, the course palette and the text sizes standing
// in for the platform's text styles.
//
// The appearance follows the stored choice "studySession_themeMode" ("system", "light", "dark";
// anything else reads as "system"); "system" follows the desktop's colour scheme.
class Theme : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString themeMode READ themeMode WRITE setThemeMode NOTIFY themeModeChanged)
    Q_PROPERTY(bool isDark READ isDark NOTIFY appearanceChanged)
    Q_PROPERTY(QColor windowBackground READ windowBackground NOTIFY appearanceChanged)
    Q_PROPERTY(QColor cardBackground READ cardBackground NOTIFY appearanceChanged)
    Q_PROPERTY(QColor separatorLine READ separatorLine NOTIFY appearanceChanged)
    Q_PROPERTY(QColor primaryText READ primaryText NOTIFY appearanceChanged)
    Q_PROPERTY(QColor secondaryText READ secondaryText NOTIFY appearanceChanged)
    Q_PROPERTY(QColor tertiaryText READ tertiaryText NOTIFY appearanceChanged)
    Q_PROPERTY(QColor faintText READ faintText NOTIFY appearanceChanged)
    Q_PROPERTY(QColor subtleFill READ subtleFill NOTIFY appearanceChanged)
    Q_PROPERTY(QColor hoverFill READ hoverFill NOTIFY appearanceChanged)
    Q_PROPERTY(QColor dangerFill READ dangerFill CONSTANT)
    Q_PROPERTY(QColor surfaceShadow READ surfaceShadow CONSTANT)
    Q_PROPERTY(QColor elevatedShadow READ elevatedShadow CONSTANT)
    Q_PROPERTY(QColor backdrop READ backdrop NOTIFY appearanceChanged)
    Q_PROPERTY(QColor accent READ accent NOTIFY appearanceChanged)
    // Red for text and symbols that must stay readable (4.5:1) on the window and card colours.
    Q_PROPERTY(QColor dangerText READ dangerText NOTIFY appearanceChanged)
    Q_PROPERTY(QColor warningText READ warningText NOTIFY appearanceChanged)
    // The accent for text and small symbols on the window and card colours (4.5:1); the accent
    // itself is deep enough for white text on it, too deep for text on the dark window.
    Q_PROPERTY(QColor accentText READ accentText NOTIFY appearanceChanged)
    // The ring drawn around the control that has keyboard focus.
    Q_PROPERTY(QColor focusRing READ focusRing NOTIFY appearanceChanged)
    Q_PROPERTY(QColor systemBlue MEMBER m_systemBlue CONSTANT)
    Q_PROPERTY(QColor systemPurple MEMBER m_systemPurple CONSTANT)
    Q_PROPERTY(QColor systemOrange MEMBER m_systemOrange CONSTANT)
    Q_PROPERTY(QColor systemRed MEMBER m_systemRed CONSTANT)
    Q_PROPERTY(QVariantList coursePalette READ coursePaletteList CONSTANT)
    // Named fonts.
    Q_PROPERTY(QFont pageTitle READ pageTitle CONSTANT)
    Q_PROPERTY(QFont sectionTitle READ sectionTitle CONSTANT)
    Q_PROPERTY(QFont cardTitle READ cardTitle CONSTANT)
    Q_PROPERTY(QFont rowLabel READ rowLabel CONSTANT)
    Q_PROPERTY(QFont captionText READ captionText CONSTANT)
    Q_PROPERTY(QFont microText READ microText CONSTANT)
    // Point sizes of the text styles.
    Q_PROPERTY(int title2Size MEMBER m_title2Size CONSTANT)
    Q_PROPERTY(int headlineSize MEMBER m_headlineSize CONSTANT)
    Q_PROPERTY(int bodySize MEMBER m_bodySize CONSTANT)
    Q_PROPERTY(int calloutSize MEMBER m_calloutSize CONSTANT)
    Q_PROPERTY(int subheadlineSize MEMBER m_subheadlineSize CONSTANT)
    Q_PROPERTY(int captionSize MEMBER m_captionSize CONSTANT)
    Q_PROPERTY(int caption2Size MEMBER m_caption2Size CONSTANT)
public:
    static inline const QString themeModeKey = QStringLiteral("studySession_themeMode");

    struct Palette
    {
        QColor windowBackground;
        QColor cardBackground;
        QColor separatorLine;
        QColor primary;
        QColor secondary;
        QColor accent;
    };
    static const Palette &lightPalette();
    static const Palette &darkPalette();

    explicit Theme(QObject *parent = nullptr);

    QString themeMode() const;
    void setThemeMode(const QString &mode);
    // The next choice of the theme button: system → light → dark → system.
    Q_INVOKABLE void cycleThemeMode();
    // A stored text that names no mode reads as "system".
    static QString normalizedThemeMode(const QString &stored);
    // Whether the dark palette applies for a mode, given the desktop's preference.
    static bool resolvesToDark(const QString &mode, bool systemPrefersDark);

    // The colours of the appearance in force now.
    static bool isDark();
    static QColor windowBackground();
    static QColor cardBackground();
    static QColor separatorLine();
    static QColor primaryText();
    static QColor secondaryText();
    static QColor tertiaryText();
    static QColor faintText();
    // The fill of a pill or badge whose text is drawn in `tint`, one of the text colours (the
    // secondary, danger, warning or accent text): a faint wash of it, under which the text keeps
    // its contrast.
    Q_INVOKABLE static QColor pillFill(const QColor &tint);
    // A colour as text: the same hue, darkened in the light appearance (lightened in the dark one)
    // only as far as it takes to read it (4.5:1) on the window and on cards, and in its own pill
    // (`pillFill`) on either, also where the pill lies on a hovered row (`hoverFill`); a course's
    // colour on a course name, or a score's colour on its badge.
    Q_INVOKABLE static QColor readableText(const QColor &colour);
    static QColor subtleFill();
    static QColor hoverFill();
    static QColor dangerFill();
    static QColor surfaceShadow();
    static QColor elevatedShadow();
    // The layer that dims the window under a sheet, a dialog or a floating card: as visible in
    // the dark appearance as in the light one.
    static QColor backdrop();
    static QColor accent();
    static QColor dangerText();
    // Orange that text in it stays readable on the window (system orange is too light for it on
    // the light one).
    static QColor warningText();
    static QColor accentText();
    static QColor focusRing();

    static QFont pageTitle();
    static QFont sectionTitle();
    static QFont cardTitle();
    static QFont rowLabel();
    static QFont captionText();
    static QFont microText();

    static const std::array<QColor, 8> &coursePalette();
    // |id × 2654435761| mod 8, the product wrapping in 64 bits, so one course has one colour on
    // every screen.
    static int courseColorIndex(qint64 courseId);
    static QColor courseColor(qint64 courseId);
    // QML numbers are doubles: exact for every Canvas id below 2^53.
    Q_INVOKABLE QColor colorForCourse(double courseId) const { return courseColor(qint64(courseId)); }

Q_SIGNALS:
    void themeModeChanged();
    void appearanceChanged();

private:
    QVariantList coursePaletteList() const;
    void refresh();

    bool m_lastDark = false;
    QString m_lastMode;
    // Deep enough for white text on them (4.5:1), as on the sign-in button's gradient.
    QColor m_systemBlue{0x00, 0x64, 0xd2};
    QColor m_systemPurple{0x9a, 0x3f, 0xd0};
    QColor m_systemOrange{0xff, 0x9f, 0x0a};
    QColor m_systemRed{0xff, 0x45, 0x3a};
    int m_title2Size = 22;
    int m_headlineSize = 13;
    int m_bodySize = 13;
    int m_calloutSize = 12;
    int m_subheadlineSize = 11;
    int m_captionSize = 10;
    int m_caption2Size = 10;
};
