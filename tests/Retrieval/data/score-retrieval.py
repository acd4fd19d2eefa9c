#!/usr/bin/env python3
# SPDX-FileCopyrightText: The Vemparisto developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""Scores retrieval on the labelled documentation courses.

Runs retrieval_eval (the app's own ingestion and retriever, see bench/Retrieval/RetrievalEval.cpp)
unless --result names its output, adds SQLite FTS5 BM25 over the same chunks, and prints
recall@5, recall@10 and MRR@10 for every mode, by question kind, for the tuning questions and the
held-out third separately.

A chunk answers a question when it comes from the question's document and contains its evidence
(compared without case and white space). Synonym questions must share no content word with any
chunk that answers them; the script says so when one does.

    score-retrieval.py --eval build/bench/bench/Retrieval/retrieval_eval [--model file.bin]
    score-retrieval.py --result result.json
    score-retrieval.py --eval ... --tuning-only   (while trying changes: the held-out third stays unseen)
"""
import argparse
import json
import os
import re
import sqlite3
import subprocess
import sys
import tempfile
from collections import defaultdict

HERE = os.path.dirname(os.path.abspath(__file__))
KINDS = ("wording", "paraphrase", "synonym")
MODES = (("app", "app (hybrid)"), ("vector", "vector only"), ("unfiltered", "vector only, no minimum score"), ("bm25", "app BM25, all chunks"),
         ("fts5", "FTS5 BM25"), ("fts5porter", "FTS5 BM25, porter"))

# The retriever's stop words, the chunk header's labels and question words that carry no topic.
STOP = set("""the a an is are was were be been being have has had do does did will would could should may might
shall can to of in for on with at by from as into about between through during before after above below and but
or not no nor so yet both either neither each every all any few more most other some such than too very just also
then this that these those it its i me my we our you your he she they them their what which who whom how when
where why title type tags lecture notes reading call called don per one two up against like get""".split())


def squash(text):
    text = text.lower().replace("\u2019", "'").replace("\u201c", '"').replace("\u201d", '"')
    return re.sub(r"\s+", "", text)


def stem(word):
    for suffix in ("ations", "ation", "ings", "ing", "ies", "ied", "ers", "er", "ed", "es", "ly", "s"):
        if word.endswith(suffix) and len(word) - len(suffix) >= 3:
            return word[: -len(suffix)]
    return word


def content_stems(text):
    return {stem(w) for w in re.findall(r"[^\W_]+", text.lower()) if len(w) > 1 and w not in STOP}


def fts5_rankings(result, questions, tokenizer, k):
    rankings = {}
    by_course = defaultdict(list)
    for q in questions:
        by_course[q["course"]].append(q)
    for course in result["courses"]:
        db = sqlite3.connect(":memory:")
        db.execute(f"CREATE VIRTUAL TABLE chunks USING fts5(id UNINDEXED, text, tokenize='{tokenizer}')")
        db.executemany("INSERT INTO chunks VALUES (?, ?)", [(c["id"], c["text"]) for c in course["chunks"]])
        for q in by_course[course["id"]]:
            words = sorted({w for w in re.findall(r"[^\W_]+", q["question"].lower())})
            match = " OR ".join('"' + w.replace('"', '""') + '"' for w in words)
            rows = db.execute("SELECT id FROM chunks WHERE chunks MATCH ? ORDER BY bm25(chunks) LIMIT ?", (match, k))
            rankings[q["id"]] = [row[0] for row in rows]
    return rankings


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--set", default=os.path.join(HERE, "documentation-courses.json"))
    parser.add_argument("--eval", help="the retrieval_eval executable to run")
    parser.add_argument("--model", help="word-vector file for retrieval_eval (the installed one by default)")
    parser.add_argument("--result", help="a result file retrieval_eval wrote before")
    parser.add_argument("--tuning-only", action="store_true",
                        help="score the tuning questions alone, so trying a change never shows the held-out third")
    parser.add_argument("--misses", action="store_true",
                        help="list the tuning questions the app misses in its top 10 (never the held-out ones)")
    args = parser.parse_args()

    labelled = json.load(open(args.set, encoding="utf-8"))
    if args.result:
        result = json.load(open(args.result, encoding="utf-8"))
    elif args.eval:
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "result.json")
            command = [args.eval, "--set", args.set, "--out", path] + (["--model", args.model] if args.model else [])
            subprocess.run(command, check=True)
            result = json.load(open(path, encoding="utf-8"))
    else:
        parser.error("give --eval or --result")

    k = result["k"]
    questions = labelled["questions"]
    chunks = {c["id"]: c for course in result["courses"] for c in course["chunks"]}
    relevant = {}
    problems = []
    for q in questions:
        item = "file_" + q["document"]
        evidence = squash(q["evidence"])
        relevant[q["id"]] = {cid for cid, c in chunks.items() if c["item"] == item and evidence in squash(c["text"])}
        if not relevant[q["id"]]:
            problems.append(f"{q['id']}: no chunk of {q['document']} holds its evidence")
        elif q["kind"] == "synonym":
            shared = set()
            for cid in relevant[q["id"]]:
                shared |= content_stems(q["question"]) & content_stems(chunks[cid]["text"])
            if shared:
                problems.append(f"{q['id']}: synonym question shares {sorted(shared)} with its passage")

    # A result written by an older retrieval_eval may lack some modes: those show as "—".
    rankings = {mode: {r["id"]: r[mode] for r in result["questions"] if mode in r}
                for mode in ("app", "vector", "bm25", "candidates", "unfiltered")}
    rankings["fts5"] = fts5_rankings(result, questions, "unicode61", k)
    rankings["fts5porter"] = fts5_rankings(result, questions, "porter unicode61", k)

    def scores(mode, selected):
        if not selected or not rankings[mode]:
            return None
        r5 = r10 = mrr = 0.0
        for q in selected:
            ranked = rankings[mode].get(q["id"], [])
            rank = next((i + 1 for i, cid in enumerate(ranked[:10]) if cid in relevant[q["id"]]), None)
            r5 += rank is not None and rank <= 5
            r10 += rank is not None
            mrr += 1.0 / rank if rank else 0.0
        n = len(selected)
        return r5 / n, r10 / n, mrr / n

    print(f"Model: {result['model']}")
    print(f"Query embedding {result['queryEmbedMicroseconds']:.1f} µs, whole retrieve {result['retrieveMicroseconds']:.1f} µs "
          f"(means over {len(questions)} questions, unoptimised for timing; see the benchmark for latency)")
    for course in result["courses"]:
        print(f"Course {course['id']}: {course['items']} documents, {len(course['chunks'])} chunks, ingested in "
              f"{course['ingestMs']:.0f} ms")
    splits = [("tuning", [q for q in questions if not q["heldOut"]])]
    if not args.tuning_only:
        splits += [("held out", [q for q in questions if q["heldOut"]]), ("all", questions)]
    for split, selected in splits:
        if not selected:
            continue  # a set written only for reporting has no tuning questions
        print(f"\n### {split.capitalize()} questions ({len(selected)})\n")
        header = "| mode | " + " | ".join(f"{kind} ({sum(q['kind'] == kind for q in selected)})" for kind in KINDS) + " | all |"
        print(header)
        print("|---" * (len(KINDS) + 2) + "|")
        for mode, label in MODES:
            cells = []
            for kind in KINDS + (None,):
                s = scores(mode, [q for q in selected if kind is None or q["kind"] == kind])
                cells.append("—" if s is None else f"{s[0]:.3f} / {s[1]:.3f} / {s[2]:.3f}")
            print(f"| {label} | " + " | ".join(cells) + " |")
        print("\n(each cell: recall@5 / recall@10 / MRR@10)")
        found = sum(bool(set(rankings["candidates"][q["id"]]) & relevant[q["id"]]) for q in selected)
        line = (f"the candidates (the vector search's 15 and the best K of the course's BM25) hold the answer for "
                f"{found / len(selected):.3f} of these questions")
        if rankings["unfiltered"]:
            unfiltered = sum(bool(set(rankings["unfiltered"][q["id"]]) & relevant[q["id"]]) for q in selected)
            line += f" (the vector search's 15 without the minimum score: {unfiltered / len(selected):.3f})"
        print(line)
        # The blend must not push out what the vector search alone ranks well.
        for kind in KINDS:
            kept = [q for q in selected if q["kind"] == kind and set(rankings["vector"].get(q["id"], [])[:10]) & relevant[q["id"]]]
            lost = [q["id"] for q in kept if not set(rankings["app"].get(q["id"], [])[:10]) & relevant[q["id"]]]
            if kept:
                print(f"{kind}: of {len(kept)} answers in the vector search's top 10, the app's top 10 lost {len(lost)}"
                      + (f" ({', '.join(lost)})" if lost and split == "tuning" else ""))
    if args.misses:
        print("\nApp misses among the tuning questions (not in its top 10):")
        for q in questions:
            if not q["heldOut"] and not set(rankings["app"][q["id"]][:10]) & relevant[q["id"]]:
                print(f"  {q['id']} [{q['kind']}{', held out' if q['heldOut'] else ''}] {q['question']}")
    if problems:
        print("\nProblems with the labelled set:", file=sys.stderr)
        for problem in problems:
            print("  " + problem, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
