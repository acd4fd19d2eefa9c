// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "Platform/OpenProblem.h"
#include "StudyTools/StudyToolPdf.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>
#include <optional>

// The export of one saved history entry, behind the history detail's export button: its own
// rendering, save and outcome, for as long as the button lives.
class DetailPdfExporter : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString content MEMBER m_content NOTIFY entryChanged)
    Q_PROPERTY(QString tool MEMBER m_tool NOTIFY entryChanged)
    Q_PROPERTY(QString courseName MEMBER m_courseName NOTIFY entryChanged)
    Q_PROPERTY(QDateTime timestamp MEMBER m_timestamp NOTIFY entryChanged)
    Q_PROPERTY(bool isExporting READ isExporting NOTIFY isExportingChanged)
    Q_PROPERTY(QUrl savedURL READ savedURL NOTIFY savedURLChanged)
    Q_PROPERTY(bool showSavedBanner READ showSavedBanner NOTIFY showSavedBannerChanged)
    Q_PROPERTY(QString exportError READ exportError NOTIFY exportErrorChanged)
    // What "Show in Files" or "Open" could not do, with the way out.
    Q_PROPERTY(QObject *openProblem READ openProblemObject CONSTANT)
public:
    explicit DetailPdfExporter(QObject *parent = nullptr);

    bool isExporting() const { return m_isExporting; }
    QUrl savedURL() const { return m_savedURL; }
    bool showSavedBanner() const { return m_showSavedBanner; }
    QString exportError() const { return m_exportError; }

    // The entry's text as a PDF, then readyToSave with the suggested name. Empty text gives one
    // blank page.
    Q_INVOKABLE void exportPDF();
    Q_INVOKABLE void save(const QUrl &url);
    Q_INVOKABLE void discard();
    Q_INVOKABLE QString suggestedName() const;
    Q_INVOKABLE void revealSaved();
    Q_INVOKABLE void openSaved();
    OpenProblem &openProblem() { return m_openProblem; }
    QObject *openProblemObject() { return &m_openProblem; }

Q_SIGNALS:
    void entryChanged();
    void isExportingChanged();
    void savedURLChanged();
    void showSavedBannerChanged();
    void exportErrorChanged();
    void readyToSave(const QString &suggestedName);

private:
    QCoro::Task<void> run(QString content, QString name);
    void setExporting(bool exporting);
    void setShowSavedBanner(bool show);
    void setExportError(const QString &message);

    QString m_content;
    QString m_tool;
    QString m_courseName;
    QDateTime m_timestamp;
    bool m_isExporting = false;
    QUrl m_savedURL;
    bool m_showSavedBanner = false;
    QString m_exportError;
    // One clock per notice: a newer "Saved" or failure restarts it.
    QTimer m_savedNoticeTimer;
    QTimer m_errorNoticeTimer;
    PendingStudyToolPDF m_pending;
    OpenProblem m_openProblem;
};
