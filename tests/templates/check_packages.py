#!/usr/bin/env python3
"""Reads the template packages back byte by byte and checks container, parts and content.

  check_packages.py packages <folder>
      every header field, the entry order, each part's exact XML, the paragraph table, and
      the six shared parts identical across the four packages
  check_packages.py reproducible <generator> <folder>
      the generator, run twice into fresh folders, writes exactly the packages in <folder>
"""
import os
import struct
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET
import zipfile
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import expected  # noqa: E402

DOS_TIME = (13 << 11) | (17 << 5) | (40 // 2)
DOS_DATE = ((2026 - 1980) << 9) | (5 << 5) | 25
EXTERNAL_ATTRIBUTES = 0o600 << 16
VERSION_MADE_BY = (3 << 8) | 20  # Unix, 2.0

LOCAL = struct.Struct("<IHHHHHIIIHH")
CENTRAL = struct.Struct("<IHHHHHHIIIHHHHHII")
END = struct.Struct("<IHHHHIIH")

W = "{%s}" % expected.W_NS
XML_SPACE = "{http://www.w3.org/XML/1998/namespace}space"

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
    return condition


def expect_eq(actual, wanted, what):
    return check(actual == wanted, f"{what}: got {actual!r}, want {wanted!r}")


def deflate6(data):
    c = zlib.compressobj(6, zlib.DEFLATED, -15, 8, zlib.Z_DEFAULT_STRATEGY)
    return c.compress(data) + c.flush()


def read_package(path):
    """Walks the archive from offset 0 and answers {name: content} in entry order."""
    blob = open(path, "rb").read()
    label = os.path.basename(path)
    parts = {}
    locals_ = []
    offset = 0
    for index, name in enumerate(expected.ENTRY_NAMES):
        where = f"{label} local header {index + 1}"
        if not check(offset + LOCAL.size <= len(blob), f"{where}: archive ends early"):
            return parts
        (sig, needed, flags, method, mtime, mdate, crc, csize, usize, name_len,
         extra_len) = LOCAL.unpack_from(blob, offset)
        expect_eq(sig, 0x04034B50, f"{where} signature")
        expect_eq(needed, 20, f"{where} version needed")
        expect_eq(flags, 0, f"{where} flags")
        expect_eq(method, 8, f"{where} method")
        expect_eq(mtime, DOS_TIME, f"{where} time")
        expect_eq(mdate, DOS_DATE, f"{where} date")
        expect_eq(extra_len, 0, f"{where} extra length")
        start = offset + LOCAL.size
        entry_name = blob[start:start + name_len].decode("utf-8", "replace")
        expect_eq(entry_name, name, f"{where} name")
        data_start = start + name_len + extra_len
        compressed = blob[data_start:data_start + csize]
        inflater = zlib.decompressobj(-15)
        try:
            content = inflater.decompress(compressed) + inflater.flush()
        except zlib.error as e:
            check(False, f"{where}: cannot inflate: {e}")
            return parts
        check(inflater.eof and not inflater.unused_data,
              f"{where}: deflate stream does not end exactly at the compressed size")
        expect_eq(usize, len(content), f"{where} uncompressed size")
        expect_eq(crc, zlib.crc32(content), f"{where} CRC-32")
        check(compressed == deflate6(content), f"{where}: not zlib raw deflate at level 6")
        locals_.append((offset, entry_name, crc, csize, usize))
        parts[entry_name] = content
        offset = data_start + csize

    directory_offset = offset
    for index, (local_offset, name, crc, csize, usize) in enumerate(locals_):
        where = f"{label} central header {index + 1}"
        if not check(offset + CENTRAL.size <= len(blob), f"{where}: archive ends early"):
            return parts
        (sig, made_by, needed, flags, method, mtime, mdate, c_crc, c_csize, c_usize, name_len,
         extra_len, comment_len, disk, internal, external,
         c_offset) = CENTRAL.unpack_from(blob, offset)
        expect_eq(sig, 0x02014B50, f"{where} signature")
        expect_eq(made_by, VERSION_MADE_BY, f"{where} version made by")
        expect_eq(needed, 20, f"{where} version needed")
        expect_eq(flags, 0, f"{where} flags")
        expect_eq(method, 8, f"{where} method")
        expect_eq(mtime, DOS_TIME, f"{where} time")
        expect_eq(mdate, DOS_DATE, f"{where} date")
        expect_eq((c_crc, c_csize, c_usize), (crc, csize, usize), f"{where} CRC and sizes")
        expect_eq((extra_len, comment_len), (0, 0), f"{where} extra and comment lengths")
        expect_eq(disk, 0, f"{where} disk number")
        expect_eq(internal, 0, f"{where} internal attributes")
        expect_eq(external, EXTERNAL_ATTRIBUTES, f"{where} external attributes")
        expect_eq(c_offset, local_offset, f"{where} local header offset")
        start = offset + CENTRAL.size
        expect_eq(blob[start:start + name_len].decode("utf-8", "replace"), name, f"{where} name")
        offset = start + name_len + extra_len + comment_len

    where = f"{label} end of central directory"
    if not check(offset + END.size <= len(blob), f"{where}: archive ends early"):
        return parts
    sig, disk, cd_disk, here, total, cd_size, cd_offset, comment_len = END.unpack_from(blob, offset)
    expect_eq(sig, 0x06054B50, f"{where} signature")
    expect_eq((disk, cd_disk), (0, 0), f"{where} disk numbers")
    expect_eq((here, total), (8, 8), f"{where} entry counts")
    expect_eq(cd_offset, directory_offset, f"{where} directory offset")
    expect_eq(cd_size, offset - directory_offset, f"{where} directory size")
    expect_eq(comment_len, 0, f"{where} comment length")
    expect_eq(len(blob), offset + END.size, f"{label} size (nothing after the end record)")

    # A second opinion from the standard library's reader.
    with zipfile.ZipFile(path) as z:
        expect_eq(z.namelist(), expected.ENTRY_NAMES, f"{label} names per zipfile")
        expect_eq(z.testzip(), None, f"{label} first bad entry per zipfile")
        check(not any(i.is_dir() for i in z.infolist()), f"{label}: has a directory entry")
    return parts


def paragraphs_of(document_xml, label):
    """The body's paragraphs as (style, run format, text), read through an XML parser."""
    root = ET.fromstring(document_xml)
    expect_eq(root.tag, W + "document", f"{label} root")
    body = root.find(W + "body")
    children = list(body)
    expect_eq(children[-1].tag, W + "sectPr", f"{label} last child of the body")
    found = []
    for i, p in enumerate(children[:-1], 1):
        where = f"{label} paragraph {i}"
        expect_eq(p.tag, W + "p", f"{where} tag")
        style, run, text = None, None, ""
        kids = list(p)
        if kids and kids[0].tag == W + "pPr":
            ppr = kids.pop(0)
            expect_eq([c.tag for c in ppr], [W + "pStyle"], f"{where} pPr content")
            style = ppr[0].get(W + "val")
        if kids:
            expect_eq([c.tag for c in kids], [W + "r"], f"{where} runs")
            r = list(kids[0])
            run = "plain"
            if r and r[0].tag == W + "rPr":
                rpr = r.pop(0)
                run = {W + "i": "italic", W + "b": "bold"}.get(
                    rpr[0].tag if len(rpr) == 1 else None, "other")
            expect_eq([c.tag for c in r], [W + "t"], f"{where} run content")
            expect_eq(r[0].get(XML_SPACE), "preserve", f"{where} xml:space")
            text = r[0].text or ""
        found.append((style, run, text))
    return found


def check_packages(folder):
    names = sorted(os.listdir(folder))
    expect_eq(names, sorted(expected.TEMPLATES), f"files in {folder}")
    packages = {}
    for file_name, (title, paragraphs) in expected.TEMPLATES.items():
        path = os.path.join(folder, file_name)
        if not check(os.path.isfile(path), f"{file_name} missing"):
            continue
        parts = read_package(path)
        packages[file_name] = parts
        expect_eq(list(parts), expected.ENTRY_NAMES, f"{file_name} entry names")
        for name, want in expected.expected_parts(file_name).items():
            got = parts.get(name)
            if got is None:
                continue
            check(got == want, f"{file_name} {name} differs from the expected XML:\n"
                               f"  got  {got!r}\n  want {want!r}")
            ET.fromstring(got)  # well-formed
        if "word/document.xml" in parts:
            found = paragraphs_of(parts["word/document.xml"], file_name)
            expect_eq(len(found), len(paragraphs), f"{file_name} paragraph count")
            for i, (got, want) in enumerate(zip(found, paragraphs), 1):
                expect_eq(got, want, f"{file_name} paragraph {i}")
    shared = [n for n in expected.ENTRY_NAMES
              if n not in ("docProps/core.xml", "word/document.xml")]
    expect_eq(len(shared), 6, "number of shared parts")
    for name in shared:
        copies = {packages[f].get(name) for f in packages}
        check(len(copies) == 1, f"{name} is not byte-identical in all packages")


def check_reproducible(generator, folder):
    with tempfile.TemporaryDirectory() as tmp:
        runs = []
        for n in (1, 2):
            out = os.path.join(tmp, f"run{n}")
            result = subprocess.run([generator, out], capture_output=True, text=True, timeout=60)
            if not check(result.returncode == 0,
                         f"generator run {n} failed ({result.returncode}): {result.stderr}"):
                return
            expect_eq(sorted(os.listdir(out)), sorted(expected.TEMPLATES), f"files of run {n}")
            runs.append(out)
        for file_name in expected.TEMPLATES:
            built = open(os.path.join(folder, file_name), "rb").read()
            for out in runs:
                again = open(os.path.join(out, file_name), "rb").read()
                check(again == built, f"{file_name} from {out} differs from the built package")

        # A folder that cannot be created is a failure, not a silent success.
        blocker = os.path.join(tmp, "not-a-folder")
        open(blocker, "w").close()
        result = subprocess.run([generator, os.path.join(blocker, "templates")],
                                capture_output=True, text=True, timeout=60)
        check(result.returncode != 0 and "build-templates:" in result.stderr,
              f"generator into an impossible folder: exit {result.returncode}, "
              f"stderr {result.stderr!r}")


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "packages":
        check_packages(sys.argv[2])
    elif len(sys.argv) == 4 and sys.argv[1] == "reproducible":
        check_reproducible(sys.argv[2], sys.argv[3])
    else:
        print(__doc__, file=sys.stderr)
        return 2
    for f in failures:
        print("FAIL:", f)
    if failures:
        return 1
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
