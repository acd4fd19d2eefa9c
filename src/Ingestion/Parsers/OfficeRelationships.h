// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <expected>

class QXmlStreamReader;

// The relationship parts of an Office package ("_rels/*.rels"): which parts a part points to.
namespace OfficeRelationships {

struct Relationship
{
    QString type;
    QString target; // an entry name
};

// "ppt/slides/" for "ppt/slides/slide3.xml".
QString folderOf(const QString &part);
// "ppt/slides/_rels/slide3.xml.rels" for "ppt/slides/slide3.xml".
QString relationshipsOf(const QString &part);

// A part's relationships by id; external targets (web links) are left out. Targets are entry
// names: relative to `sourceFolder` unless they start at the package root, "." and ".."
// resolved, percent-escapes decoded. A malformed part fails with where and why.
std::expected<QHash<QString, Relationship>, QString> read(const QByteArray &xml, const QString &sourceFolder);

// The targets of the relationships whose type ends with one of `typeSuffixes` ("/footnotes"),
// sorted and each once.
QStringList targetsOfTypes(const QHash<QString, Relationship> &relationships, const QStringList &typeSuffixes);

// "w:t" or "t" for the local name "t".
bool hasLocalName(QStringView qualifiedName, QStringView localName);
// "line 3, column 17: ..." for a reader that stopped on an error.
QString readerError(const QXmlStreamReader &reader);

} // namespace OfficeRelationships
