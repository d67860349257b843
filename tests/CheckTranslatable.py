#!/usr/bin/env python3
"""Fails when a Cyrillic string literal in the sources is not gathered for the translators.

Runs lupdate over the sources into a .ts of its own and compares it with every string literal in them
that holds a Cyrillic letter: each must be in a message lupdate found in the same file, a few lines above
it at most (a text that spans lines, or arguments before it), or be one of the data texts below.
Usage: CheckTranslatable.py LUPDATE SOURCE_DIR [WORK_DIR]
"""

import os
import re
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ElementTree

# Texts that are data, not words for the user: a translation would change what is stored or compared.
# (file below the sources, the literal's text, why)
DATA_TEXTS = [
    ("core/PackageFile.cpp", "# Квеллора: пакет\n",
     "the package file's first line: the file's bytes, the same in every language"),
    ("core/PendingJournalRows.cpp", "# Квеллора: строки журнала, которые он ещё не принял\n",
     "the first line of the journal's waiting rows: the file's bytes, the same in every language"),
    ("shell/Autostart.cpp", "Name=Квеллора\n",
     "the autostart entry's bytes, which are compared with the file to tell whether it is the program's own"),
    ("shell/Autostart.cpp", "Comment=Считает время в сети по предоплаченной карте доступа с начала сеанса\n",
     "the same entry's next line"),
]

# How far above a literal the start of its tr() or translate() may be: a call whose text continues on the
# next lines, or whose context and text stand on lines of their own.
LINES_ABOVE = 4

RAW = re.compile(r'(?:u8|u|U|L)?R"([^()\\ ]{0,16})\(')
LITERAL = re.compile(r'(?:u8|u|U|L)?"((?:[^"\\\n]|\\.)*)"')
CYRILLIC = re.compile("[\u0400-\u04ff]")
ESCAPES = {"n": "\n", "t": "\t", '"': '"', "\\": "\\", "'": "'", "r": "\r", "0": "\0"}


def code_literals(text):
    """(line, literal text) of every string literal outside comments and character literals."""
    found = []
    i, line, length = 0, 1, len(text)
    while i < length:
        c = text[i]
        if c == "\n":
            line += 1
            i += 1
        elif text.startswith("//", i):
            end = text.find("\n", i)
            i = length if end < 0 else end
        elif text.startswith("/*", i):
            end = text.find("*/", i + 2)
            end = length if end < 0 else end + 2
            line += text.count("\n", i, end)
            i = end
        elif RAW.match(text, i) and not (i > 0 and (text[i - 1].isalnum() or text[i - 1] == "_")):
            match = RAW.match(text, i)
            end = text.find(")" + match.group(1) + '"', match.end())
            end = length if end < 0 else end
            found.append((line, text[match.end():end]))
            line += text.count("\n", i, end)
            i = end + len(match.group(1)) + 2
        elif c == "'" and not (i > 0 and (text[i - 1].isalnum())):
            match = re.compile(r"'(?:[^'\\\n]|\\.)*'").match(text, i)
            i = match.end() if match else i + 1
        elif c == '"' or (c in "uUL" and LITERAL.match(text, i) and not (i > 0 and (text[i - 1].isalnum() or text[i - 1] == "_"))):
            match = LITERAL.match(text, i)
            if not match:
                i += 1
                continue
            raw = match.group(1)
            value = re.sub(r"\\(.)", lambda m: ESCAPES.get(m.group(1), m.group(1)), raw)
            found.append((line, value))
            i = match.end()
        else:
            i += 1
    return found


def gathered(lupdate, source_dir, work_dir):
    """{absolute file: [(line, source text)]} of the messages lupdate gathers."""
    ts = os.path.join(work_dir, "gathered.ts")
    if os.path.exists(ts):
        os.remove(ts)
    result = subprocess.run(
        [lupdate, "-silent", "-recursive", "-extensions", "cpp,h", "-source-language", "ru",
         "-locations", "absolute", "-I", source_dir, source_dir, "-ts", ts],
        stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    warnings = [l for l in result.stdout.splitlines() if l.strip()]
    if result.returncode != 0 or not os.path.exists(ts):
        sys.exit("lupdate failed:\n" + "\n".join(warnings))
    root = ElementTree.parse(ts).getroot()
    if root.get("sourcelanguage") != "ru":
        sys.exit("the .ts does not name Russian as its source language")
    messages = {}
    for message in root.iter("message"):
        source = message.findtext("source") or ""
        for location in message.iter("location"):
            path = os.path.normpath(os.path.join(work_dir, location.get("filename")))
            messages.setdefault(path, []).append((int(location.get("line")), source))
    return messages, warnings


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    lupdate, source_dir = sys.argv[1], os.path.abspath(sys.argv[2])
    with tempfile.TemporaryDirectory() as scratch:
        work_dir = os.path.abspath(sys.argv[3]) if len(sys.argv) > 3 else scratch
        os.makedirs(work_dir, exist_ok=True)
        messages, warnings = gathered(lupdate, source_dir, work_dir)
    data = {(os.path.join(source_dir, f), text) for f, text, _ in DATA_TEXTS}
    missing = []
    seen = set()
    for folder, _, files in os.walk(source_dir):
        for name in sorted(files):
            if not name.endswith((".cpp", ".h")):
                continue
            path = os.path.join(folder, name)
            # tr() and lupdate read the texts as UTF-8.
            try:
                with open(path, encoding="utf-8") as source:
                    literals = code_literals(source.read())
            except UnicodeDecodeError as error:
                missing.append(f"{os.path.relpath(path, source_dir)}: not UTF-8 ({error})")
                continue
            for line, value in literals:
                if not CYRILLIC.search(value):
                    continue
                if (path, value) in data:
                    seen.add((path, value))
                    continue
                if not any(line - LINES_ABOVE <= at <= line and value in text
                           for at, text in messages.get(path, [])):
                    missing.append(f"{os.path.relpath(path, source_dir)}:{line}: {value!r}")
    for warning in warnings:
        print("lupdate:", warning)
    # The list stays short: an entry whose text has gone or become translatable goes with it.
    for path, value in sorted(data - seen):
        missing.append(f"{os.path.relpath(path, source_dir)}: {value!r} is listed as data but not in the file")
    if missing:
        print("Texts the translators would not see (outside tr() or translate()), or a list gone stale:")
        print("\n".join(missing))
        return 1
    return 1 if warnings else 0


if __name__ == "__main__":
    sys.exit(main())
