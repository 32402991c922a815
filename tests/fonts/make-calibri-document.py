#!/usr/bin/env python3
"""Writes a .docx of several pages set in Calibri 11 pt, paragraphs 8 pt apart, US Letter with
one-inch margins: headings and body paragraphs of varied length, the same words on every run.
The line spacing is given in 240ths of a single line (240 single, 259 the 1.08 that word
processors write by default).

Usage: make-calibri-document.py <output.docx> [line spacing] [paragraphs]
"""
import sys
import zipfile

W_NS = "http://schemas.openxmlformats.org/wordprocessingml/2006/main"
R_NS = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
XML_DECL = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'

WORDS = ("the report shows that quarterly revenue grew while operating costs fell across most "
         "regions and the board approved a plan to expand production capacity next year with "
         "new suppliers careful budgeting steady hiring and a review of every contract before "
         "signing so that margins stay healthy customers receive orders on time and staff know "
         "exactly which targets matter most during the coming months of change").split()


def words(seed, count):
    """count words from a small linear congruential generator: deterministic everywhere."""
    out = []
    state = seed
    for _ in range(count):
        state = (state * 1103515245 + 12345) % 2**31
        out.append(WORDS[state % len(WORDS)])
    text = " ".join(out)
    return text[0].upper() + text[1:] + "."


def run(text, size=None, bold=False):
    rpr = ("<w:b/>" if bold else "") + (f'<w:sz w:val="{size}"/><w:szCs w:val="{size}"/>' if size else "")
    rpr = f"<w:rPr>{rpr}</w:rPr>" if rpr else ""
    return f'<w:r>{rpr}<w:t xml:space="preserve">{text}</w:t></w:r>'


def body(paragraphs):
    parts = []
    for i in range(paragraphs):
        if i % 7 == 0:
            parts.append(f'<w:p><w:pPr><w:keepNext/></w:pPr>{run(f"Section {i // 7 + 1}: " + words(i + 1000, 5), 28, True)}</w:p>')
        parts.append(f"<w:p>{run(words(i + 1, 25 + (i * 37) % 110))}</w:p>")
    return "".join(parts)


def document(paragraphs):
    return (XML_DECL + f'<w:document xmlns:w="{W_NS}" xmlns:r="{R_NS}"><w:body>{body(paragraphs)}'
            '<w:sectPr><w:pgSz w:w="12240" w:h="15840"/>'
            '<w:pgMar w:top="1440" w:right="1440" w:bottom="1440" w:left="1440" w:header="720" '
            'w:footer="720" w:gutter="0"/></w:sectPr></w:body></w:document>')


STYLES = (XML_DECL + f'<w:styles xmlns:w="{W_NS}"><w:docDefaults><w:rPrDefault><w:rPr>'
          '<w:rFonts w:ascii="Calibri" w:hAnsi="Calibri" w:eastAsia="Calibri" w:cs="Calibri"/>'
          '<w:sz w:val="22"/><w:szCs w:val="22"/><w:lang w:val="en-US"/></w:rPr></w:rPrDefault>'
          '<w:pPrDefault><w:pPr><w:spacing w:after="160" w:line="{line}" w:lineRule="auto"/></w:pPr>'
          '</w:pPrDefault></w:docDefaults>'
          '<w:style w:type="paragraph" w:default="1" w:styleId="Normal"><w:name w:val="Normal"/>'
          '<w:qFormat/></w:style></w:styles>')

CONTENT_TYPES = (XML_DECL + '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
                 '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
                 '<Default Extension="xml" ContentType="application/xml"/>'
                 '<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>'
                 '<Override PartName="/word/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml"/>'
                 '</Types>')
PACKAGE_RELS = (XML_DECL + '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
                f'<Relationship Id="rId1" Type="{R_NS}/officeDocument" Target="word/document.xml"/></Relationships>')
DOCUMENT_RELS = (XML_DECL + '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
                 f'<Relationship Id="rId1" Type="{R_NS}/styles" Target="styles.xml"/></Relationships>')


def main():
    out = sys.argv[1]
    line = int(sys.argv[2]) if len(sys.argv) > 2 else 240
    paragraphs = int(sys.argv[3]) if len(sys.argv) > 3 else 42
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in (("[Content_Types].xml", CONTENT_TYPES), ("_rels/.rels", PACKAGE_RELS),
                           ("word/_rels/document.xml.rels", DOCUMENT_RELS),
                           ("word/document.xml", document(paragraphs)),
                           ("word/styles.xml", STYLES.replace("{line}", str(line)))):
            info = zipfile.ZipInfo(name, date_time=(2026, 1, 1, 0, 0, 0))
            info.compress_type = zipfile.ZIP_DEFLATED
            z.writestr(info, data)


if __name__ == "__main__":
    main()
