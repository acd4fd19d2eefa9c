// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Dashboard/AssignmentsTabController.h"

#include "App/Hub/DashboardViewModel.h"
#include "Calendar/AssignmentTimeEstimator.h"
#include "Platform/TimeText.h"

#include <QSet>

using namespace AssignmentRules;
using AssignmentFilters::DueDateFilter;

namespace {

// Turns the enum into the names the view compares; calm also answers for any value outside the
// enumerators.
QString urgencyName(Urgency urgency)
{
    switch (urgency) {
    case Urgency::urgent:
        return QStringLiteral("urgent");
    case Urgency::soon:
        return QStringLiteral("soon");
    case Urgency::calm:
        break;
    }
    return QStringLiteral("calm");
}

QDateTime localDue(CanvasInstant instant)
{
    // Instants go through DueDateCache and are shown in the device's local time zone, so every
    // date and time text here follows the local day.
    return DueDateCache::toDateTime(instant).toLocalTime();
}

double dueMs(const CanvasAssignment &assignment)
{
    const auto due = dueInstant(assignment);
    // NaN, not zero, marks an undated assignment, so a view can tell no date from the epoch.
    return due ? double(DueDateCache::toDateTime(*due).toMSecsSinceEpoch()) : qQNaN();
}

QString dateText(CanvasInstant instant)
{
    return TimeText::mediumDate(localDue(instant).date());
}

QString timeText(CanvasInstant instant)
{
    return TimeText::shortTime(localDue(instant).time());
}

QString dueBlockText(CanvasInstant instant)
{
    return TimeText::dateAndTime(localDue(instant));
}

QString courseTitle(const CanvasCourse &course)
{
    // The course code is preferred as the title; tileFor and the detail header then move the full
    // name into the subtitle.
    return course.courseCode ? *course.courseCode : course.name;
}

QString firstTeacher(const CanvasCourse &course)
{
    // A missing or empty teacher list gives an empty name instead of calling first() on nothing.
    if (!course.teachers || course.teachers->isEmpty())
        return {};
    return course.teachers->first().displayName;
}

// Keeps the input order, so the filter's sort carries into each course's sections.
QList<CanvasAssignment> ofCourse(const QList<CanvasAssignment> &assignments, qint64 courseId)
{
    QList<CanvasAssignment> result;
    for (const CanvasAssignment &assignment : assignments)
        if (assignment.courseId == courseId)
            result.append(assignment);
    return result;
}

QVariantMap tileFor(const CanvasCourse &course, const CourseTally &tally)
{
    // The key is the course id as text, so a course keeps the same key across refreshes. ringTotal
    // never drops below 1, even for a course with no work; showTotal marks exactly that empty
    // case.
    QVariantMap tile{
        {QStringLiteral("key"), QString::number(course.id)},
        {QStringLiteral("courseId"), course.id},
        {QStringLiteral("title"), courseTitle(course)},
        {QStringLiteral("subtitle"), course.courseCode ? course.name : QString()},
        {QStringLiteral("teacherName"), firstTeacher(course)},
        {QStringLiteral("overdueCount"), int(tally.open.pastDue)},
        {QStringLiteral("upcomingCount"), int(tally.open.upcoming)},
        {QStringLiteral("laterCount"), int(tally.open.afterThisWeek())},
        {QStringLiteral("doneCount"), tally.submitted},
        {QStringLiteral("showTotal"), tally.total() == 0},
        {QStringLiteral("ringSubmitted"), tally.submitted},
        {QStringLiteral("ringTotal"), std::max(1, tally.total())},
        {QStringLiteral("ringAlert"), tally.open.pastDue > 0},
        {QStringLiteral("hasNextDue"), tally.next != nullptr},
        {QStringLiteral("nextDueIsPastDue"), tally.nextIsPastDue},
    };
    // Next-due fields are added only when a pick exists; an undated pick gets an empty date and
    // missing points an empty points text.
    if (const CanvasAssignment *next = tally.next) {
        tile.insert(QStringLiteral("nextDueName"), next->name);
        const auto due = dueInstant(*next);
        tile.insert(QStringLiteral("nextDueDate"), due ? dateText(*due) : QString());
        tile.insert(QStringLiteral("nextDuePoints"), next->pointsPossible ? pointsText(*next->pointsPossible) : QString());
    }
    return tile;
}

QVariantMap rowFor(const CanvasAssignment &assignment, const QString &section, bool isPastDue, bool isSubmitted,
                   const std::optional<CanvasSubmission> &submission)
{
    const auto due = dueInstant(assignment);
    const auto type = firstSubmissionTypeText(assignment.submissionTypes);
    // Comments are looked up only for submitted rows; pending rows receive no submission anyway.
    const auto comment = isSubmitted ? latestComment(submission) : std::nullopt;
    // The action is offered only when htmlUrl is present and parses in strict mode; an absent or
    // malformed link hides it.
    const bool hasAction = assignment.htmlUrl && QUrl(*assignment.htmlUrl, QUrl::StrictMode).isValid();
    // Every row carries all rowRoles, including title and count that only headers fill, so rows
    // and headers share one role set. The "a" key prefix keeps assignment keys apart from header
    // keys, which start with "h".
    return {
        {QStringLiteral("key"), QStringLiteral("a") + QString::number(assignment.id)},
        {QStringLiteral("kind"), QStringLiteral("assignment")},
        {QStringLiteral("section"), section},
        {QStringLiteral("assignmentId"), assignment.id},
        {QStringLiteral("name"), assignment.name},
        {QStringLiteral("isPastDue"), isPastDue},
        {QStringLiteral("isSubmitted"), isSubmitted},
        {QStringLiteral("scoreText"), scoreText(submission).value_or(QStringLiteral("Submitted"))},
        {QStringLiteral("pointsText"), assignment.pointsPossible ? pointsText(*assignment.pointsPossible) : QString()},
        {QStringLiteral("typeText"), type.value_or(QString())},
        {QStringLiteral("detailText"),
         detailLine(assignment.pointsPossible ? pointsText(*assignment.pointsPossible) : QString(), type.value_or(QString()))},
        {QStringLiteral("comment"), comment.value_or(QString())},
        {QStringLiteral("hasDue"), due.has_value()},
        {QStringLiteral("dueDate"), due ? dateText(*due) : QString()},
        {QStringLiteral("dueTime"), due ? timeText(*due) : QString()},
        {QStringLiteral("dueAtMs"), dueMs(assignment)},
        {QStringLiteral("hasAction"), hasAction},
        {QStringLiteral("actionText"),
         actionText(isSubmitted ? Standing::done : isPastDue ? Standing::overdue : Standing::open)},
        {QStringLiteral("actionSymbol"), isSubmitted ? QStringLiteral("checkmark") : QStringLiteral("arrow.up.right")},
        {QStringLiteral("title"), QString()},
        {QStringLiteral("count"), 0},
    };
}

QVariantMap headerFor(const QString &section, const QString &title, int count)
{
    // A header's key is "h" plus its section, so each section has one header key; the submitted
    // section gets its own kind, separate from the other headers.
    return {
        {QStringLiteral("key"), QStringLiteral("h") + section},
        {QStringLiteral("kind"), section == QLatin1String("submitted") ? QStringLiteral("submittedHeader") : QStringLiteral("header")},
        {QStringLiteral("section"), section},
        {QStringLiteral("title"), title},
        {QStringLiteral("count"), count},
    };
}

// The role names match the map keys that tileFor, rowFor and headerFor build; "key" appears in
// neither list.
const QList<QByteArray> tileRoles{"courseId", "title", "subtitle", "teacherName", "overdueCount", "upcomingCount",
                                  "laterCount", "doneCount", "showTotal", "ringSubmitted", "ringTotal", "ringAlert",
                                  "hasNextDue", "nextDueIsPastDue", "nextDueName", "nextDueDate", "nextDuePoints"};
const QList<QByteArray> rowRoles{"kind", "section", "assignmentId", "name", "isPastDue", "isSubmitted", "scoreText",
                                 "pointsText", "typeText", "detailText", "comment", "hasDue", "dueDate", "dueTime", "dueAtMs",
                                 "hasAction", "actionText", "actionSymbol", "title", "count"};

} // namespace

// The filter, the preview state and both models are children of this controller, so they are
// destroyed with it.
AssignmentsTabController::AssignmentsTabController(QObject *parent)
    : QObject(parent),
      m_filter(new AssignmentFilterViewModel(this)),
      m_preview(new AssignmentPreviewState(this)),
      m_tiles(new KeyedRowModel(tileRoles, this)),
      m_rows(new KeyedRowModel(rowRoles, this))
{
    // Filter property signals are forwarded, so the controller's own properties notify whenever
    // the filter changes them.
    connect(m_filter, &AssignmentFilterViewModel::searchTextChanged, this, &AssignmentsTabController::searchTextChanged);
    connect(m_filter, &AssignmentFilterViewModel::dueDateFilterChanged, this, &AssignmentsTabController::dueDateFilterChanged);
    connect(m_filter, &AssignmentFilterViewModel::sortOrderChanged, this, &AssignmentsTabController::sortOrderChanged);
    connect(m_filter, &AssignmentFilterViewModel::countsChanged, this, &AssignmentsTabController::countsChanged);
    // Each recomputation of the filter publishes its lists together; one refresh follows.
    connect(m_filter, &AssignmentFilterViewModel::filteredPendingChanged, this, &AssignmentsTabController::refresh);
    connect(m_filter, &AssignmentFilterViewModel::coursesWithAssignmentsChanged, this, &AssignmentsTabController::refresh);
    // Only assignment and course-name changes rebuild the card; visibility and anchor changes do
    // not, since the card map holds neither.
    connect(m_preview, &AssignmentPreviewState::assignmentChanged, this, &AssignmentsTabController::refreshPreview);
    connect(m_preview, &AssignmentPreviewState::courseNameChanged, this, &AssignmentsTabController::refreshPreview);
}

AssignmentsTabController::~AssignmentsTabController() = default;

QObject *AssignmentsTabController::hub() const
{
    return m_hub.data();
}

DashboardViewModel *AssignmentsTabController::hubModel() const
{
    return m_hub.data();
}

void AssignmentsTabController::setHub(QObject *hub)
{
    // An object that is not a dashboard model casts to null and clears the hub; passing the
    // current hub again returns at once without reconnecting.
    auto *model = qobject_cast<DashboardViewModel *>(hub);
    if (model == m_hub)
        return;
    // Old connections are dropped first, so a replaced hub can no longer trigger updates here.
    for (const auto &connection : std::as_const(m_hubConnections))
        disconnect(connection);
    m_hubConnections.clear();
    m_hub = model;
    if (model) {
        // Every list comes from the hub as it is now, never as it was when the tab was made.
        for (auto signal : {&DashboardViewModel::coursesChanged, &DashboardViewModel::allAssignmentsChanged,
                            &DashboardViewModel::submissionsChanged})
            m_hubConnections.append(connect(model, signal, this, &AssignmentsTabController::feedFilter));
        for (auto signal : {&DashboardViewModel::isLoadingInitialChanged, &DashboardViewModel::errorMessageChanged,
                            &DashboardViewModel::lastSyncDateChanged})
            m_hubConnections.append(connect(model, signal, this, &AssignmentsTabController::refresh));
        m_hubConnections.append(connect(model, &DashboardViewModel::selectedTabChanged, this,
                                        &AssignmentsTabController::adoptPendingFilter));
        // The current lists and any pending chip are applied at once rather than waiting for the
        // hub's next signal.
        feedFilter();
        adoptPendingFilter();
    }
    // Refresh runs even when the hub is cleared: with no model every input to content is false, so
    // the tab shows loading with empty models.
    refresh();
    Q_EMIT hubChanged();
}

void AssignmentsTabController::feedFilter()
{
    // Without a hub the filter keeps its previous lists, but the card and the views are still
    // recomputed.
    if (DashboardViewModel *model = hubModel())
        m_filter->update(model->allAssignments(), model->courses(), model->submissions());
    refreshPreview(); // a submission that arrives while the card is up can make it done
    refresh();
}

void AssignmentsTabController::adoptPendingFilter()
{
    DashboardViewModel *model = hubModel();
    // The pending filter is consumed once: it is reset after being applied, so later tab switches
    // leave the user's chip choice alone.
    if (!model || !model->pendingDueDateFilter)
        return;
    m_filter->setDueDateFilter(*model->pendingDueDateFilter);
    model->pendingDueDateFilter.reset();
}

QDateTime AssignmentsTabController::now() const
{
    // The test clock, when set, supplies every "now" used by refresh and refreshPreview in place
    // of the UTC wall clock.
    return clockForTesting ? clockForTesting() : QDateTime::currentDateTimeUtc();
}

QString AssignmentsTabController::contentName() const
{
    switch (m_content) {
    case Content::loading:
        return QStringLiteral("loading");
    case Content::failed:
        return QStringLiteral("failed");
    case Content::allCaughtUp:
        return QStringLiteral("allCaughtUp");
    case Content::overview:
        return QStringLiteral("overview");
    case Content::detail:
        return QStringLiteral("detail");
    }
    // Reached only by a value outside the enumerators, which gets an empty name.
    return {};
}

QString AssignmentsTabController::errorMessage() const
{
    DashboardViewModel *model = hubModel();
    // No hub and no error both read as an empty message.
    return model ? model->errorMessage().value_or(QString()) : QString();
}

bool AssignmentsTabController::showToolbar() const
{
    return m_content == Content::overview;
}

void AssignmentsTabController::setSearchText(const QString &text)
{
    m_filter->setSearchText(text);
}

QVariantList AssignmentsTabController::countItems() const
{
    QVariantList items;
    // Each rule item becomes a map with kind and text so the view can read it as a plain list.
    for (const AssignmentRules::CountItem &item : AssignmentRules::countItems(m_filter->overdueCount(), m_filter->upcomingCount(),
                                                             m_filter->laterCount()))
        items.append(QVariantMap{{QStringLiteral("kind"), item.kind}, {QStringLiteral("text"), item.text}});
    return items;
}

void AssignmentsTabController::toggleChip(const QString &rawValue)
{
    // An unknown raw value is ignored and leaves the filter unchanged; setDueDateFilter and
    // setSortOrder below do the same.
    if (const auto chip = AssignmentFilters::dueDateFilterFromRawValue(rawValue))
        m_filter->setDueDateFilter(toggledChip(m_filter->dueDateFilter(), *chip));
}

void AssignmentsTabController::setDueDateFilter(const QString &rawValue)
{
    if (const auto filter = AssignmentFilters::dueDateFilterFromRawValue(rawValue))
        m_filter->setDueDateFilter(*filter);
}

void AssignmentsTabController::setSortOrder(const QString &rawValue)
{
    if (const auto order = AssignmentFilters::sortOrderFromRawValue(rawValue))
        m_filter->setSortOrder(*order);
}

void AssignmentsTabController::openCourse(double courseId)
{
    // The id arrives from the view as a double and is truncated to an integer. It is not checked
    // here; refresh clears it when a settled course list lacks it.
    m_selectedCourseId = qint64(courseId);
    m_showSubmitted = false; // each opening starts with the submitted section closed
    Q_EMIT selectedCourseChanged();
    refresh();
}

void AssignmentsTabController::back()
{
    // Going back with no course open emits nothing and skips the refresh.
    if (!m_selectedCourseId)
        return;
    m_selectedCourseId.reset();
    Q_EMIT selectedCourseChanged();
    refresh();
}

void AssignmentsTabController::toggleSubmitted()
{
    // Only the submitted rows depend on this flag; refresh reads it while building the open
    // course.
    m_showSubmitted = !m_showSubmitted;
    refresh();
}

void AssignmentsTabController::emailProfessor(double courseId)
{
    DashboardViewModel *model = hubModel();
    if (!model)
        return;
    // The first course with a matching id is messaged; when none matches nothing happens.
    for (const CanvasCourse &course : model->courses())
        if (course.id == qint64(courseId))
            return model->messageTeacher(course);
}

std::optional<CanvasAssignment> AssignmentsTabController::findAssignment(qint64 id) const
{
    DashboardViewModel *model = hubModel();
    if (!model)
        return std::nullopt;
    // A linear search over the hub's list; the returned value is a copy of the matching
    // assignment.
    for (const CanvasAssignment &assignment : model->allAssignments())
        if (assignment.id == id)
            return assignment;
    return std::nullopt;
}

void AssignmentsTabController::showPreview(double assignmentId, const QRectF &rowFrame)
{
    // An unknown id shows nothing and leaves any current card as it is. A found assignment implies
    // a hub, so hubModel() is not null in the call.
    const auto assignment = findAssignment(qint64(assignmentId));
    if (assignment)
        m_preview->show(*assignment, hubModel()->courseName(*assignment), rowFrame);
}

void AssignmentsTabController::startFromPreview()
{
    // Both values are copied before dismiss, so they stay usable whatever the delayed cleanup
    // later does to the state.
    const auto assignment = m_preview->assignment();
    const QString courseName = m_preview->courseName();
    m_preview->dismiss();
    if (assignment && hubModel())
        hubModel()->openStudySession(*assignment, courseName);
}

void AssignmentsTabController::openStudySession(double assignmentId)
{
    // A found assignment implies a hub, so both hubModel() calls return it.
    if (const auto assignment = findAssignment(qint64(assignmentId)))
        hubModel()->openStudySession(*assignment, hubModel()->courseName(*assignment));
}

QVariantMap AssignmentsTabController::placePreview(const QRectF &overlay) const
{
    const auto &assignment = m_preview->assignment();
    // The size flags test only that a description or type list exists, not what cleaning leaves,
    // so a value that cleans to nothing still reserves space.
    const Placement place = placement(overlay, m_preview->anchorFrame(), assignment && assignment->description.has_value(),
                                      assignment && assignment->submissionTypes.has_value());
    return {{QStringLiteral("width"), place.width}, {QStringLiteral("x"), place.x}, {QStringLiteral("y"), place.y}};
}

QVariant AssignmentsTabController::estimateFor(double assignmentId) const
{
    const auto assignment = findAssignment(qint64(assignmentId));
    if (!assignment)
        return {};
    // An unknown id returns an invalid QVariant.
    return QVariant::fromValue(AssignmentTimeEstimator::estimate(*assignment, hubModel()->courseName(*assignment)));
}

void AssignmentsTabController::refreshPreview()
{
    QVariantMap card;
    // Without an assignment the card map stays empty, so the view gets an empty card once the
    // delayed cleanup has cleared the state.
    if (const auto &assignment = m_preview->assignment()) {
        const auto due = dueInstant(*assignment);
        const DashboardViewModel *model = hubModel();
        const QHash<qint64, CanvasSubmission> submissions = model ? model->submissions() : QHash<qint64, CanvasSubmission>();
        // Done work is never overdue, whatever its date: it shows its grade and "View", as the row
        // it came from does, and has nothing left to count down to or attach.
        const Standing where = standing(*assignment, submissions, instantOf(now()));
        // Submissions are looked up by the assignment's id; a missing entry becomes none, which
        // scoreText turns into none and the card into "Submitted".
        const auto submission = submissions.constFind(assignment->id);
        const std::optional<CanvasSubmission> held =
            submission == submissions.cend() ? std::nullopt : std::optional<CanvasSubmission>(*submission);
        card = {
            {QStringLiteral("assignmentId"), assignment->id},
            {QStringLiteral("courseId"), assignment->courseId},
            {QStringLiteral("name"), assignment->name},
            {QStringLiteral("courseName"), m_preview->courseName()},
            {QStringLiteral("hasDue"), due.has_value()},
            {QStringLiteral("dueAt"), assignment->dueAt.value_or(QString())},
            {QStringLiteral("dueAtMs"), dueMs(*assignment)},
            {QStringLiteral("dueBlock"), due ? dueBlockText(*due) : QString()},
            {QStringLiteral("isOverdue"), where == Standing::overdue},
            {QStringLiteral("isDone"), where == Standing::done},
            {QStringLiteral("scoreText"),
             where == Standing::done ? scoreText(held).value_or(QStringLiteral("Submitted")) : QString()},
            {QStringLiteral("showsDropZone"), where == Standing::open},
            {QStringLiteral("actionText"), actionText(where)},
            {QStringLiteral("actionSymbol"), where == Standing::done      ? QStringLiteral("checkmark")
                                             : where == Standing::overdue ? QStringLiteral("arrow.up.right")
                                                                          : QStringLiteral("play.fill")},
            {QStringLiteral("pointsText"), assignment->pointsPossible && *assignment->pointsPossible > 0
                                               ? pointsText(*assignment->pointsPossible) : QString()},
            {QStringLiteral("typesText"), submissionTypesText(assignment->submissionTypes).value_or(QString())},
            {QStringLiteral("description"), cleanDescription(assignment->description).value_or(QString())},
        };
    }
    // The signal fires only when the built map differs, so repeated triggers with unchanged
    // content leave the view alone.
    if (card != m_previewCard) {
        m_previewCard = card;
        Q_EMIT previewChanged();
    }
}

void AssignmentsTabController::refresh()
{
    DashboardViewModel *model = hubModel();
    // One edges value fixes now for the whole refresh, so the primary card, the tallies and the
    // sections agree on what is past due.
    const DueBuckets::Edges edges = DueBuckets::edgesAt(now());
    const CanvasInstant nowInstant = edges.now;
    const bool hasAssignments = model && !model->allAssignments().isEmpty();

    // An open course that left the list returns the tab to the overview.
    if (m_selectedCourseId && hasAssignments) {
        const auto &listed = m_filter->coursesWithAssignments();
        // Both this check and the detail lookup below compare against the filter's course list,
        // not the hub's.
        const bool stillListed = std::any_of(listed.begin(), listed.end(), [this](const CanvasCourse &course) {
            return course.id == *m_selectedCourseId;
        });
        // The filter catches up with a new hub list one turn later; judge only a settled list.
        if (!stillListed && !listed.isEmpty()) {
            m_selectedCourseId.reset();
            Q_EMIT selectedCourseChanged();
        }
    }

    // Example: assignments present with a course open gives detail; no assignments, not loading,
    // no error and a last sync gives allCaughtUp.
    const Content content = AssignmentRules::content(hasAssignments, model && model->isLoadingInitial(),
                                                     model && model->errorMessage().has_value(),
                                                     model && model->lastSyncDate().has_value(),
                                                     m_selectedCourseId.has_value());
    // Remembered before m_content is overwritten so contentChanged at the end can fire when the
    // content kind moved.
    const bool contentMoved = content != m_content;
    m_content = content;

    // The next-assignment card follows the hub directly.
    QVariantMap primary;
    if (model) {
        // The card uses the hub's unfiltered lists, so search and chips never change which
        // assignment it shows.
        if (const auto next = AssignmentRules::primaryAssignment(model->allAssignments(), model->submissions(), nowInstant)) {
            const bool overdue = isOverdue(*next, nowInstant);
            primary = {
                {QStringLiteral("assignmentId"), next->id},
                {QStringLiteral("name"), next->name},
                {QStringLiteral("courseName"), model->courseName(*next)},
                {QStringLiteral("hasDue"), dueInstant(*next).has_value()},
                {QStringLiteral("dueAtMs"), dueMs(*next)},
                {QStringLiteral("isOverdue"), overdue},
                {QStringLiteral("urgency"), urgencyName(urgency(*next, nowInstant))},
                {QStringLiteral("pointsText"), next->pointsPossible && *next->pointsPossible > 0
                                                   ? pointsText(*next->pointsPossible) : QString()},
                {QStringLiteral("hasStart"), next->htmlUrl.has_value()},
            };
        }
    }
    // Same change check as the preview card: the signal fires only when the map differs.
    if (primary != m_primary) {
        m_primary = primary;
        Q_EMIT primaryAssignmentChanged();
    }

    // Course tiles. Their counts and rings describe the whole course (the hub's lists as they are
    // now); what the filter lists only chooses the tiles under a search and the Next Due box.
    const auto &pending = m_filter->filteredPending();
    const auto &submitted = m_filter->filteredSubmitted();
    QHash<qint64, CourseTally> tallies;
    // Both contents imply the hub has assignments, so the model is not null on this line.
    if (content == Content::overview || content == Content::detail)
        tallies = tallyCourses(model->allAssignments(), model->submissions(), pending, edges);
    QList<QVariantMap> tiles;
    if (content == Content::overview) {
        for (const CanvasCourse &course : visibleCourses(m_filter->searchText(), m_filter->coursesWithAssignments(),
                                                         pending, submitted))
            tiles.append(tileFor(course, tallies.value(course.id)));
    }
    // Both models are set on every refresh, emptied whenever the tab shows another content.
    m_tiles->setRows(tiles);

    // The open course.
    QVariantMap detail;
    QList<QVariantMap> rows;
    if (content == Content::detail) {
        const auto &listed = m_filter->coursesWithAssignments();
        // When the selected course is not in the list, the detail map and rows stay empty.
        const auto course = std::find_if(listed.begin(), listed.end(),
                                         [this](const CanvasCourse &c) { return c.id == *m_selectedCourseId; });
        if (course != listed.end()) {
            const auto coursePending = ofCourse(pending, course->id);
            const auto courseSubmitted = ofCourse(submitted, course->id);
            const DueSplit split = splitByDue(coursePending, nowInstant);
            // The header, like a tile, counts the whole course; the sections list what the
            // filter passes.
            const CourseTally tally = tallies.value(course->id);
            detail = {
                {QStringLiteral("courseId"), course->id},
                {QStringLiteral("title"), courseTitle(*course)},
                {QStringLiteral("subtitle"), course->courseCode ? course->name : QString()},
                {QStringLiteral("teacherName"), firstTeacher(*course)},
                {QStringLiteral("dueCountText"), tally.openCount() == 0 ? QString() : QStringLiteral("%1 due").arg(tally.openCount())},
                {QStringLiteral("doneCountText"), tally.submitted == 0 ? QString() : QStringLiteral("%1 done").arg(tally.submitted)},
                {QStringLiteral("hasOverdue"), tally.open.pastDue > 0},
                {QStringLiteral("ringSubmitted"), tally.submitted},
                {QStringLiteral("ringTotal"), tally.total()},
                {QStringLiteral("isEmpty"), coursePending.isEmpty() && courseSubmitted.isEmpty()},
                {QStringLiteral("submittedCount"), int(courseSubmitted.size())},
            };
            // Sections come in a fixed order, past due, upcoming, submitted, each headed by its
            // count; empty sections are left out entirely.
            if (!split.overdue.isEmpty()) {
                rows.append(headerFor(QStringLiteral("pastDue"), QStringLiteral("Past Due"), int(split.overdue.size())));
                for (const CanvasAssignment &a : split.overdue)
                    rows.append(rowFor(a, QStringLiteral("pastDue"), true, false, std::nullopt));
            }
            if (!split.upcoming.isEmpty()) {
                rows.append(headerFor(QStringLiteral("upcoming"), QStringLiteral("Upcoming"), int(split.upcoming.size())));
                for (const CanvasAssignment &a : split.upcoming)
                    rows.append(rowFor(a, QStringLiteral("upcoming"), false, false, std::nullopt));
            }
            if (!courseSubmitted.isEmpty()) {
                rows.append(headerFor(QStringLiteral("submitted"),
                                      QStringLiteral("Submitted (%1)").arg(courseSubmitted.size()),
                                      int(courseSubmitted.size())));
                // The submitted header stays with its count while its rows are hidden; toggling
                // only adds or removes those rows.
                if (m_showSubmitted) {
                    for (const CanvasAssignment &a : courseSubmitted) {
                        const auto it = model->submissions().constFind(a.id);
                        rows.append(rowFor(a, QStringLiteral("submitted"), false, true,
                                           it == model->submissions().cend() ? std::nullopt
                                                                             : std::optional<CanvasSubmission>(*it)));
                    }
                }
            }
        }
    }
    m_rows->setRows(rows);
    // showSubmitted is added even to an empty detail map, so the view sees the toggle state under
    // every content.
    detail.insert(QStringLiteral("showSubmitted"), m_showSubmitted);
    if (detail != m_detail) {
        m_detail = detail;
        Q_EMIT detailChanged();
    }
    const QString error = errorMessage();
    // The shown error is compared too, because a new error under the same content kind must still
    // reach the view.
    if (contentMoved || error != m_shownError) {
        m_shownError = error;
        Q_EMIT contentChanged();
    }
}
