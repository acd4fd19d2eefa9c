// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

class QWebEnginePage;

// One print of a study-tool result: the renderer's page loaded off screen, waited for until its
// script and fonts are done, then printed to PDF in memory. finished() comes once, after the
// engine's own callback has returned, with the document. A page that shows no text, and a page the
// engine cannot print (its renderer gone, an empty print), give the plain-text document instead;
// finished() is empty only when that could not be made either.
class StudyToolPrintJob : public QObject
{
    Q_OBJECT
public:
    StudyToolPrintJob(QString text, QObject *parent);
    ~StudyToolPrintJob() override;

    void start();

Q_SIGNALS:
    // The engine was asked to print the loaded page.
    void printStarted();
    void finished(const QByteArray &document);

private:
    void checkRendered(int attempt);
    void print();
    bool rendererLive() const;
    void fallBack();
    void finish(QByteArray document);

    QString m_text;
    QWebEnginePage *m_page = nullptr;
    bool m_printing = false;
    bool m_done = false;
};
