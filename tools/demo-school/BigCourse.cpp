// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "demo-school/BigCourse.h"

#include "demo-school/BigCourseDocuments.h"
#include "demo-school/bigcourse/EmbeddedFixtures.h"

#include <algorithm>
#include <functional>
#include <stdexcept>

namespace demoschool::bigcourse {

namespace {

constexpr std::int64_t courseId = 102;
constexpr std::int64_t firstFileId = 58001;
constexpr std::int64_t firstPageId = 88001;
constexpr std::int64_t firstModuleId = 691;
constexpr std::int64_t firstItemId = 96001;

const char *const pdfType = "application/pdf";
const char *const docxType = "application/vnd.openxmlformats-officedocument.wordprocessingml.document";
const char *const pptxType = "application/vnd.openxmlformats-officedocument.presentationml.presentation";

const std::vector<std::string> &unitTopics()
{
    static const std::vector<std::string> topics = {
        "Describing Data", "Probability", "Sampling Distributions", "Confidence Intervals",
        "Hypothesis Testing", "Regression", "Nonparametric Methods",
    };
    return topics;
}

struct FileRecipe {
    std::string displayName;
    std::string contentType;
    std::function<std::string()> bytes;
    int unit = 0;                          // 1..7; 0: the whole course
    std::int64_t claimedSize = -1;         // the record's size when it is not the bytes' size
    bool hasUrl = true;
    bool served = true;
    bool listed = true;                    // false: a hidden folder's file, in no module
};

std::vector<FileRecipe> fileRecipes()
{
    std::vector<FileRecipe> recipes;
    const auto &topics = unitTopics();
    for (int u = 1; u <= 7; ++u) {
        for (int k = 1; k <= 2; ++k) {
            const std::string title = "Lecture " + std::to_string(u) + "." + std::to_string(k) + ": " + topics[u - 1];
            recipes.push_back({"Lecture " + std::to_string(u) + "." + std::to_string(k) + " Notes.pdf", pdfType,
                             [title, u, k] { return pdfDocument(title, prose(title, u * 10 + k, 60)); }, u});
        }
    }
    recipes.push_back({"Lecture.pdf", pdfType,
                     [] { return pdfDocument("Lecture handout: variables and data", prose("variables", 90, 20)); }, 1});
    recipes.push_back({"Lecture.pdf", pdfType, [] { return fixtures::embeddedFixture("lecture.pdf"); }, 2});
    recipes.push_back({"Matrix Methods Pack.pdf", pdfType, [] { return fixtures::embeddedFixture("matrix-methods.pdf"); }, 6});
    recipes.push_back({"Eigenvalues Review.pdf", pdfType, [] { return fixtures::embeddedFixture("eigen-review.pdf"); }, 6});
    recipes.push_back({"Linear Algebra Appendix.pdf", pdfType, [] { return fixtures::embeddedFixture("eigenvalues.pdf"); }, 6});
    recipes.push_back({"Scanned Worksheet.pdf", pdfType, [] { return fixtures::embeddedFixture("scanned.pdf"); }, 3});
    recipes.push_back({"Scanned Handouts.pdf", pdfType, [] { return fixtures::embeddedFixture("scanned-handouts.pdf"); }, 4});
    recipes.push_back({"Typesetting Notes.pdf", pdfType, [] { return fixtures::embeddedFixture("ligatures.pdf"); }, 0});
    for (const char *name : {"Project Guidelines", "Lab Manual", "Rubric - Final Project", "Study Guide - Midterm"})
        recipes.push_back({std::string(name) + ".docx", docxType,
                         [name] { return docxDocument(name, prose(name, int(std::string(name).size()), 45)); }, 0});
    recipes.push_back({"Lecture Transcript Week 2.docx", docxType, [] { return fixtures::embeddedFixture("lecture.docx"); }, 2});
    recipes.push_back({"Reading Notes.docx", docxType, [] { return fixtures::embeddedFixture("lecture-streamed.docx"); }, 1});
    for (int u = 3; u <= 6; ++u)
        recipes.push_back({"Unit " + std::to_string(u) + " Slides.pptx", pptxType,
                         [u] {
                             const std::string title = "Unit " + std::to_string(u) + ": " + unitTopics()[u - 1];
                             return pptxDocument(title, prose(title, 50 + u, 30));
                         },
                         u});
    recipes.push_back({"Guest Lecture - Thermodynamics.pptx", pptxType,
                     [] { return fixtures::embeddedFixture("thermodynamics.pptx"); }, 0});
    for (int u = 1; u <= 3; ++u)
        recipes.push_back({"Lab " + std::to_string(u) + " Handout.html", "text/html",
                         [u] {
                             const std::string title = "Lab " + std::to_string(u) + ": " + unitTopics()[u];
                             return htmlDocument(title, prose(title, 70 + u, 50));
                         },
                         u + 1});
    recipes.push_back({"Exam Review.html", "text/html", [] { return htmlDocument("Exam review", prose("exam review", 81, 60)); }, 0});
    recipes.push_back({"Office Hours.html", "text/html",
                     [] {
                         return htmlDocument("Office hours", {"Office hours are Wednesdays 1-2 pm in room C310 and by "
                                                              "appointment. Email the teaching assistant for help with R."});
                     },
                     0});
    for (int u = 1; u <= 6; ++u)
        recipes.push_back({"Reading " + std::to_string(u) + " - " + unitTopics()[u - 1] + ".txt", "text/plain",
                         [u] {
                             const std::string title = "Reading " + std::to_string(u) + ": " + unitTopics()[u - 1];
                             return textDocument(title, prose(title, 100 + u, 200));
                         },
                         u});
    for (const char *name : {"Glossary", "R Tips", "Formula Reference", "FAQ"})
        recipes.push_back({std::string(name) + ".md", "text/markdown",
                         [name] { return markdownDocument(name, prose(name, int(std::string(name).size()) + 3, 60)); }, 0});
    recipes.push_back({"Heights (full).csv", "text/csv", [] { return csvDataset(12000, 1); }, 1});
    recipes.push_back({"Exam Scores.csv", "text/csv", [] { return csvDataset(9000, 2); }, 5});
    recipes.push_back({"Coin Flips.csv", "text/csv", [] { return csvDataset(200, 3); }, 2});
    recipes.push_back({"Survey Responses.csv", "text/csv", [] { return csvDataset(500, 4); }, 3});
    recipes.push_back({"Histogram.png", "image/png", [] { return pngImage(48, 1); }, 1});
    recipes.push_back({"Boxplot.png", "image/png", [] { return pngImage(48, 2); }, 1});
    recipes.push_back({"Scatterplot.png", "image/png", [] { return pngImage(64, 3); }, 6});
    recipes.push_back({"Gradebook Template.xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet",
                     [] { return xlsxDocument(); }, 0});
    recipes.push_back({"Week 5 Lecture Recording.mp4", "video/mp4", [] { return videoBytes(12'000'000); }, 5});
    recipes.push_back({"Complete Lecture Archive.pdf", pdfType, [] { return std::string(); }, 0, 60'000'000, true, false});
    recipes.push_back({"Solutions - Problem Set 7.pdf", pdfType,
                     [] { return pdfDocument("Solutions", prose("solutions", 7, 4)); }, 7, -1, false});
    recipes.push_back({"R Lab 1.txt", "text/plain",
                     [] { return textDocument("R lab 1", prose("R programming", 5, 12)); }, 1});
    // Reached only from the syllabus, an announcement and a discussion.
    const auto hidden = [&](std::string name, const char *type, std::function<std::string()> bytes) {
        FileRecipe recipe{std::move(name), type, std::move(bytes), -1};
        recipe.listed = false;
        recipes.push_back(std::move(recipe));
    };
    hidden("Course Policies.pdf", pdfType,
           [] { return pdfDocument("Course policies", prose("late work and academic honesty policy", 13, 8)); });
    hidden("Midterm Formula Sheet.pdf", pdfType,
           [] { return pdfDocument("Midterm formula sheet", prose("standard error and z scores", 17, 6)); });
    hidden("Week 9 Reading.txt", "text/plain",
           [] { return textDocument("Week 9 reading", prose("statistical power and sample size", 19, 40)); });
    hidden("Project Partner Guide.txt", "text/plain",
           [] { return textDocument("Project partner guide", prose("working in project teams", 23, 30)); });
    return recipes;
}

// The documents are the same whatever the day, so each process makes them once.
const std::vector<std::shared_ptr<const std::string>> &documentBytes()
{
    static const auto bytes = [] {
        std::vector<std::shared_ptr<const std::string>> list;
        for (const FileRecipe &recipe : fileRecipes())
            list.push_back(std::make_shared<const std::string>(recipe.bytes()));
        return list;
    }();
    return bytes;
}

std::string fileLink(const OverlayFile &f, const std::string &text)
{
    const std::string id = std::to_string(f.id);
    return "<a class=\"instructure_file_link instructure_scribd_file\" title=\"" + f.displayName + "\" href=\"" + origin +
           "/courses/102/files/" + id + "/download?wrap=1\" data-api-endpoint=\"" + origin + "/api/v1/courses/102/files/" +
           id + "\" data-api-returntype=\"File\">" + text + "</a>";
}

// A link to the file's own download address, as pasted from the files page.
std::string verifierLink(const OverlayFile &f, const std::string &text)
{
    return "<a href=\"" + origin + "/files/" + std::to_string(f.id) + "/download?download_frd=1&amp;verifier=" +
           f.verifier + "\">" + text + "</a>";
}

std::string paragraphs(const std::vector<std::string> &texts)
{
    std::string html;
    for (const std::string &text : texts)
        html += "<p>" + text + "</p>";
    return html;
}

} // namespace

std::string verifierFor(std::int64_t fileId)
{
    static constexpr char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::uint64_t state = 0x9E3779B97F4A7C15ull ^ static_cast<std::uint64_t>(fileId) * 1099511628211ull;
    std::string verifier;
    for (int i = 0; i < 40; ++i) {
        state ^= state >> 31;
        state *= 0xBF58476D1CE4E5B9ull;
        state ^= state >> 27;
        verifier.push_back(alphabet[(state >> 11) % 62]);
    }
    return verifier;
}

Content build(const SampleSchool &school, CalendarDate today)
{
    Content content;
    const auto at = [&](int day, int hour) { return today.plusDays(day).timestamp(hour, 0, 0); };

    const std::vector<FileRecipe> recipes = fileRecipes();
    const auto &bytes = documentBytes();
    for (size_t i = 0; i < recipes.size(); ++i) {
        const FileRecipe &recipe = recipes[i];
        OverlayFile file;
        file.id = firstFileId + std::int64_t(i);
        file.courseId = courseId;
        file.displayName = recipe.displayName;
        file.filename = recipe.displayName;
        std::replace(file.filename.begin(), file.filename.end(), ' ', '+');
        file.contentType = recipe.contentType;
        file.bytes = bytes[i];
        file.size = recipe.claimedSize >= 0 ? recipe.claimedSize : std::int64_t(file.bytes->size());
        file.hasUrl = recipe.hasUrl;
        file.served = recipe.served;
        file.listed = recipe.listed;
        file.verifier = verifierFor(file.id);
        file.updatedAt = at(-50 + recipe.unit * 6, 15);
        content.files.push_back(std::move(file));
    }
    // The two files named "Lecture.pdf" share one "filename" exactly.
    for (OverlayFile &file : content.files)
        if (file.displayName == "Lecture.pdf")
            file.filename = "Lecture.pdf";

    const auto fileNamed = [&](const std::string &name) -> const OverlayFile & {
        for (const OverlayFile &file : content.files)
            if (file.displayName == name)
                return file;
        throw std::logic_error("no big-course file " + name);
    };

    const auto &topics = unitTopics();
    for (int u = 1; u <= 7; ++u) {
        const std::string unit = "Unit " + std::to_string(u);
        const std::string topic = topics[u - 1];
        const std::string prefix = "unit-" + std::to_string(u) + "-";
        const int day = -50 + u * 6;
        std::string overview = "<h2>" + unit + ": " + topic + "</h2>" + paragraphs(prose(topic + " overview", u, 4));
        if (u == 5)
            overview += "<p>Missed class? Watch the " +
                        fileLink(fileNamed("Week 5 Lecture Recording.mp4"), "week 5 lecture recording") + ".</p>";
        content.pages.push_back({prefix + "overview", unit + " Overview", overview, at(day, 9)});

        std::string notes = paragraphs(prose(topic + " lecture", u + 20, 3)) + "<ul><li>" +
                            fileLink(fileNamed("Lecture " + std::to_string(u) + ".1 Notes.pdf"), "Lecture notes, part 1") +
                            "</li><li>" +
                            fileLink(fileNamed("Lecture " + std::to_string(u) + ".2 Notes.pdf"), "Lecture notes, part 2") +
                            "</li>";
        if (u >= 3 && u <= 6)
            notes += "<li>" + fileLink(fileNamed(unit + " Slides.pptx"), unit + " slides") + "</li>";
        notes += "</ul>";
        content.pages.push_back({prefix + "lecture-notes", unit + " Lecture Notes", notes, at(day, 10)});

        std::string examples = paragraphs(prose(topic + " examples", u + 40, 5));
        if (u == 6)
            examples += "<p>The matrix algebra behind least squares: " +
                        fileLink(fileNamed("Matrix Methods Pack.pdf"), "matrix methods pack") + ".</p>";
        content.pages.push_back({prefix + "worked-examples", unit + " Worked Examples", examples, at(day + 1, 11)});

        std::string practice = paragraphs(prose(topic + " practice", u + 60, 3)) +
                               "<p>Questions? <a href=\"mailto:stats-ta@demo.test\">Email the TA</a> or jump to "
                               "<a href=\"#solutions\">the solutions</a>.</p>";
        if (u == 4)
            practice += "<p>Print the " + verifierLink(fileNamed("Study Guide - Midterm.docx"), "midterm study guide") + ".</p>";
        content.pages.push_back({prefix + "practice-problems", unit + " Practice Problems", practice, at(day + 2, 12)});

        std::string lab = paragraphs(prose(topic + " lab", u + 80, 3));
        if (u >= 2 && u <= 4)
            lab += "<p>Handout: " + verifierLink(fileNamed("Lab " + std::to_string(u - 1) + " Handout.html"), "lab handout") +
                   "</p>";
        if (u == 1)
            lab += "<p>Data: " + fileLink(fileNamed("Coin Flips.csv"), "coin flips") + ".</p>";
        content.pages.push_back({prefix + "lab", unit + " Lab", lab, at(day + 2, 14)});
    }
    content.pages.push_back({"course-resources", "Course Resources",
                             "<p>Keep these close:</p><ul><li>" + fileLink(fileNamed("Glossary.md"), "Glossary") +
                                 "</li><li>" + fileLink(fileNamed("R Tips.md"), "R tips") + "</li><li>" +
                                 fileLink(fileNamed("Formula Reference.md"), "Formula reference") + "</li><li>" +
                                 fileLink(fileNamed("Gradebook Template.xlsx"), "Gradebook template") +
                                 "</li></ul><p>Back to <a href=\"" + origin +
                                 "/courses/102/modules\">the modules</a>.</p>",
                             at(-56, 9)});
    content.pages.push_back({"office-hours-and-contact", "Office Hours and Contact",
                             paragraphs({"Prof. Okafor holds office hours on Wednesdays from 1 to 2 pm.",
                                         "The teaching assistant answers e-mail within one working day."}),
                             at(-56, 10)});
    content.pages.push_back({"exam-review-hub", "Exam Review Hub",
                             paragraphs(prose("exam review", 99, 4)) + "<p>Review sheet: " +
                                 fileLink(fileNamed("Exam Review.html"), "exam review") + "</p>",
                             at(-8, 9)});
    content.pages.push_back({"final-project-overview", "Final Project Overview",
                             paragraphs(prose("final project", 98, 4)) + "<p>" +
                                 fileLink(fileNamed("Project Guidelines.docx"), "Project guidelines") + " and " +
                                 fileLink(fileNamed("Rubric - Final Project.docx"), "the rubric") + ".</p>",
                             at(-20, 9)});
    content.pages.push_back(
        {"outside-readings", "Outside Readings",
         "<p>Readings from other sites:</p><ul>"
         "<li><a href=\"" + outsidePlaceholder + "/handouts/sampling-distributions.pdf\">Sampling distributions (open textbook)</a></li>"
         "<li><a href=\"" + outsidePlaceholder + "/handouts/regression-primer.docx?download=1\">Regression primer</a></li>"
         "<li><a href=\"" + outsidePlaceholder + "/data/census-income-full.txt\">Census income, full table</a></li>"
         "<li><a href=\"" + outsidePlaceholder + "/articles/p-values-explained.html\">P-values explained</a></li>"
         "<li><a href=\"/handouts/local-copy.pdf\">Local copy</a></li>"
         "<li><a href=\"http://10.0.0.5/handouts/internal.pdf\">Department copy</a></li>"
         "<li><a href=\"http://169.254.169.254/latest/meta-data.txt\">Cloud notes</a></li>"
         "</ul>",
         at(-30, 9)});

    // The syllabus links a file no module or page links; an announcement links one in its message
    // and attaches another; a discussion attaches one.
    content.syllabusAppendix =
        "<p>Policies on late work: " + fileLink(fileNamed("Course Policies.pdf"), "course policies") + ".</p>";
    content.topicExtras.push_back({"Problem set 3 clarification", "", {fileNamed("Midterm Formula Sheet.pdf").id}});
    content.topicExtras.push_back(
        {"Office hours moved",
         "<p>Before you come, read " + verifierLink(fileNamed("Week 9 Reading.txt"), "the week 9 reading") + ".</p>",
         {}});
    content.topicExtras.push_back({"Project groups", "", {fileNamed("Project Partner Guide.txt").id}});

    // Modules 3 to 8, after the sample's two.
    const std::vector<Json> assignments = school.assignments(courseId, {});
    const std::vector<Json> discussions = school.discussionTopics(courseId, {});
    std::int64_t itemId = firstItemId;
    const std::vector<std::string> moduleNames = {"Unit 3: Sampling Distributions", "Unit 4: Confidence Intervals",
                                                  "Unit 5: Hypothesis Testing",     "Unit 6: Regression",
                                                  "Unit 7: Nonparametric Methods",  "Final Project and Review"};
    const auto item = [&](const std::string &title, const std::string &type, std::int64_t moduleId, int position) {
        Json j;
        j["id"] = itemId++;
        j["title"] = title;
        j["position"] = position;
        j["indent"] = type == "SubHeader" ? 0 : 1;
        j["quiz_lti"] = false;
        j["type"] = type;
        j["module_id"] = moduleId;
        j["html_url"] = origin + "/courses/102/modules/items/" + std::to_string(j["id"].get<std::int64_t>());
        return j;
    };
    for (size_t m = 0; m < moduleNames.size(); ++m) {
        const std::int64_t moduleId = firstModuleId + std::int64_t(m);
        const int unit = int(m) + 3;
        std::vector<Json> items;
        int position = 1;
        items.push_back(item("Readings and notes", "SubHeader", moduleId, position++));
        for (const OverlayPage &page : content.pages) {
            const bool ofUnit = page.slug.rfind("unit-" + std::to_string(unit) + "-", 0) == 0;
            const bool ofReview = m == 5 && page.slug.find("unit-") != 0;
            if (!ofUnit && !ofReview)
                continue;
            Json j = item(page.title, "Page", moduleId, position++);
            j["page_url"] = page.slug;
            j["url"] = origin + "/api/v1/courses/102/pages/" + page.slug;
            items.push_back(std::move(j));
        }
        for (const OverlayFile &file : content.files) {
            const size_t index = size_t(file.id - firstFileId);
            if (recipes[index].unit != unit && !(m == 5 && recipes[index].unit == 0))
                continue;
            Json j = item(file.displayName, "File", moduleId, position++);
            j["content_id"] = file.id;
            j["url"] = origin + "/api/v1/courses/102/files/" + std::to_string(file.id);
            items.push_back(std::move(j));
        }
        items.push_back(item("Practice and assessment", "SubHeader", moduleId, position++));
        bool quizAdded = false;
        for (size_t a = m * 18; a < std::min(assignments.size(), (m + 1) * 18); ++a) {
            const Json &assignment = assignments[a];
            if (assignment.contains("quiz_id") && !quizAdded) {
                Json j = item(assignment["name"].get<std::string>(), "Quiz", moduleId, position++);
                j["content_id"] = assignment["quiz_id"];
                j["url"] = origin + "/api/v1/courses/102/quizzes/" + std::to_string(assignment["quiz_id"].get<std::int64_t>());
                items.push_back(std::move(j));
                quizAdded = true;
                continue;
            }
            Json j = item(assignment["name"].get<std::string>(), "Assignment", moduleId, position++);
            j["content_id"] = assignment["id"];
            j["url"] = origin + "/api/v1/courses/102/assignments/" + std::to_string(assignment["id"].get<std::int64_t>());
            items.push_back(std::move(j));
        }
        if (!discussions.empty()) {
            Json j = item(discussions.front()["title"].get<std::string>(), "Discussion", moduleId, position++);
            j["content_id"] = discussions.front()["id"];
            items.push_back(std::move(j));
        }
        Json link = item("Seeing Theory: " + moduleNames[m], "ExternalUrl", moduleId, position++);
        link["external_url"] = "https://seeing-theory.brown.edu/";
        link["new_tab"] = true;
        items.push_back(std::move(link));
        Json tool = item("StatCrunch practice", "ExternalTool", moduleId, position++);
        tool["content_id"] = 42;
        tool["external_url"] = "https://lti.statcrunch.test/launch";
        tool["new_tab"] = false;
        items.push_back(std::move(tool));

        Json module;
        module["id"] = moduleId;
        module["name"] = moduleNames[m];
        module["position"] = int(m) + 3;
        module["unlock_at"] = nullptr;
        module["require_sequential_progress"] = false;
        module["requirement_type"] = "all";
        module["publish_final_grade"] = false;
        module["prerequisite_module_ids"] = Json::array();
        module["published"] = true;
        module["items_count"] = items.size();
        module["items_url"] = origin + "/api/v1/courses/102/modules/" + std::to_string(moduleId) + "/items";
        module["items"] = items;
        module["state"] = m < 2 ? "started" : "locked";
        module["completed_at"] = nullptr;
        content.modules.push_back(std::move(module));
    }
    return content;
}

} // namespace demoschool::bigcourse
