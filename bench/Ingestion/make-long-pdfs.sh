#!/bin/sh
# SPDX-FileCopyrightText: The Vemparisto developers
# SPDX-License-Identifier: GPL-3.0-or-later
# Makes three long PDFs (100+ pages) from Debian's own documentation, each by another tool, for
# the PDF text benchmarks. Nothing here is committed: the files are made at benchmark time.
#   sh bench/Ingestion/make-long-pdfs.sh <output folder>
# Needs groff, enscript, ghostscript (ps2pdf), libreoffice-writer and bash's manual page.
set -eu
out=${1:?output folder}
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
manual=$(man -w bash 2>/dev/null || echo /usr/share/man/man1/bash.1.gz)

# groff's own PDF writer, A5 pages: about 200 pages of typeset manual.
zcat "$manual" | groff -man -Tpdf -dpaper=a5 -P-pa5 > "$out/groff-bash.pdf" 2>/dev/null

# The same manual as plain text, typeset by enscript (PostScript) and turned into PDF by
# Ghostscript: about 120 pages of monospaced text.
zcat "$manual" | groff -man -Tutf8 2>/dev/null | col -bx > "$work/bash.txt"
enscript -q -B -f Courier11 -p "$work/bash.ps" "$work/bash.txt"
ps2pdf "$work/bash.ps" "$out/enscript-bash.pdf"

# The plain text through LibreOffice Writer: about 105 pages.
soffice --headless -env:UserInstallation="file://$work/profile" --convert-to pdf --outdir "$work" "$work/bash.txt" >/dev/null 2>&1
mv "$work/bash.pdf" "$out/libreoffice-bash.pdf"
