"""update_readme.py TABLE README: replaces the table in README, the block of
lines starting with "|" from the row that opens TABLE, by the lines of TABLE."""

import sys

table, readme = sys.argv[1], sys.argv[2]
new = open(table, encoding="utf-8").read().splitlines()
lines = open(readme, encoding="utf-8").read().splitlines()
start = lines.index(new[0])
end = start
while end < len(lines) and lines[end].startswith("|"):
    end += 1
lines[start:end] = new
open(readme, "w", encoding="utf-8").write("\n".join(lines) + "\n")
