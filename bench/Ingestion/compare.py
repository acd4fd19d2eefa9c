#!/usr/bin/env python3
# SPDX-FileCopyrightText: The Vemparisto developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""Speed and word agreement of the document parsers against common command-line tools.

Needs poppler-utils (pdftotext, pdfinfo), pandoc and docx2txt, and for the long PDFs made at run
time groff, enscript, ghostscript and libreoffice-writer (see make-long-pdfs.sh), installed by hand.
    python3 bench/Ingestion/compare.py build/bench/bench/Ingestion/ingestion_bench [--rounds N]

Two comparisons, both reported, each as ratios measured in the same run:
- process against process: `ingestion_extract FILE` (the parsers as a command-line tool: start,
  parse, print) against the tool's own process on the same file, the two run alternately, N rounds;
- in-process against in-process (PDF only): the app's parser against pdftotext's own code path
  inside the benchmark's process (poppler's PDFDoc and TextOutputDev, one thread; needs
  libpoppler-private-dev, else poppler's C++ API on one thread stands in), Google Benchmark
  repetitions interleaved.
- the app's real PDF path (the parser registry: the text parser, then the math-corruption check
  over the whole text) against `PDFParser` alone and against pdftotext, in-process (interleaved
  repetitions, ratio per repetition) and as processes (`ingestion_extract_registry FILE`
  alternating with `ingestion_extract FILE` and with `pdftotext FILE -`); `--registry-only` runs
  just these.
The machine may be shared: every figure is a median with its range over the rounds.
Prints Markdown tables for docs/perf/ingestion.md.
"""
import argparse, collections, json, os, re, resource, statistics, subprocess, sys, tempfile, time

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.normpath(os.path.join(HERE, "..", "..", "tests", "Ingestion", "fixtures"))

parser = argparse.ArgumentParser()
parser.add_argument("bench")
parser.add_argument("--rounds", type=int, default=15)
parser.add_argument("--repetitions", type=int, default=5)
parser.add_argument("--long-pdfs", help="folder of PDFs made earlier by make-long-pdfs.sh")
parser.add_argument("--registry-only", action="store_true", help="only the registry path's figures")
args = parser.parse_args()
BENCH = args.bench
EXTRACT = os.path.join(os.path.dirname(os.path.abspath(BENCH)), "ingestion_extract")
EXTRACT_REGISTRY = os.path.join(os.path.dirname(os.path.abspath(BENCH)), "ingestion_extract_registry")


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


def works(cmd):
    return subprocess.run(cmd, capture_output=True).returncode == 0


def timed(cmd):
    """Wall and CPU seconds of one run of a command (output read and dropped, as a pipe would)."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    subprocess.run(cmd, check=True, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    wall = time.perf_counter() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return wall, (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)


def race(ours_cmd, theirs_cmd, rounds):
    """Alternating runs (ours first on even rounds, theirs first on odd ones); per-round ratios."""
    timed(ours_cmd), timed(theirs_cmd)  # warm the page cache and the dynamic loader
    ours, theirs, ratios = [], [], []
    for i in range(rounds):
        if i % 2 == 0:
            a, b = timed(ours_cmd), timed(theirs_cmd)
        else:
            b, a = timed(theirs_cmd), timed(ours_cmd)
        ours.append(a)
        theirs.append(b)
        ratios.append(b[0] / a[0])
    return ours, theirs, ratios


def spread(values, scale=1.0, digits=0):
    values = sorted(v * scale for v in values)
    fmt = f"{{:.{digits}f}}"
    return f"{fmt.format(statistics.median(values))} ({fmt.format(values[0])}–{fmt.format(values[-1])})"


def pages(path):
    return int(re.search(r"Pages:\s+(\d+)", run(["pdfinfo", path])).group(1))


def in_process(pdfs, pattern="BM_Pdf[A-Za-z]*/"):
    """Google Benchmark times (seconds) of each PDF benchmark, one list entry per repetition."""
    out = run([BENCH, f"--benchmark_filter={pattern}", "--benchmark_format=json",
               f"--benchmark_repetitions={args.repetitions}", "--benchmark_enable_random_interleaving=true",
               "--benchmark_min_time=0.5"] + ["--file=" + p for p in pdfs])
    out = out[out.index("{"):]  # Qt may print a notice first
    result = collections.defaultdict(list)
    for b in json.loads(out)["benchmarks"]:
        if b.get("run_type") != "iteration":
            continue
        kind, name = b["name"].split("/")[0][len("BM_"):].removeprefix("Pdf"), b["name"].split("/")[1]
        unit = {"ms": 1e-3, "us": 1e-6, "ns": 1e-9}[b["time_unit"]]
        result[(kind, name)].append(b["real_time"] * unit)
    return result


def load():
    return "/".join(f"{x:.1f}" for x in os.getloadavg())


with tempfile.TemporaryDirectory() as tmp:
    long_dir = args.long_pdfs
    if not long_dir:
        long_dir = os.path.join(tmp, "long")
        subprocess.run(["sh", os.path.join(HERE, "make-long-pdfs.sh"), long_dir], check=True)
    long_pdfs = sorted(os.path.join(long_dir, n) for n in os.listdir(long_dir) if n.endswith(".pdf"))
    short_pdfs = [os.path.join(FIXTURES, n) for n in ("lecture.pdf", "ligatures.pdf", "eigenvalues.pdf")]
    pdfs = short_pdfs + long_pdfs

    print(f"load average at the start: {load()}  (cores: {os.cpu_count()})\n")

    print("The app's real PDF path (registry: text parser + math-corruption check) against `PDFParser` alone "
          f"and pdftotext's code path, in-process ({args.repetitions} interleaved repetitions; ms, median (range); "
          "ratios per repetition)\n")
    times = in_process(long_pdfs, "BM_(PdfApp|PdfRegistry|PdfPdftotext|MathCheck)/")
    print("| document | pages | PDFParser | registry path | registry ÷ PDFParser | math check alone | "
          "pdftotext in-process | registry speed-up vs pdftotext in-process |")
    print("|---|---|---|---|---|---|---|---|")
    for p in long_pdfs:
        n = os.path.basename(p)
        app, reg, check = times[("App", n)], times[("Registry", n)], times[("MathCheck", n)]
        base = times.get(("Pdftotext", n), [])
        ratios = [r / a for a, r in zip(app, reg)]
        vs = f"{spread([b / r for r, b in zip(reg, base)], digits=2)}×" if base else "–"
        print(f"| {n} | {pages(p)} | {spread(app, 1e3)} | {spread(reg, 1e3)} | {spread(ratios, digits=3)}× | "
              f"{spread(check, 1e3, 2)} | {spread(base, 1e3) if base else '–'} | {vs} |")
    print(f"\nload average: {load()}\n")
    print("The registry path as a process against `ingestion_extract` (PDFParser alone) and `pdftotext`, "
          f"{args.rounds} alternating rounds; wall ms, median (range); ratio per round\n")
    print("| document | registry: ms | PDFParser: ms | registry ÷ PDFParser | pdftotext: ms | registry speed-up vs pdftotext |")
    print("|---|---|---|---|---|---|")
    for p in long_pdfs:
        reg_cmd = [EXTRACT_REGISTRY, p]
        reg, plain, ratios = race(reg_cmd, [EXTRACT, p], args.rounds)
        reg2, theirs, speedups = race(reg_cmd, ["pdftotext", "-enc", "UTF-8", p, "-"], args.rounds)
        print(f"| {os.path.basename(p)} | {spread([r[0] for r in reg + reg2], 1e3)} | {spread([q[0] for q in plain], 1e3)} | "
              f"{spread([1 / r for r in ratios], digits=3)}× | {spread([t[0] for t in theirs], 1e3)} | "
              f"{spread(speedups, digits=2)}× |")
    print(f"\nload average: {load()}\n")
    if args.registry_only:
        sys.exit(0)
    print("PDF text, process against process (`ingestion_extract FILE` against `pdftotext FILE -`), "
          f"{args.rounds} alternating rounds; wall ms, median (range); speed-up per round\n")
    print("| document | pages | ours: ms | ours: CPU ms | pdftotext: ms | pdftotext: CPU ms | speed-up | word F1 vs pdftotext |")
    print("|---|---|---|---|---|---|---|---|")
    for p in pdfs:
        ours_cmd, theirs_cmd = [EXTRACT, p], ["pdftotext", "-enc", "UTF-8", p, "-"]
        ours, theirs, ratios = race(ours_cmd, theirs_cmd, args.rounds)
        score = f1(run(ours_cmd), run(theirs_cmd))
        print(f"| {os.path.basename(p)} | {pages(p)} | {spread([o[0] for o in ours], 1e3)} | "
              f"{spread([o[1] for o in ours], 1e3)} | {spread([t[0] for t in theirs], 1e3)} | "
              f"{spread([t[1] for t in theirs], 1e3)} | {spread(ratios, digits=2)}× | {score:.3f} |")

    print()
    print("PDF text, in-process against in-process (Google Benchmark, "
          f"{args.repetitions} interleaved repetitions; ms, median (range))\n")
    times = in_process(long_pdfs)
    baseline = "Pdftotext" if any(k == "Pdftotext" for k, _ in times) else "PopplerCpp"
    print(f"baseline: {'pdftotext’s code path (PDFDoc + TextOutputDev)' if baseline == 'Pdftotext' else 'poppler-cpp, one thread'}\n")
    print("| document | app | app, one thread | pdftotext in-process | poppler-cpp, one thread | QtPdf | "
          "speed-up vs pdftotext in-process | QtPdf vs pdftotext in-process | four at once, each: app one thread | "
          "four at once, each: QtPdf |")
    print("|---|---|---|---|---|---|---|---|---|---|")
    for p in long_pdfs:
        n = os.path.basename(p)
        app, one, base, cpp, qt = (times[(k, n)] for k in ("App", "AppOneThread", baseline, "PopplerCpp", "QtPdf"))
        ratios = [b / a for a, b in zip(app, base)]
        qt_ratios = [b / q for q, b in zip(qt, base)]
        print(f"| {n} | {spread(app, 1e3)} | {spread(one, 1e3)} | {spread(base, 1e3)} | {spread(cpp, 1e3)} | "
              f"{spread(qt, 1e3)} | {spread(ratios, digits=2)}× | {spread(qt_ratios, digits=2)}× | "
              f"{spread(times[('AppOneThreadFourAtOnce', n)], 1e3)} | {spread(times[('QtPdfFourAtOnce', n)], 1e3)} |")

    print()
    docs = [os.path.join(FIXTURES, n) for n in ("lecture.docx", "study-guide.docx", "study-guide-zip64.docx")]
    slides = [os.path.join(FIXTURES, n) for n in ("thermodynamics.pptx", "cell-division.pptx")]
    print("Word and PowerPoint, process against process; wall ms, median (range); speed-up per round\n")
    print("| document | ours: ms | pandoc: ms | speed-up vs pandoc | docx2txt: ms | speed-up vs docx2txt | "
          "word F1 vs docx2txt | docx2txt words found | word F1 vs pandoc |")
    print("|---|---|---|---|---|---|---|---|---|")
    for p in docs:
        ours_cmd = [EXTRACT, p]
        pandoc_cmd, docx2txt_cmd = ["pandoc", "-t", "plain", p], ["docx2txt", p, "-"]
        ours2, docx2txt, docx2txt_ratios = race(ours_cmd, docx2txt_cmd, args.rounds)
        text, reference = run(ours_cmd), run(docx2txt_cmd)
        if works(pandoc_cmd):
            ours, pandoc, pandoc_ratios = race(ours_cmd, pandoc_cmd, args.rounds)
            pandoc_figures = (f"{spread([t[0] for t in pandoc], 1e3, 1)} | {spread(pandoc_ratios, digits=1)}× ",
                              f"{f1(text, run(pandoc_cmd)):.3f}")
        else:
            ours, pandoc_figures = [], ("pandoc fails on this file | – ", "–")
        print(f"| {os.path.basename(p)} | {spread([o[0] for o in ours + ours2], 1e3, 1)} | {pandoc_figures[0]}| "
              f"{spread([t[0] for t in docx2txt], 1e3, 1)} | {spread(docx2txt_ratios, digits=1)}× | "
              f"{f1(text, reference):.3f} | {recall(text, reference):.3f} | {pandoc_figures[1]} |")
    for p in slides:
        ours = [timed([EXTRACT, p])[0] for _ in range(args.rounds)]
        print(f"| {os.path.basename(p)} | {spread(ours, 1e3, 1)} | (pandoc 2.17 reads no PPTX) | – | "
              "(docx2txt reads no PPTX) | – | – | – | – |")
    print(f"\nload average at the end: {load()}")
