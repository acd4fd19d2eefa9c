// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Tutor/Window/PageScripts.h"

#include "Tutor/Session/CanvasAddresses.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

QString resourceText(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("Missing bundled page script %s", qPrintable(path));
    return QString::fromUtf8(file.readAll());
}

// Each script file is one function expression taking the host fragments.
QString calledWithHosts(const QString &fileName)
{
    QString function = resourceText(QStringLiteral(":/vemparisto/tutorwindow/scripts/") + fileName).trimmed();
    while (function.endsWith(QLatin1Char(';')))
        function.chop(1);
    const QJsonObject hosts{{QStringLiteral("previewCDN"), CanvasAddresses::previewCDNHostFragment},
                            {QStringLiteral("docViewer"), CanvasAddresses::canvasDocViewerHostFragment},
                            {QStringLiteral("onlineViewer"), CanvasAddresses::onlineDocViewerHostFragment}};
    return function + QLatin1Char('(') + QString::fromUtf8(QJsonDocument(hosts).toJson(QJsonDocument::Compact))
           + QStringLiteral(");\n");
}

} // namespace

namespace PageScripts {

const QString &pageTextScript()
{
    static const QString script = calledWithHosts(QStringLiteral("pageText.js"));
    return script;
}

const QString &linkExtractionScript()
{
    static const QString script = calledWithHosts(QStringLiteral("links.js"));
    return script;
}

const QString &overlayObserverScript()
{
    static const QString script = resourceText(QStringLiteral(":/qtwebchannel/qwebchannel.js")) + QLatin1Char('\n')
                                  + calledWithHosts(QStringLiteral("overlayObserver.js"));
    return script;
}

} // namespace PageScripts
