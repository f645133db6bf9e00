#!/usr/bin/env python3
"""Writes unicode_tables.inc, the character tables behind internal/text.

Reads UnicodeData.txt, CaseFolding.txt and PropList.txt (Debian's
unicode-data package puts them in /usr/share/unicode) and writes two sorted
arrays that unicode.cpp searches by binary search:

  kClassRanges  every point where the character class changes, packed as
                (first code point << 8) | class bits. About 2000 entries
                cover all of U+0000..U+10FFFF in 8 KB.
  kCaseRanges   runs of code points whose simple lower, upper and folded
                forms follow one rule: a constant offset, or the
                alternating upper/lower pairs that most Latin, Greek and
                Cyrillic blocks use. Code points outside every run map to
                themselves.

Usage: gen_unicode_tables.py [--unicode-dir DIR] [--out FILE]
The output is deterministic, so regenerating must reproduce the committed
file byte for byte (text_test checks that).
"""

import argparse
import os
import re
import sys

MAX_CP = 0x10FFFF

# Class bits; unicode.cpp reads them from the generated file.
LETTER = 0x01  # general category L*
DIGIT = 0x02  # general category Nd
PRINT = 0x04  # L*, M*, N*, P*, S* and U+0020
SPACE = 0x08  # White_Space

# Case rules besides a plain offset. A run that starts at lo with upper/lower
# pairs maps its code points to lo + ((cp - lo) & ~1) (the first of the pair)
# or lo + ((cp - lo) | 1) (the second). Both values lie far outside the range
# any real offset can take (|offset| <= 0x10FFFF).
ALT_FIRST = 0x40000000
ALT_SECOND = 0x40000001


def parse_unicode_data(path):
    """Returns {cp: (category, upper, lower)}, with First>/Last> ranges expanded."""
    chars = {}
    first = None
    with open(path, encoding="utf-8") as f:
        for line in f:
            fields = line.rstrip("\n").split(";")
            if len(fields) < 15:
                continue
            cp = int(fields[0], 16)
            name, category = fields[1], fields[2]
            upper = int(fields[12], 16) if fields[12] else cp
            lower = int(fields[13], 16) if fields[13] else cp
            if name.endswith(", First>"):
                first = cp
                continue
            if name.endswith(", Last>"):
                if first is None:
                    sys.exit(f"{path}: range end {cp:04X} without a start")
                # Range members carry no case mappings of their own.
                for c in range(first, cp + 1):
                    chars[c] = (category, c, c)
                first = None
                continue
            chars[cp] = (category, upper, lower)
    return chars


def parse_case_folding(path):
    """Returns {cp: folded} for the simple foldings (status C and S)."""
    fold = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            code, status, mapping = [x.strip() for x in line.split(";")[:3]]
            if status in ("C", "S"):
                fold[int(code, 16)] = int(mapping, 16)
    return fold


def parse_white_space(path):
    space = set()
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            cps, prop = [x.strip() for x in line.split(";")[:2]]
            if prop != "White_Space":
                continue
            lo, _, hi = cps.partition("..")
            space.update(range(int(lo, 16), int(hi or lo, 16) + 1))
    return space


def file_version(path, stem):
    with open(path, encoding="utf-8") as f:
        m = re.match(r"#\s*" + stem + r"-([0-9.]+)\.txt", f.readline())
    return m.group(1) if m else "unknown"


def class_ranges(chars, space):
    classes = bytearray(MAX_CP + 1)
    for cp, (category, _, _) in chars.items():
        bits = 0
        if category[0] == "L":
            bits |= LETTER
        if category == "Nd":
            bits |= DIGIT
        if category[0] in "LMNPS":
            bits |= PRINT
        classes[cp] = bits
    classes[0x20] |= PRINT
    for cp in space:
        classes[cp] |= SPACE
    ranges = [(0, classes[0])]
    for cp in range(1, MAX_CP + 1):
        if classes[cp] != classes[cp - 1]:
            ranges.append((cp, classes[cp]))
    return ranges


def rules_for(lo, cp, mapped):
    """The rules that send cp, inside a run starting at lo, to mapped."""
    rules = {mapped - cp}
    if mapped == lo + ((cp - lo) & ~1):
        rules.add(ALT_FIRST)
    if mapped == lo + ((cp - lo) | 1):
        rules.add(ALT_SECOND)
    return rules


def case_ranges(chars, fold):
    maps = {}
    for cp, (_, upper, lower) in chars.items():
        if upper != cp or lower != cp:
            maps[cp] = [lower, upper, cp]
    for cp, folded in fold.items():
        maps.setdefault(cp, [cp, cp, cp])[2] = folded
    cps = sorted(cp for cp, m in maps.items() if m != [cp, cp, cp])

    # Greedy: start a run at the first unmapped code point and extend it over
    # consecutive code points while every mapping still fits one rule.
    ranges = []
    i = 0
    while i < len(cps):
        lo = hi = cps[i]
        candidates = [rules_for(lo, lo, m) for m in maps[lo]]
        i += 1
        while i < len(cps) and cps[i] == hi + 1:
            nxt = [c & rules_for(lo, cps[i], m) for c, m in zip(candidates, maps[cps[i]])]
            if not all(nxt):
                break
            candidates = nxt
            hi = cps[i]
            i += 1
        # Prefer a plain offset: it is the cheaper rule to apply.
        picked = [min(c, key=lambda r: (r in (ALT_FIRST, ALT_SECOND), r)) for c in candidates]
        ranges.append((lo, hi, picked))
    return ranges


def rule_text(rule):
    if rule == ALT_FIRST:
        return "kAltFirst"
    if rule == ALT_SECOND:
        return "kAltSecond"
    return str(rule)


def render(unicode_dir):
    data_path = os.path.join(unicode_dir, "UnicodeData.txt")
    folding_path = os.path.join(unicode_dir, "CaseFolding.txt")
    props_path = os.path.join(unicode_dir, "PropList.txt")
    chars = parse_unicode_data(data_path)
    fold = parse_case_folding(folding_path)
    space = parse_white_space(props_path)
    version = file_version(folding_path, "CaseFolding")
    classes = class_ranges(chars, space)
    cases = case_ranges(chars, fold)

    out = []
    out.append("// Generated by internal/text/gen_unicode_tables.py from the Unicode " + version)
    out.append("// character database (UnicodeData.txt, CaseFolding.txt, PropList.txt).")
    out.append("// Do not edit by hand: rerun the script instead.")
    out.append("")
    out.append(f'inline constexpr char kUnicodeVersion[] = "{version}";')
    out.append("")
    out.append(f"inline constexpr std::uint8_t kClassLetter = 0x{LETTER:02x};")
    out.append(f"inline constexpr std::uint8_t kClassDigit = 0x{DIGIT:02x};")
    out.append(f"inline constexpr std::uint8_t kClassPrint = 0x{PRINT:02x};")
    out.append(f"inline constexpr std::uint8_t kClassSpace = 0x{SPACE:02x};")
    out.append("")
    out.append("// (first code point << 8) | class bits, one entry where the class changes.")
    out.append("inline constexpr std::uint32_t kClassRanges[] = {")
    row = []
    for cp, bits in classes:
        row.append(f"0x{(cp << 8) | bits:08x},")
        if len(row) == 6:
            out.append("    " + " ".join(row))
            row = []
    if row:
        out.append("    " + " ".join(row))
    out.append("};")
    out.append("")
    out.append("// Rules besides a plain offset, for runs of upper/lower pairs.")
    out.append(f"inline constexpr std::int32_t kAltFirst = 0x{ALT_FIRST:08x};")
    out.append(f"inline constexpr std::int32_t kAltSecond = 0x{ALT_SECOND:08x};")
    out.append("")
    out.append("struct CaseRange {")
    out.append("  char32_t lo;")
    out.append("  char32_t hi;")
    out.append("  std::int32_t lower;")
    out.append("  std::int32_t upper;")
    out.append("  std::int32_t fold;")
    out.append("};")
    out.append("")
    out.append("inline constexpr CaseRange kCaseRanges[] = {")
    for lo, hi, rules in cases:
        out.append(f"    {{0x{lo:04x}, 0x{hi:04x}, " + ", ".join(rule_text(r) for r in rules) + "},")
    out.append("};")
    out.append("")
    return "\n".join(out)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.split("\n", 1)[0])
    parser.add_argument("--unicode-dir", default="/usr/share/unicode")
    parser.add_argument("--out", default=os.path.join(here, "unicode_tables.inc"))
    args = parser.parse_args()
    text = render(args.unicode_dir)
    with open(args.out, "w", encoding="utf-8", newline="\n") as f:
        f.write(text)


if __name__ == "__main__":
    main()
