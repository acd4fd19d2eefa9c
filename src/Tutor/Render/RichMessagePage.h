// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <QWebEngineNavigationRequest>

// What a message view shows and where its page may go: the page for `content` in the light or
// dark palette, loaded once per change; after that load the page never navigates. A clicked link
// goes to the desktop (the default browser or mail program) through Workspace, which opens only
// web and mail addresses.
class RichMessagePage : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString content READ content WRITE setContent NOTIFY contentChanged)
    Q_PROPERTY(bool dark READ dark WRITE setDark NOTIFY darkChanged)
    Q_PROPERTY(QString html READ html NOTIFY htmlChanged)
    Q_PROPERTY(QUrl baseUrl READ baseUrl CONSTANT)
public:
    enum class Decision { load, openOutside, refuse };

    using QObject::QObject;

    const QString &content() const { return m_content; }
    void setContent(const QString &content);
    bool dark() const { return m_dark; }
    void setDark(bool dark);
    QString html() const;
    QUrl baseUrl() const;
    // The script that renders `content` into a page of this kind that has already loaded, the text
    // carried as the page itself carries it (script-safe JSON), so no reload is needed.
    Q_INVOKABLE QString updateScript() const;

    // Called just before the view loads `html`: the next main-frame navigation to a data: address
    // (as the engine reports a page loaded from text) is that load.
    Q_INVOKABLE void expectLoad() { m_loadExpected = true; }
    // The navigation callback of the view: accepts the expected load, refuses everything else and
    // hands a clicked link to the desktop.
    Q_INVOKABLE void decide(QWebEngineNavigationRequest *request);
    // A link the page asked to open in a new window.
    Q_INVOKABLE void openLink(const QUrl &url);

    Decision decision(const QUrl &url, bool linkClicked, bool mainFrame);

signals:
    void contentChanged();
    void darkChanged();
    void htmlChanged();

private:
    QString m_content;
    bool m_dark = false;
    bool m_loadExpected = false;
};
