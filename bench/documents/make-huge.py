#!/usr/bin/env python3
"""Writes a huge .docx like the long reports and manuals that grew for years in a word processor.

What makes such a document heavy is here at full size: about 12 MB of document XML (hundreds of
pages of chapters, headings, body text in many paragraph and character styles, bulleted and
numbered lists, and bordered tables every few paragraphs, written as a word processor writes
them: every run with its own properties and revision marks) and about 2.6 MB of styles
(thousands of paragraph, character and table styles, each based on another in chains up to six
deep, as documents collect them from the templates they were pasted from).
Standard library only and deterministic (fixed seed and timestamps): generated when the
benchmarks run, never committed.

Usage: make-huge.py [--scale S] [output.docx]   (default: huge.docx next to this script; S
scales both parts, 1.0 is the full size)
"""
import os
import random
import sys
import zipfile

W = "http://schemas.openxmlformats.org/wordprocessingml/2006/main"
R = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
PKG = "http://schemas.openxmlformats.org/package/2006/relationships"
CT = "http://schemas.openxmlformats.org/package/2006/content-types"
DECL = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
WORD_CT = "application/vnd.openxmlformats-officedocument.wordprocessingml."

DOCUMENT_BYTES = 12_000_000
STYLES_BYTES = 2_600_000

WORDS = ("the of and to in a is that for it as was with be by on not he this are or his from at which but have an "
         "they you were her she there been one all we their has would when if so no will more out up into do any "
         "your what some can other than then now only its over also after first well year work should because "
         "such these system process report section value table figure result between within during project "
         "quarterly revenue service customer committee maintenance procedure requirement inspection schedule "
         "contract delivery equipment operation budget summary appendix review approval standard").split()
FONTS = ("Calibri", "Cambria", "Arial", "Times New Roman", "Georgia", "Verdana", "Tahoma", "Garamond")
COLORS = ("1F3864", "2F5496", "404040", "C00000", "375623", "7030A0", "833C0B", "000000")


def sentence(rng, low=6, high=18):
    words = [rng.choice(WORDS) for _ in range(rng.randint(low, high))]
    return " ".join(words).capitalize() + "."


def rsid(rng):
    return f"{rng.getrandbits(32):08X}"


def run_props(rng, char_style=None):
    props = f'<w:rStyle w:val="{char_style}"/>' if char_style else ""
    font = rng.choice(FONTS)
    props += f'<w:rFonts w:ascii="{font}" w:hAnsi="{font}" w:cs="{font}"/>'
    if rng.random() < 0.15:
        props += "<w:b/><w:bCs/>"
    if rng.random() < 0.1:
        props += "<w:i/><w:iCs/>"
    size = rng.choice((20, 22, 22, 22, 24))
    props += f'<w:sz w:val="{size}"/><w:szCs w:val="{size}"/><w:lang w:val="en-GB" w:eastAsia="en-US"/>'
    return f"<w:rPr>{props}</w:rPr>"


def run(rng, text, char_style=None):
    return (f'<w:r w:rsidRPr="{rsid(rng)}">{run_props(rng, char_style)}'
            f'<w:t xml:space="preserve">{text}</w:t></w:r>')


def paragraph(rng, style, char_styles, runs=None, numbering=None, text=None):
    props = f'<w:pStyle w:val="{style}"/>'
    if numbering:
        num_id, level = numbering
        props += f'<w:numPr><w:ilvl w:val="{level}"/><w:numId w:val="{num_id}"/></w:numPr>'
    props += '<w:spacing w:after="120" w:line="264" w:lineRule="auto"/><w:jc w:val="both"/>'
    if text is not None:
        content = run(rng, text)
    else:
        count = runs or rng.randint(2, 6)
        content = "".join(run(rng, sentence(rng) + " ", rng.choice(char_styles) if rng.random() < 0.3 else None)
                          for _ in range(count))
    ids = f'w:rsidR="{rsid(rng)}" w:rsidRDefault="{rsid(rng)}" w:rsidP="{rsid(rng)}"'
    return f"<w:p {ids}><w:pPr>{props}</w:pPr>{content}</w:p>"


def table(rng, table_style, cell_style, char_styles):
    columns = rng.randint(3, 6)
    width = 9000 // columns
    borders = "".join(f'<w:{side} w:val="single" w:sz="4" w:space="0" w:color="808080"/>'
                      for side in ("top", "left", "bottom", "right", "insideH", "insideV"))
    rows = []
    for index in range(rng.randint(4, 9)):
        shade = '<w:shd w:val="clear" w:color="auto" w:fill="D9E2F3"/>' if index == 0 else ""
        header = "<w:trPr><w:tblHeader/></w:trPr>" if index == 0 else ""
        cells = "".join(
            f'<w:tc><w:tcPr><w:tcW w:w="{width}" w:type="dxa"/>{shade}</w:tcPr>'
            + paragraph(rng, cell_style, char_styles, runs=1, text=sentence(rng, 1, 5))
            + "</w:tc>"
            for _ in range(columns))
        rows.append(f"<w:tr>{header}{cells}</w:tr>")
    grid = "".join(f'<w:gridCol w:w="{width}"/>' for _ in range(columns))
    return (f'<w:tbl><w:tblPr><w:tblStyle w:val="{table_style}"/><w:tblW w:w="{width * columns}" w:type="dxa"/>'
            f'<w:tblBorders>{borders}</w:tblBorders><w:tblLook w:val="04A0"/></w:tblPr>'
            f'<w:tblGrid>{grid}</w:tblGrid>{"".join(rows)}</w:tbl>')


def styles(rng, target):
    """styles.xml of about target bytes, and the ids of its paragraph, character and table styles."""
    latent = "".join(f'<w:lsdException w:name="heading {n}" w:uiPriority="9" w:qFormat="1"/>' for n in range(1, 10))
    out = [DECL, f'<w:styles xmlns:w="{W}"><w:docDefaults><w:rPrDefault><w:rPr>'
           '<w:rFonts w:ascii="Calibri" w:hAnsi="Calibri" w:cs="Calibri"/><w:sz w:val="22"/><w:szCs w:val="22"/>'
           '<w:lang w:val="en-GB" w:eastAsia="en-US" w:bidi="ar-SA"/></w:rPr></w:rPrDefault><w:pPrDefault><w:pPr>'
           '<w:spacing w:after="160" w:line="259" w:lineRule="auto"/></w:pPr></w:pPrDefault></w:docDefaults>'
           f'<w:latentStyles w:defLockedState="0" w:defUIPriority="99" w:count="376">{latent}</w:latentStyles>'
           '<w:style w:type="paragraph" w:default="1" w:styleId="Normal"><w:name w:val="Normal"/><w:qFormat/></w:style>'
           '<w:style w:type="character" w:default="1" w:styleId="DefaultParagraphFont">'
           '<w:name w:val="Default Paragraph Font"/><w:uiPriority w:val="1"/><w:semiHidden/></w:style>'
           '<w:style w:type="table" w:default="1" w:styleId="TableNormal"><w:name w:val="Normal Table"/><w:tblPr>'
           '<w:tblInd w:w="0" w:type="dxa"/><w:tblCellMar><w:top w:w="0" w:type="dxa"/><w:left w:w="108" '
           'w:type="dxa"/><w:bottom w:w="0" w:type="dxa"/><w:right w:w="108" w:type="dxa"/></w:tblCellMar>'
           '</w:tblPr></w:style>']
    for level in range(1, 4):
        size = 36 - level * 4
        out.append(f'<w:style w:type="paragraph" w:styleId="Heading{level}"><w:name w:val="heading {level}"/>'
                   f'<w:basedOn w:val="Normal"/><w:next w:val="Normal"/><w:qFormat/><w:pPr><w:keepNext/>'
                   f'<w:spacing w:before="{480 - level * 80}" w:after="120"/><w:outlineLvl w:val="{level - 1}"/>'
                   f'</w:pPr><w:rPr><w:b/><w:color w:val="2F5496"/><w:sz w:val="{size}"/></w:rPr></w:style>')
    out.append('<w:style w:type="paragraph" w:styleId="ListParagraph"><w:name w:val="List Paragraph"/>'
               '<w:basedOn w:val="Normal"/><w:pPr><w:ind w:left="720"/><w:contextualSpacing/></w:pPr></w:style>')
    size = sum(len(part) for part in out)
    paragraph_ids, character_ids, table_ids = ["Normal"], ["DefaultParagraphFont"], ["TableNormal"]
    # How many styles each style's based-on chain holds above it.
    depth = {"Normal": 0, "DefaultParagraphFont": 0, "TableNormal": 0}
    index = 0
    while size < target - 20:
        index += 1
        kind = ("paragraph", "paragraph", "paragraph", "character", "character", "table")[index % 6]
        family = {"paragraph": paragraph_ids, "character": character_ids, "table": table_ids}[kind]
        # Based on a recent style of its kind whose chain is short enough: chains up to six deep,
        # as pasted styles make them.
        recent = [candidate for candidate in family[-12:] if depth[candidate] < 6]
        base = rng.choice(recent) if recent else family[0]
        style_id = f"{kind.capitalize()}Style{index}"
        depth[style_id] = depth[base] + 1
        font = rng.choice(FONTS)
        rpr = (f'<w:rPr><w:rFonts w:ascii="{font}" w:hAnsi="{font}" w:cs="{font}"/><w:color w:val="'
               f'{rng.choice(COLORS)}"/><w:sz w:val="{rng.choice((18, 20, 22, 24, 28))}"/>'
               f'{"<w:b/>" if rng.random() < 0.2 else ""}{"<w:i/>" if rng.random() < 0.15 else ""}</w:rPr>')
        name = f'<w:name w:val="{kind} style {index}"/><w:basedOn w:val="{base}"/>'
        meta = f'<w:uiPriority w:val="{rng.randint(1, 99)}"/><w:rsid w:val="{rsid(rng)}"/>'
        if kind == "paragraph":
            ppr = (f'<w:pPr><w:spacing w:before="{rng.choice((0, 60, 120))}" w:after="{rng.choice((60, 120, 160))}" '
                   f'w:line="{rng.choice((240, 264, 276))}" w:lineRule="auto"/><w:ind w:left="{rng.choice((0, 0, 360))}"/>'
                   f'{"<w:keepNext/>" if rng.random() < 0.1 else ""}<w:jc w:val="{rng.choice(("left", "both"))}"/></w:pPr>')
            body = f'{name}<w:next w:val="{base}"/>{meta}<w:qFormat/>{ppr}{rpr}'
        elif kind == "character":
            body = f'{name}{meta}<w:unhideWhenUsed/>{rpr}'
        else:
            borders = "".join(f'<w:{side} w:val="single" w:sz="{rng.choice((4, 8))}" w:space="0" '
                              f'w:color="{rng.choice(COLORS)}"/>' for side in ("top", "bottom", "insideH"))
            body = (f'{name}{meta}<w:pPr><w:spacing w:after="0" w:line="240" w:lineRule="auto"/></w:pPr>{rpr}'
                    f'<w:tblPr><w:tblBorders>{borders}</w:tblBorders></w:tblPr><w:tblStylePr w:type="firstRow">'
                    f'<w:rPr><w:b/></w:rPr><w:tcPr><w:shd w:val="clear" w:color="auto" w:fill="D9E2F3"/></w:tcPr>'
                    '</w:tblStylePr>')
        element = f'<w:style w:type="{kind}" w:customStyle="1" w:styleId="{style_id}">{body}</w:style>'
        out.append(element)
        size += len(element)
        family.append(style_id)
    out.append("</w:styles>")
    return "".join(out), paragraph_ids, character_ids, table_ids


def document(rng, target, paragraph_ids, character_ids, table_ids):
    out = [DECL, f'<w:document xmlns:w="{W}" xmlns:r="{R}"><w:body>']
    size = sum(len(part) for part in out)
    chapter = 0
    while size < target:
        chapter += 1
        pieces = [paragraph(rng, "Heading1", character_ids, text=f"Chapter {chapter}. {sentence(rng, 3, 6)[:-1]}")]
        for section in range(1, rng.randint(3, 6)):
            pieces.append(paragraph(rng, "Heading2", character_ids, text=f"{chapter}.{section} {sentence(rng, 2, 5)[:-1]}"))
            for block in range(rng.randint(6, 12)):
                choice = rng.random()
                if choice < 0.12:
                    pieces.append(table(rng, rng.choice(table_ids), rng.choice(paragraph_ids), character_ids))
                elif choice < 0.3:
                    num_id = 1 if rng.random() < 0.5 else 2
                    for item in range(rng.randint(3, 7)):
                        level = 1 if item and rng.random() < 0.3 else 0
                        pieces.append(paragraph(rng, "ListParagraph", character_ids, runs=1, numbering=(num_id, level)))
                else:
                    pieces.append(paragraph(rng, rng.choice(paragraph_ids), character_ids))
        chunk = "".join(pieces)
        out.append(chunk)
        size += len(chunk)
    out.append('<w:sectPr><w:pgSz w:w="11906" w:h="16838"/><w:pgMar w:top="1440" w:right="1440" w:bottom="1440" '
               'w:left="1440" w:header="708" w:footer="708" w:gutter="0"/></w:sectPr></w:body></w:document>')
    return "".join(out)


def numbering():
    def level(ilvl, fmt, text):
        return (f'<w:lvl w:ilvl="{ilvl}"><w:start w:val="1"/><w:numFmt w:val="{fmt}"/><w:lvlText w:val="{text}"/>'
                f'<w:lvlJc w:val="left"/><w:pPr><w:ind w:left="{720 * (ilvl + 1)}" w:hanging="360"/></w:pPr></w:lvl>')

    bullets = level(0, "bullet", "\u2022") + level(1, "bullet", "o")
    numbers = level(0, "decimal", "%1.") + level(1, "lowerLetter", "%2)")
    return (DECL + f'<w:numbering xmlns:w="{W}">'
            f'<w:abstractNum w:abstractNumId="0"><w:multiLevelType w:val="hybridMultilevel"/>{bullets}</w:abstractNum>'
            f'<w:abstractNum w:abstractNumId="1"><w:multiLevelType w:val="hybridMultilevel"/>{numbers}</w:abstractNum>'
            '<w:num w:numId="1"><w:abstractNumId w:val="0"/></w:num><w:num w:numId="2"><w:abstractNumId w:val="1"/>'
            '</w:num></w:numbering>')


def rels(entries):
    items = "".join(f'<Relationship Id="{rid}" Type="{R}/{kind}" Target="{target}"/>' for rid, kind, target in entries)
    return DECL + f'<Relationships xmlns="{PKG}">{items}</Relationships>'


def parts(scale):
    rng = random.Random(20261218)
    styles_xml, paragraph_ids, character_ids, table_ids = styles(rng, int(STYLES_BYTES * scale))
    # Body text uses a few hundred of the styles, as real documents do; the rest are only defined.
    used = lambda ids: ids[:: max(1, len(ids) // 200)]
    document_xml = document(rng, int(DOCUMENT_BYTES * scale), used(paragraph_ids), used(character_ids),
                            used(table_ids))
    overrides = [("word/document.xml", "document.main+xml"), ("word/styles.xml", "styles+xml"),
                 ("word/numbering.xml", "numbering+xml")]
    types = (DECL + f'<Types xmlns="{CT}"><Default Extension="rels" '
             'ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
             '<Default Extension="xml" ContentType="application/xml"/>'
             + "".join(f'<Override PartName="/{name}" ContentType="{WORD_CT}{ct}"/>' for name, ct in overrides)
             + "</Types>")
    return [
        ("[Content_Types].xml", types),
        ("_rels/.rels", rels([("rId1", "officeDocument", "word/document.xml")])),
        ("word/document.xml", document_xml),
        ("word/_rels/document.xml.rels", rels([("rIdStyles", "styles", "styles.xml"),
                                               ("rIdNumbering", "numbering", "numbering.xml")])),
        ("word/styles.xml", styles_xml),
        ("word/numbering.xml", numbering()),
    ]


def main():
    args = sys.argv[1:]
    scale = 1.0
    if "--scale" in args:
        at = args.index("--scale")
        scale = float(args[at + 1])
        del args[at:at + 2]
    out = args[0] if args else os.path.join(os.path.dirname(os.path.abspath(__file__)), "huge.docx")
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as package:
        for name, data in parts(scale):
            info = zipfile.ZipInfo(name, date_time=(2026, 1, 1, 0, 0, 0))
            info.compress_type = zipfile.ZIP_DEFLATED
            package.writestr(info, data.encode("utf-8"))


if __name__ == "__main__":
    main()
