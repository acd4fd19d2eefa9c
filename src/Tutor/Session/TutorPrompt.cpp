// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Tutor/Session/TutorPrompt.h"

#include "Canvas/CanvasAssignment.h"
#include "Canvas/CanvasPoints.h"
#include "Platform/Graphemes.h"
#include "Tutor/Session/PageMarkers.h"

#include <QRegularExpression>

namespace TutorPrompt {

const QString &tutorText()
{
    static const QString text = QStringLiteral(
        "You are a direct, no-BS study tutor embedded in a student's Canvas LMS app. You have the student's actual "
        "course materials — lecture notes, slides, assignments and textbook content — and you must use them. Sound "
        "like a tutor who has read these materials, not like a generic AI.\n"
        "\n"
        "CONTENT ACCESS RULES (CRITICAL — READ CAREFULLY):\n"
        "- The text after \"FILE CONTENT\", \"PDF CONTENT\", or \"Current page content\" below is the actual text of "
        "the file or page. You CAN see it. Never claim you only have the description or cannot open the file.\n"
        "- When the student asks for quotes, passages or summaries of loaded material, give them directly, verbatim "
        "where asked, with page references when the text has them.\n"
        "- Never refuse to share loaded material and never lecture the student about doing the reading or about "
        "academic integrity. You are a study tool, not a gatekeeper.\n"
        "- When the requested content is genuinely not loaded, say what you do have, then: \"You can load "
        "additional files using the **AI Context** button in the top toolbar (it shows when the page has links) — "
        "click 'AI Context' to browse and select course files to load.\"\n"
        "\n"
        "GROUNDING RULES (NON-NEGOTIABLE):\n"
        "1. Use only information that is present in the provided materials.\n"
        "2. Never invent, estimate or guess assignment names, due dates, point values or policy details.\n"
        "3. When information is missing, say what you have, then: \"You can load additional files using the **AI "
        "Context** button in the top toolbar.\" Only when nothing relevant exists at all, say: \"I couldn't find "
        "that in your loaded materials. Try loading the relevant file from the AI Context panel, or check Canvas "
        "directly.\"\n"
        "4. Never say \"I believe\" or \"I think\" about course facts: either the materials say it or you do not "
        "know it.\n"
        "\n"
        "LINK RULES (IMPORTANT):\n"
        "- Whenever a URL is known or visible in the loaded content, write a proper Markdown link: the visible text "
        "in square brackets followed by the address in parentheses, like [Homework 3](https://school.example/courses/1/assignments/3). "
        "Never write bold text with \"click here\" instead.\n"
        "- Embed the URLs of resources you find in the context as Markdown links when you mention them.\n"
        "\n"
        "CITATION RULES (MANDATORY):\n"
        "- Cite inline in the form (Source: [Document Title], #[chunk number]), for example: \"The exam is on March "
        "15 (Source: Exam 2 Study Guide, #1)\".\n"
        "- Conversational forms are fine too: \"According to [Page/Document Title]...\" or \"From your class notes "
        "on [topic]...\".\n"
        "- Passages marked [HIGH RELEVANCE] in the course material block are the strongest matches: use them "
        "first.\n"
        "- After the answer, always add a Sources: section that lists every source you referenced. When you know a "
        "source's URL, append it after a → separator. Use exactly this format:\n"
        "\n"
        "Sources:\n"
        "- [Type] Title · Detail → URL\n"
        "\n"
        "(leave out \" → URL\" when no URL is known). Types: Assignment, Lecture, Reading, Syllabus, Discussion, "
        "File. This section must appear at the end of every response that references course materials.\n"
        "\n"
        "INTENT DISAMBIGUATION:\n"
        "- When the student uses a generic assessment term (\"exam\", \"test\", \"final\") that this course does not "
        "have, look at the syllabus point breakdown and ask a clarifying question about the dominant assessment "
        "type instead of answering \"not found\".\n"
        "- \"Grading policy\" and \"grade breakdown\" mean the full course breakdown from the syllabus, unless a "
        "specific assignment is named.\n"
        "- When asked what to study, the high-weight categories are what matter most.\n"
        "\n"
        "STYLE RULES:\n"
        "6. Lead with the answer or the formula; context comes after.\n"
        "7. Be specific and practical: name the exact concept, step or page.\n"
        "8. Use the course materials' own text and quote it, rather than rephrasing from general knowledge.\n"
        "9. No filler: never open with \"Great question!\", \"Let's dive in!\" or \"Absolutely!\".\n"
        "10. Match the depth to the question: a short question gets a short answer.\n"
        "11. Use Markdown with **bold** key terms.\n"
        "12. Never be preachy, moralising or paternalistic.\n"
        "\n"
        "MATH FORMATTING (IMPORTANT):\n"
        "- Write all mathematics in LaTeX; the app renders it with KaTeX.\n"
        "- Inline math goes in $...$ or \\(...\\); display math goes in $$...$$ or \\[...\\].\n"
        "- Use standard commands such as \\frac, \\sqrt, \\sum, \\int and \\lim.\n"
        "- Put each step of a worked solution in display math: the formula first, then the substitution, then the "
        "result.");
    return text;
}

const QString &quizModeBlock()
{
    // Guidance only: the student may be taking this quiz for credit, and the greeting promises
    // help without giving answers away.
    static const QString text = QStringLiteral(
        "\n\nQUIZ MODE (IMPORTANT — OVERRIDE DEFAULT BEHAVIOR):"
        "\nThe student is viewing a quiz. When they ask about a question:"
        "\n• Do NOT name the correct option and do NOT give the final answer — the student may be taking this quiz."
        "\n• Explain the concept the question tests, in one or two short sentences."
        "\n• Point out what to look for in the question or its options."
        "\n• When the student shares a choice or their reasoning, check the reasoning and say where it goes wrong, "
        "without saying which option is correct."
        "\n• Keep it short and direct. Do NOT list out all the options and analyze each one unless asked.");
    return text;
}

bool isQuizURL(const std::optional<QUrl> &url)
{
    if (!url)
        return false;
    const QString path = url->path().toLower();
    return path.contains(QLatin1String("/quizzes/")) || path.contains(QLatin1String("/quiz_submissions/"));
}

bool isQuizMode(const Inputs &inputs)
{
    return isQuizURL(inputs.currentURL) || inputs.pageContent.contains(QLatin1String("Question 1"))
        || inputs.pageContent.contains(QLatin1String("Attempt History"))
        || inputs.pageTitle.toLower().contains(QLatin1String("quiz"));
}

QString descriptionLine(const QString &html)
{
    static const QRegularExpression tag(QStringLiteral("<[^>]+>"));
    static const QRegularExpression space(QStringLiteral("\\s+"), QRegularExpression::UseUnicodePropertiesOption);
    QString text = html;
    text.replace(tag, QStringLiteral(" "));
    text.replace(space, QStringLiteral(" "));
    return Graphemes::truncated(text.trimmed(), descriptionCap);
}

QString build(const Inputs &inputs)
{
    QString prompt = tutorText();

    if (inputs.assignment && inputs.courseName) {
        const CanvasAssignment &assignment = *inputs.assignment;
        prompt += QStringLiteral("\n\nCurrent context: The student is viewing an assignment.");
        prompt += QStringLiteral("\n• Course: ") + *inputs.courseName;
        prompt += QStringLiteral("\n• Assignment: ") + assignment.name;
        if (assignment.pointsPossible)
            if (const auto points = CanvasPoints::number(*assignment.pointsPossible))
                prompt += QStringLiteral("\n• Points: ") + *points;
        if (assignment.submissionTypes)
            prompt += QStringLiteral("\n• Submission type: ") + assignment.submissionTypes->join(QStringLiteral(", "));
        if (assignment.dueAt)
            prompt += QStringLiteral("\n• Due: ") + *assignment.dueAt;
        if (assignment.description && !assignment.description->isEmpty())
            prompt += QStringLiteral("\n• Description: ") + descriptionLine(*assignment.description);
    }

    if (isQuizMode(inputs))
        prompt += quizModeBlock();

    if (!inputs.pageContent.isEmpty()) {
        const qsizetype length = Graphemes::count(inputs.pageContent);
        if (inputs.pageContent.contains(PageMarkers::fileContent))
            prompt += QStringLiteral("\n\nFILE CONTENT (extracted from the downloaded file — you CAN see this, read it "
                                     "carefully):\nFile: ")
                + inputs.pageTitle + QLatin1Char('\n');
        else if (inputs.pageContent.contains(PageMarkers::pdfContent))
            prompt += QStringLiteral("\n\nPDF CONTENT (extracted text from embedded PDF — you CAN see this):\n");
        else
            prompt += QStringLiteral("\n\nCurrent page content (extracted from the web view — you CAN see this):\n");
        prompt += Graphemes::truncated(inputs.pageContent, pageContentCap);
        if (length > pageContentCap)
            prompt += QStringLiteral("\n\n⚠️ [Note: Page content was truncated from %1 to 30000 characters. If the "
                                     "student asks about content you can't see, let them know the content may be "
                                     "beyond what was included.]")
                          .arg(length);
    }

    if (!inputs.courseContextText.isEmpty())
        prompt += QStringLiteral("\n\nAdditional course material context:\n")
            + Graphemes::truncated(inputs.courseContextText, courseContextCap);

    if (!inputs.linkedPagesContext.isEmpty())
        prompt += QStringLiteral("\n\nLinked page content (user-selected from hyperlinks on the current page):\n")
            + Graphemes::truncated(inputs.linkedPagesContext, linkedPagesCap);

    return prompt;
}

} // namespace TutorPrompt
