#!/usr/bin/env python3
"""Checks a Debian copyright file in the machine-readable format against the third-party notice.

usage: check-copyright.py <copyright> <notice>
Prints each problem and exits 1 if there is any: the format line, the Files: * paragraph
(Lumipen under AGPL-3.0-or-later), a paragraph for every component the notice's first section
names, a copyright line for every holder of a package the notice's second section lists, and a
stand-alone License paragraph with text for every licence short name a Files paragraph cites.
"""
import re
import sys

FORMAT = "https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"


def paragraphs(text):
    """The file's paragraphs as lists of (field, value) with continuation lines joined by \\n."""
    result = []
    for block in re.split(r"\n\s*\n", text.strip("\n")):
        fields = []
        for line in block.split("\n"):
            if line.startswith((" ", "\t")) and fields:
                name, value = fields[-1]
                fields[-1] = (name, value + "\n" + line[1:])
            elif ":" in line:
                name, value = line.split(":", 1)
                fields.append((name.strip().lower(), value.strip()))
            else:
                raise ValueError(f"not a field: {line!r}")
        result.append(fields)
    return result


def main():
    copyright_text = open(sys.argv[1], encoding="utf-8").read()
    notice = open(sys.argv[2], encoding="utf-8").read()
    problems = []
    try:
        paras = [dict(p) for p in paragraphs(copyright_text)]
    except ValueError as error:
        print(f"copyright: {error}")
        return 1
    header, rest = paras[0], paras[1:]
    if header.get("format") != FORMAT:
        problems.append(f"header Format is {header.get('format')!r}")
    files = [p for p in rest if "files" in p]
    licences = {p["license"].split("\n", 1)[0].strip(): p["license"] for p in rest if "files" not in p and "license" in p}

    everything = next((p for p in files if p["files"].split() == ["*"]), None)
    if everything is None or everything.get("license", "").split("\n")[0] != "AGPL-3.0+":
        problems.append("no 'Files: *' paragraph under AGPL-3.0+")

    for p in files:
        if "copyright" not in p or "license" not in p:
            problems.append(f"Files: {p['files']} lacks Copyright or License")
            continue
        names = re.split(r"\s+(?:and|or)\s+", p["license"].split("\n")[0].strip())
        for name in names:
            if "\n" in p["license"]:
                continue  # the text is in the paragraph itself
            text = licences.get(name)
            if text is None or len(text.split("\n")) < 2:
                problems.append(f"Files: {p['files']}: no License paragraph with text for {name}")
    agpl = licences.get("AGPL-3.0", "")
    if "GNU AFFERO GENERAL PUBLIC LICENSE" not in agpl or "END OF TERMS AND CONDITIONS" not in agpl:
        problems.append("the AGPL-3.0 paragraph does not hold the licence's full text")

    # Section 1 of the notice: the components compiled in, each with a Files paragraph of its own.
    for component, pattern in (("SuperDoc", "node_modules/superdoc/"), ("Vue", "node_modules/vue/"),
                               ("nlohmann-json", "nlohmann/")):
        if component not in notice:
            problems.append(f"the notice does not name {component}")
        if not any(f.startswith(pattern) for p in files for f in p["files"].split()):
            problems.append(f"no Files paragraph for {component} ({pattern}*)")

    # Section 2: every holder of a bundled package has a copyright line.
    section2 = notice.split("2. Bundled", 1)[1].split("3. Licence texts", 1)[0]
    for match in re.finditer(r"^(\S+) \S+\n    [^\n]*?Copyright \(c\) (.+?)\.(?: \(|$)", section2, re.M):
        package, holder = match.groups()
        for part in holder.split("; "):
            if part not in copyright_text:
                problems.append(f"no copyright line for {package}: {part}")

    for problem in problems:
        print(f"copyright: {problem}")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
