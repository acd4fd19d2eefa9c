#!/usr/bin/env python3
# SPDX-FileCopyrightText: The Vemparisto developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""Writes weekly-interval-rules.txt: weekly rules with an INTERVAL or BYSETPOS, expanded by python-dateutil.

The calendar tests read the file as it is committed and never run this script; run it again only
to change the set of rules:  python3 weekly-interval-rules.py > weekly-interval-rules.txt
"""
import dateutil
from datetime import datetime, timedelta
from dateutil.rrule import rrulestr

WINDOW_START = datetime(2025, 3, 1)
WINDOW_END = datetime(2025, 4, 13)
WEEKDAYS = ["MO", "TU", "WE", "TH", "FR", "SA", "SU"]
BYDAYS = [["SU"], ["MO"], ["SA"], ["SA", "SU"], ["MO", "SU"], ["TU", "TH"], ["MO", "WE", "FR"], ["TH", "SU"]]
# Monday 2025-03-03 to Sunday 2025-03-09 at 10:00, and the same weekdays in January 2001.
STARTS = [datetime(2025, 3, 3 + d, 10) for d in range(7)]
LONG_AGO = [datetime(2001, 1, 1 + d, 10) for d in range(7)]


def stamp(moment):
    return moment.strftime("%Y%m%dT%H%M%S")


def rules():
    for wkst in [None] + WEEKDAYS:
        for interval in (2, 3):
            for byday in BYDAYS:
                rule = f"FREQ=WEEKLY;INTERVAL={interval};BYDAY={','.join(byday)}"
                yield (rule + f";WKST={wkst}" if wkst else rule), STARTS
    # Counted, and from long before the window: uncounted, and with a COUNT that runs out within it.
    for wkst in [None, "SU", "WE"]:
        for byday in (["SU"], ["MO", "SU"], ["TU", "TH"]):
            rule = f"FREQ=WEEKLY;INTERVAL=2;BYDAY={','.join(byday)}" + (f";WKST={wkst}" if wkst else "")
            yield rule + ";COUNT=5", STARTS
            yield rule, LONG_AGO
            yield rule + f";COUNT={632 * len(byday)}", LONG_AGO
    for byday in (["SU"], ["MO", "SU"]):
        yield f"FREQ=WEEKLY;INTERVAL=2;BYDAY={','.join(byday)};UNTIL=20250330T000000", STARTS
    # BYSETPOS picks among each week's times (days, and hours where the rule names them).
    for rule in ("INTERVAL=2;BYDAY=MO,WE,FR;BYSETPOS=-1", "BYDAY=MO,WE,FR;BYSETPOS=-1", "BYDAY=MO,WE,FR;BYSETPOS=1",
                 "INTERVAL=2;BYDAY=TU,TH,SA,SU;BYSETPOS=1,-1;WKST=SU", "BYDAY=MO,TU,WE,TH,FR;BYSETPOS=2,-2",
                 "INTERVAL=3;BYDAY=MO,FR;BYHOUR=9,15;BYSETPOS=-1", "BYDAY=MO,WE;BYHOUR=8,12,17;BYSETPOS=3,4",
                 "BYDAY=SA,SU;BYSETPOS=5", "BYDAY=MO,TU,WE,TH,FR,SA,SU;BYMONTH=3;BYSETPOS=-1",
                 "INTERVAL=2;BYDAY=MO,WE,FR;BYSETPOS=-1;COUNT=3", "BYDAY=TU,FR;BYSETPOS=1;UNTIL=20250325T000000"):
        yield "FREQ=WEEKLY;" + rule, STARTS + LONG_AGO
    # A large INTERVAL: its weeks in the window are reached directly, however far apart.
    every_day = "BYDAY=MO,TU,WE,TH,FR,SA,SU"
    yield f"FREQ=WEEKLY;INTERVAL=32767;{every_day}", STARTS + LONG_AGO
    for weeks, rule in ((1000, f"INTERVAL=1000;{every_day}"), (1000, f"INTERVAL=1000;{every_day};COUNT=10"),
                        (500, "INTERVAL=500;BYDAY=TU,TH;BYSETPOS=-1"), (2000, "INTERVAL=2000;BYDAY=MO;WKST=SU")):
        yield "FREQ=WEEKLY;" + rule, [start - timedelta(weeks=weeks) for start in STARTS[::3]]


print(f"# Weekly rules with an INTERVAL or BYSETPOS as python-dateutil {dateutil.__version__} expands them (RFC 5545: weeks")
print("# begin on WKST, Monday by default; DTSTART appears only when the rule holds it). Written by")
print("# weekly-interval-rules.py. Times are local times of the event's zone; each line is the rule,")
print(f"# DTSTART, then every occurrence from {stamp(WINDOW_START)} up to {stamp(WINDOW_END)}.")
for rule, starts in rules():
    for start in starts:
        expanded = rrulestr(rule, dtstart=start).between(WINDOW_START, WINDOW_END, inc=True)
        print(" ".join([rule, stamp(start)] + [stamp(moment) for moment in expanded]))
