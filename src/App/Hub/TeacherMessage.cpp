// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "App/Hub/TeacherMessage.h"

#include <QRegularExpression>

#include <nlohmann/json.hpp>

namespace TeacherMessage {

QString greeting(const QString &title)
{
    return QStringLiteral("I'm here to help you with **") + title +
           QStringLiteral("**. I'll analyze the page content once it loads. Ask me anything!");
}

namespace {

// A JavaScript string literal: JSON's escaping with every non-ASCII character as \uXXXX (so the
// line separators U+2028/U+2029 stay inert too), and "</" broken up for good measure.
QString scriptStringLiteral(const QString &text)
{
    const std::string json = nlohmann::json(text.toStdString()).dump(-1, ' ', true);
    // Inside a JavaScript string "\/" reads as "/", so the value is unchanged: a name "a</b"
    // becomes "a<\/b" in the source and still reads "a</b" at run time.
    return QString::fromStdString(json).replace(QStringLiteral("</"), QStringLiteral("<\\/"));
}

// %1 gets the bare course number and %2 a complete quoted literal. Timing: Compose is pressed at
// once (or once more after 1500 ms); the course select is set 1000 ms after a press and the
// recipient 800 ms after that. The course option is the first whose value contains "course_<id>".
const char *const composeTemplate = R"JS((function() {
  var courseId = %1;
  var teacherName = %2;
  function pressCompose() {
    var candidates = document.querySelectorAll('button, a');
    for (var i = 0; i < candidates.length; i++) {
      var text = (candidates[i].textContent || '').trim();
      if (text === 'Compose' || text === '+ Compose') {
        candidates[i].click();
        return true;
      }
    }
    return false;
  }
  function fillRecipient() {
    var field = document.querySelector('input[aria-label*="To"], input[placeholder*="Insert or Select"], input[placeholder*="Names"], .ac-input');
    if (!field) return;
    field.focus();
    // The native setter, so the page's own scripts notice the change; only for real fields.
    var proto = null;
    if (window.HTMLInputElement && field instanceof window.HTMLInputElement) {
      proto = window.HTMLInputElement.prototype;
    } else if (window.HTMLTextAreaElement && field instanceof window.HTMLTextAreaElement) {
      proto = window.HTMLTextAreaElement.prototype;
    }
    var descriptor = proto ? Object.getOwnPropertyDescriptor(proto, 'value') : null;
    if (descriptor && descriptor.set) {
      descriptor.set.call(field, teacherName);
    } else {
      field.value = teacherName;
    }
    field.dispatchEvent(new Event('input', { bubbles: true }));
    field.dispatchEvent(new Event('change', { bubbles: true }));
  }
  function fillForm() {
    var selects = document.querySelectorAll('select');
    for (var s = 0; s < selects.length; s++) {
      var select = selects[s];
      for (var o = 0; o < select.options.length; o++) {
        var value = select.options[o].value;
        if (value && value.indexOf('course_' + courseId) !== -1) {
          select.value = value;
          select.dispatchEvent(new Event('change', { bubbles: true }));
          break;
        }
      }
    }
    setTimeout(fillRecipient, 800);
  }
  if (pressCompose()) {
    setTimeout(fillForm, 1000);
  } else {
    setTimeout(function() {
      if (pressCompose()) setTimeout(fillForm, 1000);
    }, 1500);
  }
})();
)JS";

} // namespace

QString composeScript(qint64 courseId, const QString &teacherName)
{
    // QString::arg with two arguments fills %1 and %2 in a single pass, so a "%1" or "%2" inside
    // the teacher's name stays literal text. Example: courseId 42 makes the script's first line
    // "var courseId = 42;".
    return QString::fromUtf8(composeTemplate).arg(QString::number(courseId), scriptStringLiteral(teacherName));
}

MailDraft mailDraft(const CanvasCourse &course, const QString &teacherDisplayName, const QString &studentName)
{
    // Without a course code the label is the course name, so the signature then shows the name
    // twice.
    const QString courseLabel = course.courseCode.value_or(course.name);
    const QStringList words = teacherDisplayName.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // Splitting on single spaces and skipping empty parts takes the last word: "Ada  M. Lovelace"
    // gives "Lovelace". A name that is empty or all spaces has no words, so the whole string is
    // used as it is.
    const QString lastName = words.isEmpty() ? teacherDisplayName : words.last();
    MailDraft draft;
    draft.subject = courseLabel + QStringLiteral(" - ") + studentName;
    // After "Dear Prof. <name>," come three empty lines left for the message. Then a "---" line
    // and the signature, one item per line: the student, the course label and the course name.
    draft.body = QStringLiteral("Dear Prof. ") + lastName + QStringLiteral(",\n\n\n\n---\n") + studentName +
                 QLatin1Char('\n') + courseLabel + QLatin1Char('\n') + course.name;
    return draft;
}

} // namespace TeacherMessage
