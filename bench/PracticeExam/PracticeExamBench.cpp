// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Work the practice exam does on the main thread, against its 50 ms budget: decoding and
// normalising a 20-question reply, the normaliser on dense math text, and the layout of a long
// question when the window is resized.
#include "PracticeExam/ExamReply.h"
#include "PracticeExam/MathFlowLayout.h"
#include "PracticeExam/MathNormalizer.h"
#include "PracticeExam/MathTokens.h"

#include <QLoggingCategory>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;

// About 30 KB: 20 questions whose texts carry LaTeX, tokens and Unicode as a model writes them.
QString twentyQuestionReply()
{
    json questions = json::array();
    for (int i = 1; i <= 20; ++i) {
        const std::string n = std::to_string(i);
        json choices = json::array();
        for (const char *label : {"a", "b", "c", "d"})
            choices.push_back({{"label", label},
                               {"text", std::string("Choice ") + label + ": \\frac{x^2 - " + n + "}{x + 1} with $x_1 \\leq "
                                            "\\sqrt{" + n + "}$ and lim(x->0) of (x+1)/(x+2) as x^{n+1} grows"}});
        questions.push_back(
            {{"number", i},
             {"text", "Question " + n + ": evaluate $\\lim_{x \\to " + n + "} \\frac{x^2 - 16}{x - 4}$ where "
                      "⟨frac§x² − 16§x − 4⟩ is undefined at x = 4; compare with \\sqrt[3]{27} + \\alpha \\cdot "
                      "\\beta and (x² − 1)/(x − 1). Which of the following holds for every x >= 0 and x != 4? "
                      "Consider the sum \\sum_{i=1}^{n} i^2 and the integral \\int_0^1 x^2 dx as well."},
             {"type", i % 5 == 0 ? "true_false" : "multiple_choice"},
             {"choices", choices},
             {"correct_answer", "b"},
             {"explanation", "Correct answer: b) Factor x^2 - 16 = (x - 4)(x + 4), so \\frac{x^2 - 16}{x - 4} = x + 4 "
                             "for x \\neq 4, and the limit as x \\to 4 is 8. The other choices confuse "
                             "\\sqrt{16} with 16^{1/2} or drop the $\\pm$ sign; (a) ignores the domain, (c) "
                             "computes \\frac{16}{4} and (d) uses x_0 = 0 instead. See the lecture notes, "
                             "section " + n + ", on limits of rational functions and removable discontinuities."},
             {"topic", "Limits " + std::to_string(i % 4)},
             {"difficulty", i % 3 == 0 ? "hard" : "medium"},
             {"source", "Week " + n + " Slides"}});
    }
    return QString::fromStdString(
        json{{"title", "Practice Exam: Limits"}, {"topic", "Calculus"}, {"questions", questions}}.dump());
}

// About 30 KB of text thick with carets, underscores, dollars, parentheses and \frac.
QString denseMath()
{
    QString text;
    int i = 0;
    while (text.size() < 30000) {
        const QString n = QString::number(i++);
        text += QStringLiteral("$x^%1 + y_%1$ and \\frac{a_%1}{b^{2}} with (x+%1)/(x+2) then sqrt(%1) -> inf, "
                               "lim(x->%1) of x^{n+1} <= \\alpha_{n-1} ")
                    .arg(n);
    }
    return text;
}

void BM_DecodeAndNormaliseTwentyQuestions(benchmark::State &state)
{
    const QString reply = twentyQuestionReply();
    for (auto _ : state) {
        auto exam = ExamReply::parse(reply);
        benchmark::DoNotOptimize(exam);
        if (!exam || exam->questions.size() != 20)
            state.SkipWithError("reply did not decode");
    }
    state.counters["reply_bytes"] = double(reply.toUtf8().size());
}
BENCHMARK(BM_DecodeAndNormaliseTwentyQuestions)->Unit(benchmark::kMillisecond)->ComputeStatistics(
    "p95", [](const std::vector<double> &v) {
        std::vector<double> sorted = v;
        std::sort(sorted.begin(), sorted.end());
        return sorted[std::min(sorted.size() - 1, std::size_t(double(sorted.size()) * 0.95))];
    });

void BM_NormaliseDenseMath(benchmark::State &state)
{
    const QString text = denseMath();
    for (auto _ : state)
        benchmark::DoNotOptimize(MathNormalizer::normalize(text));
    state.counters["chars"] = double(text.size());
}
BENCHMARK(BM_NormaliseDenseMath)->Unit(benchmark::kMillisecond);

// A 200-piece question laid out once per resize step: parse, cut into pieces and arrange twice
// (size, then placement), as the view does.
void BM_LayoutTwoHundredPieces(benchmark::State &state)
{
    QString text;
    for (int i = 0; i < 180; ++i)
        text += QStringLiteral("word%1 ").arg(i);
    for (int i = 0; i < 20; ++i)
        text += QStringLiteral("⟨frac§x² − %1§x − 4⟩").arg(i);
    QList<QSizeF> sizes;
    for (const MathToken &token : MathText::parseTokens(text)) {
        if (token.kind == MathToken::Kind::plain)
            for (const QString &piece : MathText::wordPieces(token.arguments.first()))
                sizes.append(QSizeF(7.5 * piece.size(), 20));
        else
            sizes.append(QSizeF(48, 38));
    }
    double width = 300;
    for (auto _ : state) {
        const auto tokens = MathText::parseTokens(text);
        benchmark::DoNotOptimize(tokens);
        benchmark::DoNotOptimize(MathFlowLayout::arrange(width, sizes));
        benchmark::DoNotOptimize(MathFlowLayout::arrange(width, sizes));
        width = width >= 1400 ? 300 : width + 10;
    }
    state.counters["pieces"] = double(sizes.size());
}
BENCHMARK(BM_LayoutTwoHundredPieces)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    QLoggingCategory::setFilterRules(QStringLiteral("com.vemparisto.*=false"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
