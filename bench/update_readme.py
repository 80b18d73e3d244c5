"""update_readme.py TABLES README: replaces each table of TABLES in README.
A table is a block of lines starting with "|"; the one it replaces is the
block in README whose first row opens with the same cell, so that a table
may gain or lose columns. A table whose columns between the first and the
last are only some of those in README (a run of some games alone) replaces
only those cells, row by row, matched by their first cell; a row it lacks
keeps its cells."""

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


def cells(line):
    return [cell.strip() for cell in line.strip().strip("|").split("|")]


def merged(old, new):
    """new in place of old; or, where new has some of old's middle columns
    only, old with those cells taken from new."""
    old_header, new_header = cells(old[0]), cells(new[0])
    middle = new_header[1:-1]
    if new_header == old_header or not set(middle) < set(old_header[1:-1]):
        return new
    columns = [old_header.index(name) for name in middle]
    old_rows = [cells(line) for line in old[2:]]
    names = [row[0] for row in old_rows]
    previous = None
    for new_row in (cells(line) for line in new[2:]):
        # A row that is new comes after the one before it in new, its other
        # games' cells empty.
        if new_row[0] not in names:
            at = names.index(previous) + 1 if previous in names else len(names)
            old_rows.insert(at, [new_row[0]] + ["—"] * (len(old_header) - 2) + [new_row[-1]])
            names.insert(at, new_row[0])
        row = old_rows[names.index(new_row[0])]
        for position, column in enumerate(columns):
            row[column] = new_row[position + 1]
        previous = new_row[0]
    return old[:2] + ["| " + " | ".join(row) + " |" for row in old_rows]


tables, readme = sys.argv[1], sys.argv[2]
lines = open(readme, encoding="utf-8").read().splitlines()
for new in blocks(open(tables, encoding="utf-8").read().splitlines()):
    first_cell = new[0].split("|")[1]
    start = next(i for i, line in enumerate(lines)
                 if line.startswith("|") and line.split("|")[1] == first_cell)
    end = start
    while end < len(lines) and lines[end].startswith("|"):
        end += 1
    lines[start:end] = merged(lines[start:end], new)
open(readme, "w", encoding="utf-8").write("\n".join(lines) + "\n")
