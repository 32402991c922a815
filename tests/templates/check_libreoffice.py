#!/usr/bin/env python3
"""Opens the template packages in LibreOffice Writer (headless) and checks what it makes of them.

  check_libreoffice.py <soffice> <folder>

- plain-text export: the paragraphs, one per line, exactly;
- PDF export: one page per template, US Letter (612 x 792 pt);
- flat ODF export: each paragraph in the style and with the run formatting it was given (italic,
  bold), and the Title and Heading 1 styles
  asking for Georgia (the body for Calibri);
- PDF fonts: Georgia itself where it is installed; otherwise the face fontconfig substitutes
  for it appears exactly in the PDFs of the templates that use Title or Heading 1.
"""
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import expected  # noqa: E402

NS = {
    "office": "urn:oasis:names:tc:opendocument:xmlns:office:1.0",
    "style": "urn:oasis:names:tc:opendocument:xmlns:style:1.0",
    "text": "urn:oasis:names:tc:opendocument:xmlns:text:1.0",
}
STYLE = "{%s}" % NS["style"]
FO = "{urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0}"
TEXT = "{%s}" % NS["text"]
# Writer's names for the imported styles.
WRITER_STYLE = {None: "Standard", "Title": "Title", "Subtitle": "Subtitle",
                "Heading1": "Heading_20_1", "Heading2": "Heading_20_2"}

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
    return condition


def run(argv, timeout=100):
    proc = subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                            start_new_session=True)
    try:
        out, _ = proc.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        os.killpg(proc.pid, signal.SIGKILL)
        proc.communicate()
        raise
    return proc.returncode, out


def convert(soffice, profile, target, outdir, files):
    code, out = run([soffice, f"-env:UserInstallation=file://{profile}", "--headless",
                     "--norestore", "--convert-to", target, "--outdir", outdir, *files])
    check(code == 0, f"soffice --convert-to {target} exited {code}: {out}")


def styled_paragraphs(fodt_path):
    """(style name, text, run format) of each paragraph of the body, the paragraph styles by
    name, and the default paragraph text properties."""
    root = ET.parse(fodt_path).getroot()
    styles = {s.get(STYLE + "name"): s
              for s in root.iter(STYLE + "style") if s.get(STYLE + "family") == "paragraph"}
    text_styles = {s.get(STYLE + "name"): s.find("style:text-properties", NS)
                   for s in root.iter(STYLE + "style") if s.get(STYLE + "family") == "text"}
    body = root.find("office:body/office:text", NS)
    paragraphs = []
    for p in body.iter(TEXT + "p"):
        text = []

        def walk(node):
            if node.text:
                text.append(node.text)
            for child in node:
                if child.tag == TEXT + "s":
                    text.append(" " * int(child.get(TEXT + "c", "1")))
                elif child.tag == TEXT + "tab":
                    text.append("\t")
                else:
                    walk(child)
                if child.tail:
                    text.append(child.tail)

        walk(p)
        fmt = "plain" if text else None
        for span in p.iter(TEXT + "span"):
            props = text_styles.get(span.get(TEXT + "style-name"))
            if props is not None and props.get(FO + "font-style") == "italic":
                fmt = "italic"
            elif props is not None and props.get(FO + "font-weight") == "bold":
                fmt = "bold"
        paragraphs.append((p.get(TEXT + "style-name"), "".join(text), fmt))
    default = root.find("office:styles/style:default-style[@style:family='paragraph']"
                        "/style:text-properties", NS)
    return paragraphs, styles, default


def parent_chain_style(styles, name):
    """Writer may put a paragraph in an automatic style derived from the named one."""
    seen = set()
    while name in styles and name not in seen and name not in WRITER_STYLE.values():
        seen.add(name)
        name = styles[name].get(STYLE + "parent-style-name")
    return name


def font_of(styles, name):
    props = styles[name].find("style:text-properties", NS) if name in styles else None
    return props.get(STYLE + "font-name") if props is not None else None


def pdf_fonts(path):
    code, out = run(["pdffonts", path], timeout=30)
    check(code == 0, f"pdffonts {path}: {out}")
    names = []
    for line in out.splitlines()[2:]:
        if line.strip():
            names.append(line.split()[0].split("+", 1)[-1])
    return names


def squash(name):
    return re.sub(r"[^a-z0-9]", "", name.lower())


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    soffice, folder = sys.argv[1], sys.argv[2]
    if not shutil.which(soffice):
        print(f"FAIL: {soffice} not found (Debian package libreoffice-writer-nogui)")
        return 1
    files = [os.path.join(folder, f) for f in expected.TEMPLATES]
    with tempfile.TemporaryDirectory() as tmp:
        profile = os.path.join(tmp, "profile")
        for target in ("txt:Text (encoded):UTF8", "pdf", "fodt"):
            convert(soffice, profile, target, tmp, files)

        uses_georgia = {}
        for file_name, (_, paragraphs) in expected.TEMPLATES.items():
            stem = os.path.join(tmp, os.path.splitext(file_name)[0])
            texts = [t for _, _, t in paragraphs]

            if check(os.path.exists(stem + ".txt"), f"{file_name}: no text export"):
                got = open(stem + ".txt", encoding="utf-8-sig").read()
                want = "".join(t + "\n" for t in texts)
                if not check(got == want, f"{file_name}: text export differs"):
                    for i, (g, w) in enumerate(zip(got.split("\n"), texts), 1):
                        check(g == w, f"{file_name} line {i}: got {g!r}, want {w!r}")

            if check(os.path.exists(stem + ".pdf"), f"{file_name}: no PDF export"):
                code, info = run(["pdfinfo", stem + ".pdf"], timeout=30)
                check(re.search(r"^Pages:\s+1$", info, re.M) is not None,
                      f"{file_name}: not one page:\n{info}")
                check(re.search(r"^Page size:\s+612 x 792 pts", info, re.M) is not None,
                      f"{file_name}: not US Letter:\n{info}")

            if check(os.path.exists(stem + ".fodt"), f"{file_name}: no ODF export"):
                found, styles, default = styled_paragraphs(stem + ".fodt")
                got = [(parent_chain_style(styles, s), t, f) for s, t, f in found]
                want = [(WRITER_STYLE[s], t, f) for s, f, t in paragraphs]
                check(got == want, f"{file_name}: paragraphs in Writer:\n  got  {got}\n"
                                   f"  want {want}")
                check(default is not None and default.get(STYLE + "font-name") == "Calibri",
                      f"{file_name}: default paragraph font is not Calibri")
                used = {s for s, _, _ in paragraphs}
                for style in ("Title", "Heading1"):
                    if style in used:
                        font = font_of(styles, WRITER_STYLE[style])
                        check(font == "Georgia", f"{file_name}: {style} asks for {font!r}")
                uses_georgia[file_name] = bool(used & {"Title", "Heading1"})

        # Which face ends up in the PDF for Georgia depends on the installed fonts.
        code, georgia = run(["fc-match", "-f", "%{family[0]}", "Georgia:bold"], timeout=30)
        code2, body = run(["fc-match", "-f", "%{family[0]}", "Calibri"], timeout=30)
        georgia_face = squash(georgia)
        print(f"fontconfig: Georgia -> {georgia!r}, Calibri -> {body!r}")
        for file_name, uses in uses_georgia.items():
            pdf = os.path.join(tmp, os.path.splitext(file_name)[0] + ".pdf")
            if not os.path.exists(pdf):
                continue
            fonts = pdf_fonts(pdf)
            print(f"{file_name}: PDF fonts {fonts}")
            has = any(squash(f).startswith(georgia_face) for f in fonts)
            if uses:
                check(has, f"{file_name}: no {georgia!r} (Georgia or its substitute) in {fonts}")
            elif squash(georgia) != squash(body):
                check(not has, f"{file_name}: uses {georgia!r} without Title or Heading 1")

    for f in failures:
        print("FAIL:", f)
    if failures:
        return 1
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
