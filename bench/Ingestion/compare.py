#!/usr/bin/env python3
# SPDX-FileCopyrightText: The Vemparisto developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""Speed and word agreement of the document parsers against common command-line tools.

Needs pdftotext and pdfunite (poppler-utils), pandoc and docx2txt, installed by hand.
    python3 bench/Ingestion/compare.py build/parsers/bench/Ingestion/ingestion_bench
Prints a Markdown table for docs/perf/ingestion.md.
"""
import collections, json, os, re, subprocess, sys, tempfile, time

BENCH = sys.argv[1]
HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.normpath(os.path.join(HERE, "..", "..", "tests", "Ingestion", "fixtures"))
RUNS = 20


def words(text):
    tokens = (re.sub(r"^\W+|\W+$", "", t).lower() for t in text.split())
    return collections.Counter(t for t in tokens if t)


def f1(ours, theirs):
    a, b = words(ours), words(theirs)
    common = sum((a & b).values())
    if not common:
        return 0.0
    precision, recall = common / sum(a.values()), common / sum(b.values())
    return 2 * precision * recall / (precision + recall)


def recall(ours, theirs):
    a, b = words(ours), words(theirs)
    return sum((a & b).values()) / max(1, sum(b.values()))


def run(cmd):
    return subprocess.run(cmd, check=True, capture_output=True, text=True).stdout


def tool_seconds(cmd):
    start = time.perf_counter()
    for _ in range(RUNS):
        subprocess.run(cmd, check=True, capture_output=True)
    return (time.perf_counter() - start) / RUNS


def ours(path):
    return run([BENCH, "--extract", path])


def our_seconds(paths):
    out = run([BENCH, "--benchmark_filter=File/", "--benchmark_format=json"] + ["--file=" + p for p in paths])
    result = {}
    out = out[out.index("{"):]  # Qt may print a notice first
    for b in json.loads(out)["benchmarks"]:
        name = b["name"].split("/", 1)[1]
        unit = {"ms": 1e-3, "us": 1e-6, "ns": 1e-9}[b["time_unit"]]
        result[name] = b["real_time"] * unit
    return result


def pages(path):
    info = run(["pdfinfo", path])
    return int(re.search(r"Pages:\s+(\d+)", info).group(1))


with tempfile.TemporaryDirectory() as tmp:
    pdfs = [os.path.join(FIXTURES, n) for n in ("lecture.pdf", "ligatures.pdf", "eigenvalues.pdf")]
    # A longer document too, so that process start-up does not dominate the tool's time.
    book = os.path.join(tmp, "book.pdf")
    subprocess.run(["pdfunite"] + [p for p in pdfs for _ in range(20)] + [book], check=True)
    pdfs.append(book)
    docs = [os.path.join(FIXTURES, n) for n in ("lecture.docx", "lecture-streamed.docx")]
    slides = [os.path.join(FIXTURES, "thermodynamics.pptx")]

    timing = our_seconds(pdfs + docs + slides)
    print("| document | pages | ours: pages/s | pdftotext: pages/s | speed-up | word F1 vs pdftotext |")
    print("|---|---|---|---|---|---|")
    for p in pdfs:
        n = pages(p)
        theirs = tool_seconds(["pdftotext", "-enc", "UTF-8", p, "-"])
        score = f1(ours(p), run(["pdftotext", "-enc", "UTF-8", p, "-"]))
        print(f"| {os.path.basename(p)} | {n} | {n / timing[os.path.basename(p)]:.0f} | {n / theirs:.0f} | "
              f"{theirs / timing[os.path.basename(p)]:.1f}× | {score:.3f} |")
    print()
    print("| document | ours | pandoc | speed-up | word F1 vs docx2txt | docx2txt words found |")
    print("|---|---|---|---|---|---|")
    for p in docs:
        theirs = tool_seconds(["pandoc", "-t", "plain", p])
        reference = run(["docx2txt", p, "-"])
        score, found = f1(ours(p), reference), recall(ours(p), reference)
        print(f"| {os.path.basename(p)} | {timing[os.path.basename(p)] * 1e3:.3f} ms | {theirs * 1e3:.1f} ms | "
              f"{theirs / timing[os.path.basename(p)]:.0f}× | {score:.3f} | {found:.3f} |")
    for p in slides:
        print(f"| {os.path.basename(p)} | {timing[os.path.basename(p)] * 1e3:.3f} ms | (pandoc reads no PPTX) | – | – | – |")
