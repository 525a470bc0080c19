#!/usr/bin/env python3
"""Writes the seed corpus of the fuzz targets from the unit tests' fixtures.

    fuzz/make-seeds.py BUILD_DIR      (BUILD_DIR holds a built record-decode)

incoming-message: frames of every kind (reply, the pushes, system, other) in the shapes the frame
tests use, with the golden record fixtures as bodies.

cert: PKCS#12 files made with the openssl command under the fuzz target's fixed password, legacy
(RC2/3DES) and current (AES/PBKDF2), RSA and EC keys, one under another password; a low
iteration count keeps the fuzzer fast.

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
import tempfile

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


def fresh_dir(name):
    corpus = ROOT / "fuzz" / "corpus" / name
    corpus.mkdir(parents=True, exist_ok=True)
    for old in corpus.iterdir():
        old.unlink()
    return corpus


def incoming_message_seeds():
    golden = ROOT / "tests" / "records" / "golden"
    filled = json.dumps(json.loads((golden / "filled_data.json").read_text(encoding="utf-8")), ensure_ascii=False)
    order = json.dumps(json.loads((golden / "order_result_full.json").read_text(encoding="utf-8")), ensure_ascii=False)
    calendar = ('{"domn":1,"sbdm":0,"lino":0,"mark":"M","sess":1,'
                '"c15":{"tmno":1,"stts":2,"sust":3,"next":"n","prev":"p","start":"s","finish":"f"}}')
    reply = '{"_requestID":"7","Z":0,"_code":0}'
    frames = {
        "reply": reply + '{"a":1}',
        "reply-order": '{"_oprn":"GetXBFTXOrd","_requestID":"0","Z":1,"_code":2,"_mesg":null,"_time":"t","value":[1]}'
                       + '{"XBFTXORDS":[' + order + ']}',
        "reply-array": '["op","3",0,0,null,null,null]{}',
        "push-fill": '{"_c":"c","_t":"ab.XBFTXFIL","U":"u"}' + filled,
        "push-order": '{"_c":"c","_t":"ab.XBFTXORD","U":"u"}{"_oxtp":0,"ordr":"x"}',
        "push-order-changed": '{"_c":"c","_t":"ab.XBFTXORD","U":"u"}{"_oxtp":3}',
        "push-calendar": '{"_c":"c","_t":"ab.NGCCALND","U":"u"}' + calendar,
        "push-other": '{"_c":"c","_t":"ab.OTHERCOD","U":"u"}[]',
        "system": '{"_c":"c","_t":"t","Z":0,"_code":0,"_time":"t","_mesg":"\u4e2d"}{"s":1}',
        "other": '{"x":[1,2]}{"b":true}',
    }
    corpus = fresh_dir("incoming-message")
    for name, text in frames.items():
        (corpus / name).write_bytes(text.encode())
    keys = ["_intf", "_oprn", "_atom", "_requestID", "_c", "_t", "U", "Z", "_code", "_mesg", "_time", "value",
            "_oxtp", ".XBFTXORD", ".XBFTXFIL", ".NGCCALND"]
    write_dict_file("incoming-message", "Header keys and push topic codes", keys)
    print(f"incoming-message: {len(frames)} seeds")


CERT_PASSWORD = "fuzz-password"  # the fuzz target's fixed password


def cert_seeds():
    corpus = fresh_dir("cert")
    with tempfile.TemporaryDirectory() as tmp:
        def openssl(*args):
            subprocess.run(["openssl", *args], cwd=tmp, check=True, capture_output=True)

        openssl("req", "-x509", "-newkey", "rsa:1024", "-nodes", "-keyout", "rsa.key", "-out", "rsa.crt",
                "-days", "30", "-subj", "/C=TW/OU=Trading/CN=A123456789", "-set_serial", "72057594037927935")
        openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                "-keyout", "ec.key", "-out", "ec.crt", "-days", "30", "-subj", "/CN=A123456789")
        kinds = {
            "rsa-aes": ("rsa", CERT_PASSWORD, []),
            "rsa-legacy": ("rsa", CERT_PASSWORD, ["-legacy"]),
            "rsa-other-password": ("rsa", "another", []),
            "ec-aes": ("ec", CERT_PASSWORD, []),
        }
        for name, (key, password, extra) in kinds.items():
            openssl("pkcs12", "-export", *extra, "-inkey", f"{key}.key", "-in", f"{key}.crt", "-out", f"{name}.p12",
                    "-passout", f"pass:{password}", "-iter", "1", "-maciter")
            (corpus / name).write_bytes((pathlib.Path(tmp) / f"{name}.p12").read_bytes())
    print(f"cert: {len(kinds)} seeds")


def write_dict_file(name, what, keys):
    lines = [f'"\\"{k}\\""' if not k.startswith(".") else f'"{k}"' for k in keys]
    (ROOT / "fuzz" / f"{name}.dict").write_text(f"# {what} (fuzz/make-seeds.py).\n" + "\n".join(lines) + "\n")


def main():
    incoming_message_seeds()
    cert_seeds()
    tool = pathlib.Path(sys.argv[1]) / "record-decode"
    names = subprocess.run([tool, "--list"], capture_output=True, text=True, check=True).stdout.split()
    texts = literals()
    corpus = fresh_dir("records")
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
    write_dict_file("records", "Wire keys of the reply records", sorted(keys))
    print(f"records.dict: {len(keys)} keys")


if __name__ == "__main__":
    main()
