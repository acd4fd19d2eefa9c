// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Ingestion/Parsers/OfficeXmlText.h"

#include <QXmlStreamReader>

namespace {

bool isElement(QStringView name, QStringView exact, QStringView suffix, QChar letter)
{
    return name == exact || (name.endsWith(suffix) && name.contains(letter));
}

QString collect(const QByteArray &xml, QChar letter)
{
    const QString run = QString(letter) + QStringLiteral(":t");
    const QString paragraph = QString(letter) + QStringLiteral(":p");

    QXmlStreamReader reader(xml);
    reader.setNamespaceProcessing(false);
    QString extracted;
    QString current;
    bool inRun = false;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement: {
            const QStringView name = reader.qualifiedName();
            if (isElement(name, run, u":t", letter)) {
                inRun = true;
                current.clear();
            }
            break;
        }
        case QXmlStreamReader::Characters:
            if (inRun)
                current += reader.text();
            break;
        case QXmlStreamReader::EndElement: {
            const QStringView name = reader.qualifiedName();
            if (isElement(name, run, u":t", letter)) {
                inRun = false;
                extracted += current;
            } else if (isElement(name, paragraph, u":p", letter)) {
                extracted += u'\n';
            }
            break;
        }
        default:
            break;
        }
    }
    return extracted;
}

} // namespace

namespace OfficeXmlText {

QString wordText(const QByteArray &xml)
{
    return collect(xml, u'w');
}

QString drawingText(const QByteArray &xml)
{
    return collect(xml, u'a');
}

} // namespace OfficeXmlText
