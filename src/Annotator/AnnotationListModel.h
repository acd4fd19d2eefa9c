// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "Annotator/AnnotationModel.h"

#include <QAbstractListModel>
#include <QList>
#include <QtQml/qqmlregistration.h>

// The notes on screen, one row per AnnotationCard.
class AnnotationListModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The annotator's view model holds the notes.")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role {
        TypeLabelRole = Qt::UserRole + 1,
        TypeIconRole,
        TypeColorRole,
        HighlightRole,
        NoteRole,
        PageHintRole,
    };

    using QAbstractListModel::QAbstractListModel;

    const QList<AIAnnotation> &annotations() const { return m_annotations; }
    int count() const { return int(m_annotations.size()); }
    // A list that continues the current one adds rows (the list grows chunk by chunk without the
    // view jumping); any other list replaces it.
    void setAnnotations(const QList<AIAnnotation> &annotations);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    void countChanged();

private:
    QList<AIAnnotation> m_annotations;
};
