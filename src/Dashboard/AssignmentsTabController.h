// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "Calendar/AssignmentFilterViewModel.h"
#include "Dashboard/AssignmentPreviewState.h"
#include "Dashboard/AssignmentRules.h"
#include "Dashboard/KeyedRowModel.h"

#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

class DashboardViewModel;

// What the Assignments tab does besides drawing: it owns the tab's one assignment filter and one
// preview state, feeds the filter from the hub's current courses, assignments and submissions, and
// turns the filter's output into the lists the screen shows (course tiles, the open course's
// sections and rows), the next-assignment card, the counts, and which content is up (loading,
// the hub's error, "All caught up!", the overview or a course). A course that leaves the list
// while it is open returns the tab to the overview.
class AssignmentsTabController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject *hub READ hub WRITE setHub NOTIFY hubChanged)
    Q_PROPERTY(QString content READ contentName NOTIFY contentChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY contentChanged)
    Q_PROPERTY(bool showToolbar READ showToolbar NOTIFY contentChanged)
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)
    Q_PROPERTY(QString dueDateFilter READ dueDateFilter NOTIFY dueDateFilterChanged)
    Q_PROPERTY(QString sortOrder READ sortOrder NOTIFY sortOrderChanged)
    Q_PROPERTY(QVariantList countItems READ countItems NOTIFY countsChanged)
    Q_PROPERTY(QVariantMap primaryAssignment READ primaryAssignment NOTIFY primaryAssignmentChanged)
    Q_PROPERTY(KeyedRowModel *courseTiles READ courseTiles CONSTANT)
    Q_PROPERTY(QVariant selectedCourseId READ selectedCourseIdValue NOTIFY selectedCourseChanged)
    Q_PROPERTY(QVariantMap detail READ detail NOTIFY detailChanged)
    Q_PROPERTY(KeyedRowModel *detailRows READ detailRows CONSTANT)
    Q_PROPERTY(bool showSubmitted READ showSubmitted NOTIFY detailChanged)
    Q_PROPERTY(AssignmentPreviewState *previewState READ previewState CONSTANT)
    Q_PROPERTY(QVariantMap preview READ preview NOTIFY previewChanged)
public:
    using Clock = std::function<QDateTime()>;

    explicit AssignmentsTabController(QObject *parent = nullptr);
    ~AssignmentsTabController() override;

    QObject *hub() const;
    void setHub(QObject *hub);
    AssignmentFilterViewModel *filter() const { return m_filter; }
    AssignmentPreviewState *previewState() const { return m_preview; }
    KeyedRowModel *courseTiles() const { return m_tiles; }
    KeyedRowModel *detailRows() const { return m_rows; }

    AssignmentRules::Content content() const { return m_content; }
    QString contentName() const;
    QString errorMessage() const;
    bool showToolbar() const;
    QString searchText() const { return m_filter->searchText(); }
    void setSearchText(const QString &text);
    QString dueDateFilter() const { return AssignmentFilters::rawValue(m_filter->dueDateFilter()); }
    QString sortOrder() const { return AssignmentFilters::rawValue(m_filter->sortOrder()); }
    QVariantList countItems() const;
    QVariantMap primaryAssignment() const { return m_primary; }
    const std::optional<qint64> &selectedCourseId() const { return m_selectedCourseId; }
    QVariantMap detail() const { return m_detail; }
    bool showSubmitted() const { return m_showSubmitted; }
    QVariantMap preview() const { return m_previewCard; }

    // --- what the screen calls ---
    // A toolbar chip: its filter, or back to all when it is the active one.
    Q_INVOKABLE void toggleChip(const QString &rawValue);
    // A detail chip: always its filter.
    Q_INVOKABLE void setDueDateFilter(const QString &rawValue);
    Q_INVOKABLE void setSortOrder(const QString &rawValue);
    Q_INVOKABLE void openCourse(double courseId);
    Q_INVOKABLE void back();
    Q_INVOKABLE void toggleSubmitted();
    Q_INVOKABLE void emailProfessor(double courseId);
    // A row was clicked: the card floats next to the row's frame (window coordinates).
    Q_INVOKABLE void showPreview(double assignmentId, const QRectF &rowFrame);
    // Start or Submit on the card: close it, then open the study session with the name it showed.
    Q_INVOKABLE void startFromPreview();
    // A row's or the next-assignment card's button.
    Q_INVOKABLE void openStudySession(double assignmentId);
    // The card's width and centre in the overlay, from the overlay's and the row's window frames.
    Q_INVOKABLE QVariantMap placePreview(const QRectF &overlay) const;
    Q_INVOKABLE QVariant estimateFor(double assignmentId) const;

    // Test hook: the clock (the system clock when empty).
    Clock clockForTesting;
    // Recomputes everything the screen shows (each input change does this).
    void refresh();

Q_SIGNALS:
    void hubChanged();
    void contentChanged();
    void searchTextChanged();
    void dueDateFilterChanged();
    void sortOrderChanged();
    void countsChanged();
    void primaryAssignmentChanged();
    void selectedCourseChanged();
    void detailChanged();
    void previewChanged();

private:
    DashboardViewModel *hubModel() const;
    QDateTime now() const;
    void feedFilter();
    void adoptPendingFilter();
    std::optional<CanvasAssignment> findAssignment(qint64 id) const;
    void refreshPreview();
    QVariant selectedCourseIdValue() const { return m_selectedCourseId ? QVariant(*m_selectedCourseId) : QVariant(); }

    QPointer<DashboardViewModel> m_hub;
    AssignmentFilterViewModel *m_filter;
    AssignmentPreviewState *m_preview;
    KeyedRowModel *m_tiles;
    KeyedRowModel *m_rows;
    AssignmentRules::Content m_content = AssignmentRules::Content::loading;
    QVariantMap m_primary;
    QVariantMap m_detail;
    QVariantMap m_previewCard;
    std::optional<qint64> m_selectedCourseId;
    bool m_showSubmitted = false;
    QString m_shownError;
    QList<QMetaObject::Connection> m_hubConnections;
};
