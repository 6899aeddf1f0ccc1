#!/usr/bin/env python3
"""Shares of a program's instructions from `callgrind_annotate --inclusive=yes
--tree=caller` output: the report formatter (the calls into FWrite, FFormat,
the single-field helpers and FixedText from outside them, with all they call),
the energy (the calls into CalcEnergy and CalcEnergyGrad) and the bond and
angle histograms printed after a local optimisation."""
import re
import sys

LINE = re.compile(r"^\s*([\d,]+)\s+\(\s*[\d.]+%\)\s+([<*>])\s+(?:\S*?:)?(.*?)(?: \(\d+x\))?(?: \[[^\]]*\])?\s*$")
TOTAL = re.compile(r"^\s*([\d,]+)\s+\(100\.0%\)\s+PROGRAM TOTALS")
GROUPS = {
    "formatter": re.compile(r"^torvan::(FWrite|FFormat|FmtI|FmtF|FmtE|FmtD|Fmt1PD|FmtG|FmtA|FixedText)\b"),
    "energy": re.compile(r"^torvan::(CalcEnergy|CalcEnergyGrad)\("),
    "histograms": re.compile(r"^torvan::BondAngleHistograms\("),
}


def shares(lines):
    total = 0
    spent = dict.fromkeys(GROUPS, 0)
    callers = []
    for line in lines:
        m = TOTAL.match(line)
        if m:
            total = int(m.group(1).replace(",", ""))
            continue
        m = LINE.match(line)
        if not m:
            callers = []
            continue
        cost, kind, name = int(m.group(1).replace(",", "")), m.group(2), m.group(3)
        if kind == "<":
            callers.append((cost, name))
            continue
        if kind == "*":
            for group, pattern in GROUPS.items():
                if pattern.match(name):
                    spent[group] += sum(c for c, caller in callers if not pattern.match(caller))
        callers = []
    return total, spent


def main():
    with open(sys.argv[1], encoding="utf-8", errors="replace") as f:
        total, spent = shares(f)
    parts = [f"{total / 1e6:,.1f} M instructions"]
    parts += [f"{g} {100.0 * s / max(total, 1):.1f} %" for g, s in spent.items()]
    print(", ".join(parts))


if __name__ == "__main__":
    main()
