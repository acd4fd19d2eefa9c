#pragma once

#include <QColor>
#include <QObject>
#include <QtQml/qqmlregistration.h>

// The shared look of the screens: the system colours they draw on (taken once from the
// application palette, so light and dark follow the desktop) and the text sizes standing in for
// the platform's text styles.
class Theme : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QColor windowBackground READ windowBackground CONSTANT)
    Q_PROPERTY(QColor cardBackground READ cardBackground CONSTANT)
    Q_PROPERTY(QColor primaryText READ primaryText CONSTANT)
    Q_PROPERTY(QColor secondaryText READ secondaryText CONSTANT)
    Q_PROPERTY(QColor accent READ accent CONSTANT)
    Q_PROPERTY(QColor systemBlue MEMBER m_systemBlue CONSTANT)
    Q_PROPERTY(QColor systemPurple MEMBER m_systemPurple CONSTANT)
    Q_PROPERTY(QColor systemOrange MEMBER m_systemOrange CONSTANT)
    Q_PROPERTY(QColor systemRed MEMBER m_systemRed CONSTANT)
    Q_PROPERTY(bool isDark READ isDark CONSTANT)
    // Point sizes of the text styles.
    Q_PROPERTY(int title2Size MEMBER m_title2Size CONSTANT)
    Q_PROPERTY(int headlineSize MEMBER m_headlineSize CONSTANT)
    Q_PROPERTY(int bodySize MEMBER m_bodySize CONSTANT)
    Q_PROPERTY(int calloutSize MEMBER m_calloutSize CONSTANT)
    Q_PROPERTY(int subheadlineSize MEMBER m_subheadlineSize CONSTANT)
    Q_PROPERTY(int captionSize MEMBER m_captionSize CONSTANT)
    Q_PROPERTY(int caption2Size MEMBER m_caption2Size CONSTANT)
public:
    explicit Theme(QObject *parent = nullptr);

    static QColor windowBackground();
    static QColor cardBackground();
    static QColor primaryText();
    static QColor secondaryText();
    static QColor accent();
    static bool isDark();

private:
    QColor m_systemBlue{0x0a, 0x84, 0xff};
    QColor m_systemPurple{0xbf, 0x5a, 0xf2};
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
