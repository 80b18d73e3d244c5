"""update_readme.py TABLES README: replaces each table of TABLES in README.
A table is a block of lines starting with "|"; the one it replaces is the
block in README whose first row opens with the same cell, so that a table
may gain or lose columns."""

import sys


def blocks(lines):
    """The tables of lines, each a list of its lines."""
    found, current = [], []
    for line in lines + [""]:
        if line.startswith("|"):
            current.append(line)
        elif current:
            found.append(current)
            current = []
    return found


tables, readme = sys.argv[1], sys.argv[2]
lines = open(readme, encoding="utf-8").read().splitlines()
for new in blocks(open(tables, encoding="utf-8").read().splitlines()):
    first_cell = new[0].split("|")[1]
    start = next(i for i, line in enumerate(lines)
                 if line.startswith("|") and line.split("|")[1] == first_cell)
    end = start
    while end < len(lines) and lines[end].startswith("|"):
        end += 1
    lines[start:end] = new
open(readme, "w", encoding="utf-8").write("\n".join(lines) + "\n")
