// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Annotator/AnnotationListModel.h"

#include <algorithm>

void AnnotationListModel::setAnnotations(const QList<AIAnnotation> &annotations)
{
    const qsizetype before = m_annotations.size();
    const bool continues = annotations.size() >= before
        && std::equal(m_annotations.cbegin(), m_annotations.cend(), annotations.cbegin());
    if (continues) {
        if (annotations.size() == before)
            return;
        beginInsertRows({}, int(before), int(annotations.size() - 1));
        m_annotations = annotations;
        endInsertRows();
    } else {
        beginResetModel();
        m_annotations = annotations;
        endResetModel();
    }
    Q_EMIT countChanged();
}

int AnnotationListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_annotations.size());
}

QVariant AnnotationListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_annotations.size())
        return {};
    const AIAnnotation &annotation = m_annotations.at(index.row());
    switch (role) {
    case TypeLabelRole:
        return AnnotationTypes::label(annotation.type);
    case TypeIconRole:
        return AnnotationTypes::icon(annotation.type);
    case TypeColorRole:
        return AnnotationTypes::color(annotation.type);
    case HighlightRole:
        return annotation.highlight;
    case NoteRole:
        return annotation.note;
    case PageHintRole:
        return annotation.pageHint;
    }
    return {};
}

QHash<int, QByteArray> AnnotationListModel::roleNames() const
{
    return {{TypeLabelRole, "typeLabel"}, {TypeIconRole, "typeIcon"}, {TypeColorRole, "typeColor"},
            {HighlightRole, "highlight"}, {NoteRole, "note"},         {PageHintRole, "pageHint"}};
}
