// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Opening tutor sessions, the teacher message (inbox script and mail fallback), teacher e-mail
// look-ups and the submissions file.
#include "App/Hub/TeacherMessage.h"
#include "CourseContent/CourseContentStorage.h"
#include "HubTestFixture.h"
#include "support/HangTimeout.h"

#include <QFile>
#include <QJSEngine>
#include <QTest>
#include <QUrlQuery>

namespace {

// Builds an available course named "Biology 101" with exactly one teacher. The teacher id defaults
// to 301, which is the id the e-mail tests key on, and the course code is left empty unless one is
// given, so the tests can reach the fallback that puts the course name where the code would go.
CanvasCourse courseWithTeacher(qint64 id, QString teacherName, std::optional<QString> code = std::nullopt,
                               qint64 teacherId = 301)
{
    CanvasCourse course;
    course.id = id;
    course.name = QStringLiteral("Biology 101");
    course.courseCode = std::move(code);
    course.workflowState = QStringLiteral("available");
    CanvasTeacher teacher;
    teacher.id = teacherId;
    teacher.displayName = std::move(teacherName);
    // teachers is optional. Assigning a one-element list makes it both present and non-empty,
    // which is the only shape that messageTeacher acts on (see CourseWithoutTeachersDoesNothing).
    course.teachers = QList<CanvasTeacher>{teacher};
    return course;
}

// The first assistant message of a page session. It embeds the title passed to
// openStudySessionForURL in bold, so it must change whenever the test's title does.
const QString expectedGreeting =
    QStringLiteral("I'm here to help you with **Week 3 Notes**. I'll analyze the page content once it loads. Ask me anything!");

} // namespace

using HubSessions = HubTestFixture;

TEST_F(HubSessions, PageAndAssignmentSessionsGreetAndTrackFocus)
{
    auto &hub = makeHub();
    hub.openStudySessionForURL(QUrl(m_baseURL + "/courses/101/pages/week-3"), QStringLiteral("Week 3 Notes"),
                               std::nullopt);
    StudySessionViewModel *page = hub.activeStudySessionVM();
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(hub.isStudySessionActive());
    EXPECT_EQ(page->apiService, hub.apiService());
    // The URL names course 101, yet the page session carries no course id. Only the assignment
    // session below gets one, taken from assignment.courseId.
    EXPECT_FALSE(page->currentCourseId.has_value());
    EXPECT_EQ(page->pageTitle(), QStringLiteral("Week 3 Notes"));
    ASSERT_EQ(page->messages().size(), 1);
    EXPECT_EQ(page->messages().first().role, ChatMessage::Role::assistant);
    EXPECT_EQ(page->messages().first().content, expectedGreeting);
    EXPECT_FALSE(page->pendingJavaScript.has_value());
    // Opening a study session starts a focus session; the teacher-message session checks the
    // opposite.
    EXPECT_TRUE(FocusSessionManager::shared().isActive());

    // Ending the focus session first means the isActive check that follows can only pass if the
    // assignment session started a new one.
    FocusSessionManager::shared().endSession();
    CanvasAssignment assignment;
    assignment.id = 5;
    assignment.courseId = 103;
    assignment.name = QStringLiteral("Essay");
    assignment.htmlUrl = m_baseURL + "/courses/103/assignments/5";
    hub.openStudySession(assignment, QStringLiteral("History"));
    ASSERT_NE(hub.activeStudySessionVM(), nullptr);
    EXPECT_NE(hub.activeStudySessionVM(), page); // replaced
    EXPECT_EQ(hub.activeStudySessionVM()->currentCourseId, std::optional<qint64>(103));
    EXPECT_TRUE(FocusSessionManager::shared().isActive());
    // Its course's index is read as it opens (the page session has no course to read). The read
    // may have its answer before the call returns, so only its end is certain: this course has none.
    StudySessionViewModel *session = hub.activeStudySessionVM();
    // The index read may still be running, so the test waits for the state to leave checking.
    // hangTimeoutMs turns a hang into a failure instead of a blocked run.
    EXPECT_TRUE(QTest::qWaitFor(
        [session] { return session->courseIndexState() != StudySessionViewModel::CourseIndexState::checking; },
        hangTimeoutMs));
    // Storage is fresh for each test, so course 103 has no index and the read settles on
    // notIndexed.
    EXPECT_EQ(session->courseIndexState(), StudySessionViewModel::CourseIndexState::notIndexed);
}

TEST_F(HubSessions, TeacherMessageOpensTheInboxWithAComposeScriptButNoFocusSession)
{
    auto &hub = makeHub();
    // The name mixes an apostrophe, double quotes, a backslash, a newline and a closing script
    // tag. The generated script must carry every one of them: the check after the session opens
    // asserts that no raw closing tag appears, and the run of the script below checks that the
    // value arrives exactly.
    const QString name = QStringLiteral("O'Brien \"Doc\" \\ Smith\n</script><script>alert(1)</script>");
    hub.messageTeacher(courseWithTeacher(101, name));
    StudySessionViewModel *session = hub.activeStudySessionVM();
    ASSERT_NE(session, nullptr);
    // Unlike study sessions, a teacher message starts no focus session.
    EXPECT_FALSE(FocusSessionManager::shared().isActive());
    EXPECT_EQ(session->currentURL(), std::optional<QUrl>(QUrl(m_baseURL + "/conversations")));
    EXPECT_EQ(session->pageTitle(), QStringLiteral("Message ") + name);
    EXPECT_EQ(session->currentCourseId, std::optional<qint64>(101));
    ASSERT_EQ(session->messages().size(), 1);
    // The greeting is built from the session title, which is "Message " followed by the name.
    EXPECT_EQ(session->messages().first().content, TeacherMessage::greeting(QStringLiteral("Message ") + name));
    ASSERT_TRUE(session->pendingJavaScript.has_value());
    EXPECT_FALSE(session->pendingJavaScript->contains(QStringLiteral("</script>")));

    // Run the script against a stand-in page: it presses Compose, picks the course and types the
    // name exactly, whatever characters it holds.
    QJSEngine engine;
    // The page defines every global the script touches: document lookups for 'button, a', 'select'
    // and the recipient field, window.HTMLInputElement, Event, and a setTimeout that records its
    // delay and then runs the callback at once. The whole script therefore finishes inside
    // evaluate. The Inbox button adds 100 to clicks and Compose adds 1, so the click count shows
    // which button was pressed.
    const QString page = QStringLiteral(R"JS(
        var trace = { clicks: 0, selected: null, value: null, events: [], timers: [] };
        function Event(type, init) { this.type = type; this.bubbles = !!(init && init.bubbles); }
        function HTMLInputElement() {}
        Object.defineProperty(HTMLInputElement.prototype, 'value', {
            set: function (v) { trace.value = v; }, get: function () { return trace.value; } });
        var window = { HTMLInputElement: HTMLInputElement };
        var field = new HTMLInputElement();
        field.focus = function () {};
        field.dispatchEvent = function (e) { trace.events.push('field:' + e.type + ':' + e.bubbles); };
        var select = { options: [{ value: '' }, { value: 'user_5' }, { value: 'course_101' }], value: '',
                       dispatchEvent: function (e) { trace.events.push('select:' + e.type); } };
        var other = { textContent: 'Inbox', click: function () { trace.clicks += 100; } };
        var compose = { textContent: '  + Compose \n', click: function () { trace.clicks += 1; } };
        var document = {
            querySelectorAll: function (q) { return q === 'button, a' ? [other, compose] : q === 'select' ? [select] : []; },
            querySelector: function (q) { return field; }
        };
        function setTimeout(f, ms) { trace.timers.push(ms); f(); }
    )JS");
    ASSERT_FALSE(engine.evaluate(page).isError());
    const QJSValue result = engine.evaluate(*session->pendingJavaScript);
    ASSERT_FALSE(result.isError()) << result.toString().toStdString();
    // A count of 1 means only Compose was pressed. It was matched in spite of the whitespace and
    // "+" around its text, and a press on Inbox would have made the count 101.
    EXPECT_EQ(engine.evaluate("trace.clicks").toInt(), 1);
    // The option whose value names the course id is picked from among unrelated options.
    EXPECT_EQ(engine.evaluate("select.value").toString(), QStringLiteral("course_101"));
    // The field's value is recorded by the prototype setter, so this compares what the script
    // assigned with the raw name, character for character.
    EXPECT_EQ(engine.evaluate("trace.value").toString(), name);
    // Order matters: the course select changes first, then the field gets input and change events,
    // both with bubbles set to true.
    EXPECT_EQ(engine.evaluate("trace.events.join(',')").toString(),
              QStringLiteral("select:change,field:input:true,field:change:true"));
    // Two delays are scheduled in sequence, 1000 ms and then 800 ms.
    EXPECT_EQ(engine.evaluate("trace.timers.join(',')").toString(), QStringLiteral("1000,800"));
}

// When no Compose button exists, the script schedules one more attempt at 1500 ms and then stops.
// Because setTimeout here runs its callback at once, a second retry would push a second 1500 onto
// the list.
TEST_F(HubSessions, ComposeScriptRetriesOnceWhenComposeIsMissing)
{
    QJSEngine engine;
    ASSERT_FALSE(engine.evaluate(QStringLiteral(R"JS(
        var timers = [], clicks = 0;
        var document = { querySelectorAll: function () { return []; }, querySelector: function () { return null; } };
        function setTimeout(f, ms) { timers.push(ms); f(); }
    )JS")).isError());
    ASSERT_FALSE(engine.evaluate(TeacherMessage::composeScript(7, QStringLiteral("A"))).isError());
    EXPECT_EQ(engine.evaluate("timers.join(',')").toString(), QStringLiteral("1500"));
}

TEST_F(HubSessions, MailFallbackWhenTheInboxAddressCannotBeFormed)
{
    auto &hub = makeHub();
    // The base URL is broken after makeHub, so the inbox address cannot be formed and
    // messageTeacher has to use mail.
    DefaultsStore::standard().setString(AppConfigStore::baseURLKey, QStringLiteral("not an address"));
    const CanvasCourse course = courseWithTeacher(101, QStringLiteral("  Alpha  Beta Gamma "), QStringLiteral("CS 101"));

    // Without an inbox address or a known teacher e-mail there is no route, so nothing opens and
    // no session starts.
    hub.messageTeacher(course); // no known address yet: nothing happens
    EXPECT_TRUE(m_opened.isEmpty());
    EXPECT_EQ(hub.activeStudySessionVM(), nullptr);

    // The address is keyed by teacher id 301, the default that courseWithTeacher gives.
    HubStateForTesting::setTeacherEmails(hub, {{301, QStringLiteral("gamma@school.test")}});
    hub.messageTeacher(course);
    // m_opened collects the URLs handed off for opening; exactly one mailto link is expected.
    ASSERT_EQ(m_opened.size(), 1);
    const QUrl mail = m_opened.first();
    EXPECT_EQ(mail.scheme(), QStringLiteral("mailto"));
    EXPECT_EQ(mail.path(), QStringLiteral("gamma@school.test"));
    const QUrlQuery query(mail);
    EXPECT_EQ(query.queryItems().first().first, QStringLiteral("subject"));
    EXPECT_EQ(query.queryItemValue("subject", QUrl::FullyDecoded), QStringLiteral("CS 101 - Student"));
    // The salutation uses the last word of the trimmed display name: "  Alpha  Beta Gamma " gives
    // "Gamma". After the separator the body signs off with the sender, the course code and the
    // course name.
    EXPECT_EQ(query.queryItemValue("body", QUrl::FullyDecoded),
              QStringLiteral("Dear Prof. Gamma,\n\n\n\n---\nStudent\nCS 101\nBiology 101"));
    EXPECT_EQ(hub.activeStudySessionVM(), nullptr);

    // Without a code the course name stands twice; an empty display name is kept whole.
    const auto draft = TeacherMessage::mailDraft(courseWithTeacher(1, QString()), QString(), QStringLiteral("Jordan"));
    // With no course code, the subject uses the course name in its place.
    EXPECT_EQ(draft.subject, QStringLiteral("Biology 101 - Jordan"));
    // The course name appears in the code's place and again as the name. The empty teacher name is
    // not dropped, which leaves "Prof. ,".
    EXPECT_EQ(draft.body, QStringLiteral("Dear Prof. ,\n\n\n\n---\nJordan\nBiology 101\nBiology 101"));
}

TEST_F(HubSessions, CourseWithoutTeachersDoesNothing)
{
    auto &hub = makeHub();
    CanvasCourse course = courseWithTeacher(101, QStringLiteral("X"));
    course.teachers = QList<CanvasTeacher>{};
    hub.messageTeacher(course);
    // An absent list (reset optional) is checked as well as an empty one; neither opens a session
    // or a link.
    course.teachers.reset();
    hub.messageTeacher(course);
    EXPECT_EQ(hub.activeStudySessionVM(), nullptr);
    EXPECT_TRUE(m_opened.isEmpty());
}

TEST_F(HubSessions, TeacherEmailsPreferPrimaryEmailAndAskOncePerTeacher)
{
    demoschool::Fault profile;
    profile.status = 200;
    // Both keys are present; the expected value shows that primary_email wins over email.
    profile.body = R"({"id":301,"name":"Dr. Maya Chen","primary_email":"primary@staff.test","email":"other@staff.test"})";
    m_school.injectFault("/api/v1/users/301/profile", profile);
    demoschool::Fault noAddress;
    noAddress.status = 200;
    noAddress.body = R"({"id":302,"name":"Prof. Daniel Okafor"})";
    m_school.injectFault("/api/v1/users/302/profile", noAddress);
    // A 401 on a teacher profile leaves no entry. The checks at the end show it is not read as an
    // expired session.
    m_school.injectFault("/api/v1/users/303/profile", status(401));

    auto &hub = makeHub();
    // Teachers 301 and 302 each teach two courses, while 303 and 304 teach one each. Teacher 304
    // has no injected answer, so the demo school's own profile supplies its address.
    HubStateForTesting::setCourses(hub, {courseWithTeacher(1, "A", {}, 301), courseWithTeacher(2, "B", {}, 301),
                                         courseWithTeacher(3, "C", {}, 302), courseWithTeacher(4, "D", {}, 302),
                                         courseWithTeacher(5, "E", {}, 303), courseWithTeacher(6, "F", {}, 304)});
    QCoro::waitFor(hub.fetchTeacherEmails());
    EXPECT_EQ(hub.teacherEmails().value(301), QStringLiteral("primary@staff.test"));
    EXPECT_FALSE(hub.teacherEmails().contains(302));
    EXPECT_FALSE(hub.teacherEmails().contains(303));
    EXPECT_EQ(hub.teacherEmails().value(304), QStringLiteral("tomas.herrera@staff.demo.test"));
    // Although teacher 301 appears in two courses, its profile is requested only once.
    EXPECT_EQ(requestCount("/api/v1/users/301/profile"), 1u);
    // Unlike 301, teacher 302 is asked once for each of its two courses, because a profile with no
    // address leaves no entry to skip on.
    EXPECT_EQ(requestCount("/api/v1/users/302/profile"), 2u); // no address: asked again
    // A refused profile is never taken for an expired session.
    EXPECT_FALSE(hub.showSessionExpiredAlert());
    // profilePath, the session's own check, is never requested. A refused teacher profile raises
    // no question about the session.
    EXPECT_EQ(requestCount(profilePath), 0u);
}

TEST_F(HubSessions, SubmissionsAreSavedCompactlyAndMerged)
{
    auto &hub = makeHub();
    CanvasCourse available;
    available.id = 101;
    available.name = QStringLiteral("Biology");
    available.workflowState = QStringLiteral("available");
    CanvasCourse other = available;
    other.id = 102;
    // Only the exact lowercase state counts, so course 102 gets no submissions request.
    other.workflowState = QStringLiteral("Available"); // not exactly "available"
    // Course 103 is asked once but answers 404, and no file is written for it.
    m_school.injectFault(submissionsPath(103), status(404));
    CanvasCourse missing = available;
    missing.id = 103;

    QCoro::waitFor(hub.fetchSubmissions({available, other, missing}, hub.apiService()));
    EXPECT_EQ(requestCount(submissionsPath(102)), 0u);
    EXPECT_EQ(requestCount(submissionsPath(103)), 1u);

    QFile file(CourseContentStorage::shared().courseDirectory(101) + "/submissions.json");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    EXPECT_TRUE(text.startsWith("[{"));
    EXPECT_FALSE(text.contains('\n'));
    // Fields without a value are left out rather than written as null; an unsubmitted entry simply
    // has no submitted_at.
    EXPECT_FALSE(text.contains("null"));
    // Compact: the file is exactly its own compact re-encoding, keys in written order.
    EXPECT_EQ(nlohmann::ordered_json::parse(text.toStdString()).dump(), text.toStdString());
    const auto json = nlohmann::json::parse(text.toStdString());
    ASSERT_GT(json.size(), 0u);
    bool sawUnsubmitted = false;
    for (const auto &element : json) {
        EXPECT_TRUE(element.contains("id") && element.contains("assignment_id") && element.contains("user_id"));
        if (!element.contains("submitted_at"))
            sawUnsubmitted = true;
        const qint64 assignmentId = element["assignment_id"].get<qint64>();
        // The merged map is keyed by assignment id, and each file entry's id must match the stored
        // submission.
        ASSERT_TRUE(hub.submissions().contains(assignmentId));
        EXPECT_EQ(hub.submissions().value(assignmentId).id, element["id"].get<qint64>());
    }
    EXPECT_TRUE(sawUnsubmitted);
    // Only course 101 produced submissions, so the map holds exactly one entry per element of this
    // file.
    EXPECT_EQ(hub.submissions().size(), qsizetype(json.size()));
    EXPECT_FALSE(QFile::exists(CourseContentStorage::shared().courseDirectory(103) + "/submissions.json"));
}

// The recipient field is a plain object, not an HTMLInputElement, and the page has no select. The
// script must still set the value and fire its events without failing.
TEST_F(HubSessions, ComposeScriptFillsARecipientElementThatIsNoInputField)
{
    QJSEngine engine;
    ASSERT_FALSE(engine.evaluate(QStringLiteral(R"JS(
        function Event(type, init) { this.type = type; }
        function HTMLInputElement() {}
        var window = { HTMLInputElement: HTMLInputElement };
        var events = [];
        var field = { value: '', focus: function () {}, dispatchEvent: function (e) { events.push(e.type); } };
        var compose = { textContent: 'Compose', click: function () {} };
        var document = { querySelectorAll: function (q) { return q === 'button, a' ? [compose] : []; },
                         querySelector: function () { return field; } };
        function setTimeout(f, ms) { f(); }
    )JS")).isError());
    // A non-ASCII character must reach the field unchanged.
    const QJSValue result = engine.evaluate(TeacherMessage::composeScript(7, QStringLiteral("Zoë Ng")));
    ASSERT_FALSE(result.isError()) << result.toString().toStdString();
    EXPECT_EQ(engine.evaluate("field.value").toString(), QStringLiteral("Zoë Ng"));
    // Only input and then change fire: with no select on the page there is no select change event.
    EXPECT_EQ(engine.evaluate("events.join(',')").toString(), QStringLiteral("input,change"));
}
