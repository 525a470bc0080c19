#!/usr/bin/env python3
"""Writes the seed corpus of the fuzz targets from the unit tests' JSON fixtures.

    fuzz/make-seeds.py BUILD_DIR      (BUILD_DIR holds a built record-decode)

records: every JSON literal of tests/records (json::parse(R"(...)") and the golden .json files)
is tried against every registered record with record-decode; per record the smallest and the
largest literal that decode become seeds, as one record and as a one-element list. A seed is the
selector byte (record index in name order, shifted left, plus 1 for a list) and the JSON text.
The seeds are small on purpose: the fuzzer finds the rest, helped by records.dict (every wire
key the records declare).
"""
import json
import pathlib
import re
import subprocess
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
LITERAL = re.compile(r'json::parse\(R"(\w*)\((.*?)\)\1"\)', re.S)


def literals():
    found = set()
    for path in sorted((ROOT / "tests" / "records").glob("*.cpp")):
        for m in LITERAL.finditer(path.read_text(encoding="utf-8")):
            found.add(m.group(2))
    for path in sorted((ROOT / "tests" / "records" / "golden").glob("*.json")):
        found.add(path.read_text(encoding="utf-8"))
    out = []
    for text in sorted(found):
        try:
            value = json.loads(text)
        except ValueError:
            continue
        out.append(json.dumps(value, ensure_ascii=False, separators=(",", ":")))
    return out


def main():
    tool = pathlib.Path(sys.argv[1]) / "record-decode"
    names = subprocess.run([tool, "--list"], capture_output=True, text=True, check=True).stdout.split()
    texts = literals()
    corpus = ROOT / "fuzz" / "corpus" / "records"
    corpus.mkdir(parents=True, exist_ok=True)
    for old in corpus.iterdir():
        old.unlink()
    count = 0
    for index, name in enumerate(names):
        ok = [t for t in texts
              if subprocess.run([tool, name], input=t.encode(), capture_output=True).returncode == 0]
        picks = sorted(set([min(ok, key=len), max(ok, key=len)])) if ok else [min(texts, key=len)]
        for n, text in enumerate(picks):
            for as_list, body in ((0, text), (1, "[" + text + "]")):
                data = bytes([(index << 1 | as_list) & 0xFF]) + body.encode()
                (corpus / f"{name}-{n}{'-list' if as_list else ''}").write_bytes(data)
                count += 1
    print(f"records: {count} seeds from {len(texts)} literals")
    write_dict()


FIELD = re.compile(r'field\("([^"]*)",\s*"([^"]*)"')


def write_dict():
    """records.dict: every wire key a record declares, as a quoted JSON string."""
    keys = set()
    for path in sorted((ROOT / "src" / "records").glob("*.hpp")):
        for name, key in FIELD.findall(path.read_text(encoding="utf-8")):
            keys.add(key or name)
    lines = [f'"\\"{k}\\""' for k in sorted(keys)]
    (ROOT / "fuzz" / "records.dict").write_text("# Wire keys of the reply records (fuzz/make-seeds.py).\n" + "\n".join(lines) + "\n")
    print(f"records.dict: {len(lines)} keys")


if __name__ == "__main__":
    main()
