// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

class QWebEnginePage;

// One print of a study-tool result: the renderer's page loaded off screen, waited for until its
// script and fonts are done, then printed to PDF in memory. finished() comes once, with the
// document, or empty when the engine could not print. A page that shows no text is replaced by
// the plain-text document.
class StudyToolPrintJob : public QObject
{
    Q_OBJECT
public:
    StudyToolPrintJob(QString text, QObject *parent);

    void start();

Q_SIGNALS:
    void finished(const QByteArray &document);

private:
    void checkRendered(int attempt);
    void print();
    void finish(const QByteArray &document);

    QString m_text;
    QWebEnginePage *m_page = nullptr;
    bool m_done = false;
};
