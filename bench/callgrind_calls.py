"""The inclusive instructions of a function and the number of its calls, from
`callgrind_annotate --inclusive=yes --tree=caller` output: the line of the
function (marked "*") and the call counts "(Nx)" of its callers ("<" lines
above it). Imported by the bench scripts that count instructions."""
import re


def inclusive_calls(lines, function):
    """(instructions, calls) of the first function whose line holds the text
    function; None when there is none."""
    for i, line in enumerate(lines):
        if "*  " in line and function in line:
            total = int(line.split()[0].replace(",", ""))
            calls, j = 0, i - 1
            while j >= 0 and "<" in lines[j]:
                m = re.search(r"\(([\d,]+)x\)", lines[j])
                calls += int(m.group(1).replace(",", "")) if m else 0
                j -= 1
            return total, calls
    return None
