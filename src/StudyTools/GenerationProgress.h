// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

// The rule of thumb behind the generation progress view: the request reports no progress, so
// phase, bar and time left follow the time since the start and the amount of selected text.
namespace GenerationProgressText {

double expectedDuration(qint64 totalChars);
double barFraction(double elapsed, qint64 totalChars);
QString phaseText(double elapsed, qint64 totalChars, int fileCount, const QString &toolName);
QString countText(int fileCount);    // "2 sources": the materials may be pages as well as files
QString sizeText(qint64 totalChars); // "48 KB", "1.0 MB"
QString elapsedText(double elapsed); // "59s", "2:05"
QString remainingText(double elapsed, qint64 totalChars); // "about 10s left", "almost done"

} // namespace GenerationProgressText

// The progress view's clock and texts: ticks every 0.05 s while `running`.
class GenerationProgress : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString toolName MEMBER m_toolName NOTIFY inputsChanged)
    Q_PROPERTY(int fileCount MEMBER m_fileCount NOTIFY inputsChanged)
    Q_PROPERTY(double totalChars READ totalChars WRITE setTotalChars NOTIFY inputsChanged)
    Q_PROPERTY(QDateTime startTime MEMBER m_startTime NOTIFY inputsChanged)
    Q_PROPERTY(bool running READ running WRITE setRunning NOTIFY runningChanged)
    Q_PROPERTY(double elapsed READ elapsed NOTIFY ticked)
    Q_PROPERTY(double orbPhase READ orbPhase NOTIFY ticked)
    Q_PROPERTY(QString phaseText READ phaseText NOTIFY ticked)
    Q_PROPERTY(double barFraction READ barFraction NOTIFY ticked)
    Q_PROPERTY(QString countText READ countText NOTIFY inputsChanged)
    Q_PROPERTY(QString sizeText READ sizeText NOTIFY inputsChanged)
    Q_PROPERTY(QString elapsedText READ elapsedText NOTIFY ticked)
    Q_PROPERTY(QString remainingText READ remainingText NOTIFY ticked)
public:
    explicit GenerationProgress(QObject *parent = nullptr);

    // A double for QML, which has no 64-bit integer property type.
    double totalChars() const { return static_cast<double>(m_totalChars); }
    void setTotalChars(double chars)
    {
        m_totalChars = static_cast<qint64>(chars);
        Q_EMIT inputsChanged();
    }
    bool running() const { return m_timer.isActive(); }
    void setRunning(bool running);
    double elapsed() const { return m_elapsed; }
    double orbPhase() const { return m_orbPhase; }
    QString phaseText() const;
    double barFraction() const { return GenerationProgressText::barFraction(m_elapsed, m_totalChars); }
    QString countText() const { return GenerationProgressText::countText(m_fileCount); }
    QString sizeText() const { return GenerationProgressText::sizeText(m_totalChars); }
    QString elapsedText() const { return GenerationProgressText::elapsedText(m_elapsed); }
    QString remainingText() const { return GenerationProgressText::remainingText(m_elapsed, m_totalChars); }

Q_SIGNALS:
    void inputsChanged();
    void runningChanged();
    void ticked();

private:
    void tick();

    QString m_toolName = QStringLiteral("content");
    int m_fileCount = 0;
    qint64 m_totalChars = 0;
    QDateTime m_startTime = QDateTime::currentDateTimeUtc();
    double m_elapsed = 0;
    double m_orbPhase = 0;
    QTimer m_timer;
};
