// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "Calendar/CalendarContext.h"
#include "Calendar/CalendarGridModel.h"
#include "Calendar/ExternalCalendarEvent.h"
#include "Canvas/CanvasAssignment.h"
#include "Canvas/CanvasCourse.h"

#include <QColor>
#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <optional>

// The calendar tab's state: the assignments (every one the hub loaded, submitted or not), the
// courses and the student's imported events, laid out by local day for the month grid, the
// selected day's panel, the fourteen-day overview and the course legend. The views change only
// the selected date and the displayed month.
//
// Main thread only. Day boundaries come from the calendar taken at creation (`calendar()`).
class CalendarViewModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QDateTime selectedDate READ selectedDate WRITE setSelectedDate NOTIFY selectedDateChanged)
    Q_PROPERTY(QDateTime displayedMonth READ displayedMonth WRITE setDisplayedMonth NOTIFY displayedMonthChanged)
    // What the month grid draws.
    Q_PROPERTY(QString monthTitle READ monthTitle NOTIFY displayedMonthChanged)
    Q_PROPERTY(QStringList weekdayLabels READ weekdayLabels CONSTANT)
    // One row per grid day: date, dayNumber, isCurrentMonth, isToday, isSelected and dots (palette
    // indexes, -1 for the grey personal-event dot).
    Q_PROPERTY(QAbstractItemModel *gridModel READ gridModel CONSTANT)
    // [{id, label, paletteIndex}] of the courses that have assignments.
    Q_PROPERTY(QVariantList legendCourses READ legendCourses NOTIFY activeCoursesChanged)
public:
    // One day of the fourteen-day overview that holds something.
    struct UpcomingDay
    {
        QDateTime date; // the start of the day
        QList<CanvasAssignment> assignments;
        QList<ExternalCalendarEvent> externalEvents;
    };

    // A dot of a grid day: a course's colour, or the grey dot of the day's personal events.
    struct Dot
    {
        std::optional<qint64> courseId; // none: personal events
        // The course palette's index; -1 for the grey dot.
        int paletteIndex() const;
        QColor color() const;
        bool operator==(const Dot &) const = default;
    };

    explicit CalendarViewModel(QObject *parent = nullptr);
    explicit CalendarViewModel(CalendarContext calendar, QObject *parent = nullptr);

    // --- inputs ---
    const QList<CanvasAssignment> &assignments() const { return m_assignments; }
    void setAssignments(QList<CanvasAssignment> assignments);
    const QList<CanvasCourse> &courses() const { return m_courses; }
    void setCourses(QList<CanvasCourse> courses);
    const QList<ExternalCalendarEvent> &externalEvents() const { return m_externalEvents; }
    void setExternalEvents(QList<ExternalCalendarEvent> events);

    // --- state ---
    QDateTime selectedDate() const { return m_selectedDate; }
    void setSelectedDate(const QDateTime &date);
    QDateTime displayedMonth() const { return m_displayedMonth; }
    void setDisplayedMonth(const QDateTime &month);

    const QHash<QDate, QList<CanvasAssignment>> &assignmentsByDay() const { return m_assignmentsByDay; }
    const QHash<QDate, QList<ExternalCalendarEvent>> &externalEventsByDay() const { return m_externalEventsByDay; }
    const QList<CanvasAssignment> &selectedDayAssignments() const { return m_selectedDayAssignments; }
    const QList<ExternalCalendarEvent> &selectedDayExternalEvents() const { return m_selectedDayExternalEvents; }
    // The grid's days, each at its start.
    const QList<QDateTime> &monthDays() const { return m_monthDays; }
    const QHash<QDate, QList<Dot>> &dotsByDay() const { return m_dotsByDay; }
    const QList<UpcomingDay> &upcomingDays() const { return m_upcomingDays; }
    const QList<CanvasCourse> &activeCourses() const { return m_activeCourses; }
    const QHash<qint64, QString> &courseNameMap() const { return m_courseNameMap; }
    const CalendarContext &calendar() const { return m_calendar; }

    // The map's label, or "Course " and the id.
    QString courseName(qint64 courseId) const;

    Q_INVOKABLE void moveMonth(int months);
    Q_INVOKABLE void goToToday();
    // A grid cell was clicked.
    Q_INVOKABLE void selectDay(const QDateTime &day) { setSelectedDate(day); }

    QString monthTitle() const;
    QStringList weekdayLabels() const;
    // What each grid cell shows, in grid order.
    QList<CalendarGridModel::Cell> gridCells() const;
    QAbstractItemModel *gridModel() const { return m_gridModel; }
    QVariantList legendCourses() const;

    // The legend's label of a course: its code when it has one (even an empty one), else its name.
    static QString legendLabel(const CanvasCourse &course);

Q_SIGNALS:
    void selectedDateChanged();
    void displayedMonthChanged();
    void assignmentsByDayChanged();
    void externalEventsByDayChanged();
    void selectedDayChanged();
    void monthDaysChanged();
    void dotsByDayChanged();
    void upcomingDaysChanged();
    void activeCoursesChanged();
    void courseNameMapChanged();
    // Anything a grid cell shows: the days, their dots, the selection or the displayed month.
    void gridCellsChanged();

private:
    void update();
    void rebuildCourseMaps();
    void updateExternalEvents();
    void groupAssignmentsByDay();
    void groupEventsByDay();
    void rebuildDots();
    void updateSelectedDay(const QDateTime &date);
    void rebuildUpcoming();
    void applyDisplayedMonth(const QDateTime &month);
    // The personal events of one day in display order, wherever the day lies.
    QList<ExternalCalendarEvent> eventsOn(QDate day) const;

    CalendarContext m_calendar;
    CalendarGridModel *m_gridModel = nullptr;
    QList<CanvasAssignment> m_assignments;
    QList<CanvasCourse> m_courses;
    QList<ExternalCalendarEvent> m_externalEvents;
    QDateTime m_selectedDate;
    QDateTime m_displayedMonth;
    QHash<QDate, QList<CanvasAssignment>> m_assignmentsByDay;
    QList<CanvasAssignment> m_selectedDayAssignments;
    QList<ExternalCalendarEvent> m_selectedDayExternalEvents;
    QList<QDateTime> m_monthDays;
    QList<QDate> m_gridDates;
    QHash<QDate, QList<Dot>> m_dotsByDay;
    QHash<QDate, QList<ExternalCalendarEvent>> m_externalEventsByDay;
    QList<UpcomingDay> m_upcomingDays;
    QList<CanvasCourse> m_activeCourses;
    QHash<qint64, QString> m_courseNameMap;

    // What the last layout was built from, in the fields the calendar shows; a new list that
    // shows the same costs one comparison.
    struct AssignmentFace
    {
        qint64 id = 0;
        qint64 courseId = 0;
        QString name;
        std::optional<QString> dueAt;
        std::optional<double> pointsPossible;
        std::optional<QString> htmlUrl;
        bool operator==(const AssignmentFace &other) const;
    };
    struct EventFace
    {
        ExternalCalendarEvent event;
        bool operator==(const EventFace &other) const
        {
            return ExternalCalendarEvent::sameContent(event, other.event);
        }
    };
    static QList<AssignmentFace> facesOf(const QList<CanvasAssignment> &assignments);
    static QList<EventFace> facesOf(const QList<ExternalCalendarEvent> &events);
    QList<AssignmentFace> m_lastAssignmentFaces;
    QList<EventFace> m_lastEventFaces;
    bool m_hasEventsSpanningDays = false;
};
