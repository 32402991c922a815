#!/usr/bin/env python3
"""Writes form4.docx: a four-page application form like the ones people open every day.

It has what makes such a form cost the editor more than its text: a header with a logo picture
and a footer with the page number, styles with headings and a numbered list, bordered and
shaded tables of label/answer cells (one of them spanning two pages), merged cells, tick boxes,
a photograph-sized picture and a signature picture, and a section of small print.
Standard library only; the output is deterministic (fixed timestamps), so the committed file
changes only when this script does.

With --warm-up it writes the one-page variant the editor opens, unseen, on its start screen to
have the engine's code run once before the user's first document (page/warm-up/form.docx): the
same kinds of content, one of each.

Usage: make-form.py [--warm-up] [output.docx]   (default: form4.docx next to this script)
"""
import os
import struct
import sys
import zipfile
import zlib

W = "http://schemas.openxmlformats.org/wordprocessingml/2006/main"
R = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
WP = "http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing"
A = "http://schemas.openxmlformats.org/drawingml/2006/main"
PIC = "http://schemas.openxmlformats.org/drawingml/2006/picture"
PKG = "http://schemas.openxmlformats.org/package/2006/relationships"
CT = "http://schemas.openxmlformats.org/package/2006/content-types"
DECL = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
WORD_CT = "application/vnd.openxmlformats-officedocument.wordprocessingml."


def png(width, height, pixel):
    """An RGB PNG whose pixel (x, y) is pixel(x, y) -> (r, g, b)."""
    rows = b"".join(b"\0" + bytes(c for x in range(width) for c in pixel(x, y)) for y in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b"")


def logo(x, y):
    # A blue bar with a lighter band: enough pixels to decode and scale.
    return (30, 80 + (y * 2) % 60, 160) if (x // 12 + y // 12) % 2 else (70, 130, 200)


def photo(x, y):
    return ((x * 3) % 256, (y * 2) % 256, ((x + y) * 5) % 256)


def signature(x, y):
    ink = abs((y - 30) - int(18 * __import__("math").sin(x / 9.0))) < 2
    return (20, 20, 60) if ink else (255, 255, 255)


def esc(text):
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


def run(text, bold=False, size=None, italic=False):
    props = ("<w:b/>" if bold else "") + ("<w:i/>" if italic else "") + (f'<w:sz w:val="{size}"/>' if size else "")
    return f'<w:r>{"<w:rPr>" + props + "</w:rPr>" if props else ""}<w:t xml:space="preserve">{esc(text)}</w:t></w:r>'


def para(content, style=None, align=None, numbered=False, keep=False):
    props = ""
    if style:
        props += f'<w:pStyle w:val="{style}"/>'
    if keep:
        props += "<w:keepNext/>"
    if numbered:
        props += '<w:numPr><w:ilvl w:val="0"/><w:numId w:val="1"/></w:numPr>'
    if align:
        props += f'<w:jc w:val="{align}"/>'
    body = content if content.startswith("<w:r") else run(content)
    return f'<w:p>{"<w:pPr>" + props + "</w:pPr>" if props else ""}{body}</w:p>'


def picture(rid, pic_id, name, cx, cy):
    return ('<w:r><w:drawing><wp:inline distT="0" distB="0" distL="0" distR="0">'
            f'<wp:extent cx="{cx}" cy="{cy}"/><wp:docPr id="{pic_id}" name="{name}"/><wp:cNvGraphicFramePr/>'
            f'<a:graphic><a:graphicData uri="{PIC}"><pic:pic><pic:nvPicPr><pic:cNvPr id="{pic_id}" name="{name}"/>'
            f'<pic:cNvPicPr/></pic:nvPicPr><pic:blipFill><a:blip r:embed="{rid}"/><a:stretch><a:fillRect/></a:stretch>'
            f'</pic:blipFill><pic:spPr><a:xfrm><a:off x="0" y="0"/><a:ext cx="{cx}" cy="{cy}"/></a:xfrm>'
            '<a:prstGeom prst="rect"><a:avLst/></a:prstGeom></pic:spPr></pic:pic></a:graphicData></a:graphic>'
            '</wp:inline></w:drawing></w:r>')


def cell(content, width, shade=None, span=1, vmerge=None):
    props = f'<w:tcW w:w="{width}" w:type="dxa"/>'
    if span > 1:
        props += f'<w:gridSpan w:val="{span}"/>'
    if vmerge:
        props += f'<w:vMerge w:val="{vmerge}"/>' if vmerge == "restart" else "<w:vMerge/>"
    if shade:
        props += f'<w:shd w:val="clear" w:color="auto" w:fill="{shade}"/>'
    paragraphs = content if isinstance(content, list) else [content]
    return f'<w:tc><w:tcPr>{props}</w:tcPr>{"".join(para(p) if not p.startswith("<w:p") else p for p in paragraphs)}</w:tc>'


def table(grid, rows, header_rows=0):
    borders = "".join(f'<w:{side} w:val="single" w:sz="4" w:space="0" w:color="7F7F7F"/>'
                      for side in ("top", "left", "bottom", "right", "insideH", "insideV"))
    grid_xml = "".join(f'<w:gridCol w:w="{w}"/>' for w in grid)
    out = []
    for index, cells in enumerate(rows):
        header = '<w:trPr><w:tblHeader/></w:trPr>' if index < header_rows else ""
        out.append(f"<w:tr>{header}{''.join(cells)}</w:tr>")
    return (f'<w:tbl><w:tblPr><w:tblStyle w:val="FormTable"/><w:tblW w:w="{sum(grid)}" w:type="dxa"/>'
            f'<w:tblBorders>{borders}</w:tblBorders><w:tblLayout w:type="fixed"/>'
            '<w:tblCellMar><w:left w:w="100" w:type="dxa"/><w:right w:w="100" w:type="dxa"/></w:tblCellMar>'
            f'</w:tblPr><w:tblGrid>{grid_xml}</w:tblGrid>{"".join(out)}</w:tbl>')


LABEL = "E7EEF7"
BOX = "\u2610"


def label_rows(labels):
    return [[cell(run(label, bold=True), 3000, LABEL), cell("", 6360)] for label in labels]


def body(warm_up=False):
    parts = [
        para(run("Community Housing Grant", bold=True, size=36), style="Title"),
        para(run("Application form, part A to part F. Please write in capital letters and tick the boxes "
                 "that apply. Incomplete applications are returned.", italic=True)),
        para("Part A: About you", style="Heading1", keep=True),
        table([3000, 6360], label_rows(["Family name", "Given names", "Date of birth", "Place of birth",
                                         "National insurance number", "Telephone (day)", "Telephone (evening)",
                                         "Email address"])),
        para(""),
        table([3000, 4260, 2100], [
            [cell(run("Address", bold=True), 3000, LABEL, vmerge="restart"), cell("Street and number", 4260),
             cell(picture("rIdPhoto", 11, "photo.png", 1143000, 1428750), 2100, vmerge="restart")],
            [cell("", 3000, LABEL, vmerge="continue"), cell("Town", 4260), cell("", 2100, vmerge="continue")],
            [cell("", 3000, LABEL, vmerge="continue"), cell("Postcode", 4260), cell("", 2100, vmerge="continue")],
            [cell(run("Attach a recent photograph", italic=True), 9360, span=3)],
        ]),
    ]
    if warm_up:
        parts += [para(f"{BOX} Insulation", numbered=True), para(f"{BOX} Heating", numbered=True),
                  table([3000, 6360], [[cell(run("Signature", bold=True), 3000, LABEL),
                                        cell(picture("rIdSignature", 12, "signature.png", 2286000, 571500), 6360)]])]
        return "".join(parts) + SECTION
    parts += [
        para("Part B: Your household", style="Heading1", keep=True),
        para("List everyone who lives with you, including children. Continue on a separate sheet if needed."),
        table([2600, 1700, 2000, 1560, 1500],
              [[cell(run(h, bold=True), w, LABEL) for h, w in (("Name", 2600), ("Relationship", 1700),
                                                                ("Date of birth", 2000), ("Income", 1560),
                                                                ("Student", 1500))]]
              + [[cell("", 2600), cell("", 1700), cell("", 2000), cell("", 1560), cell(f"{BOX} yes  {BOX} no", 1500)]
                 for _ in range(30)], header_rows=1),
        para("Part C: Your home", style="Heading1", keep=True),
    ]
    questions = ["Do you rent your home?", "Do you own your home?", "Is the home shared with another household?",
                 "Has the home been adapted for a disability?", "Is any part of the home used for business?",
                 "Do you receive help with housing costs?", "Have you applied for this grant before?"]
    parts.append(table([7360, 1000, 1000],
                       [[cell(q, 7360), cell(f"{BOX} yes", 1000), cell(f"{BOX} no", 1000)] for q in questions]))
    parts.append(para("Part D: Costs", style="Heading1", keep=True))
    parts.append(para("Give the monthly amount of each cost. Attach the last three statements for each."))
    costs = ["Rent", "Mortgage", "Service charges", "Council tax", "Water", "Heating", "Electricity",
             "Insurance", "Repairs", "Other (say what)"]
    parts.append(table([4680, 2340, 2340],
                       [[cell(run(h, bold=True), w, LABEL) for h, w in (("Cost", 4680), ("Per month", 2340),
                                                                       ("Paid by", 2340))]]
                       + [[cell(c, 4680), cell("\u00a3", 2340), cell("", 2340)] for c in costs]
                       + [[cell(run("Total", bold=True), 4680, LABEL), cell("\u00a3", 2340, LABEL),
                           cell("", 2340, LABEL)]], header_rows=1))
    parts.append(para("Part E: What the grant is for", style="Heading1", keep=True))
    for item in ["Insulation of walls or roof", "Replacement of windows or doors", "Heating system",
                 "Adaptations for access", "Urgent repairs to the structure", "Something else"]:
        parts.append(para(f"{BOX} {item}", numbered=True))
    parts.append(para("Describe the work, who will do it and when:"))
    parts.append(table([9360], [[cell(["", "", "", "", "", ""], 9360)]]))
    parts.append(para("Part F: Declaration", style="Heading1", keep=True))
    declaration = ("I declare that the information I have given is correct and complete. I understand that "
                   "the council may check it with other bodies, and that giving false information may lead to "
                   "the grant being withdrawn and to prosecution. I agree to tell the council of any change "
                   "in my circumstances while the application is considered.")
    for _ in range(2):
        parts.append(para(declaration, align="both"))
    parts.append(table([3000, 6360], [
        [cell(run("Signature", bold=True), 3000, LABEL),
         cell(picture("rIdSignature", 12, "signature.png", 2286000, 571500), 6360)],
        [cell(run("Date", bold=True), 3000, LABEL), cell("", 6360)],
    ]))
    parts.append(para("How we use your information", style="Heading2", keep=True))
    small = ("We hold the information on this form to assess your application and to pay any grant. We keep "
             "it for six years after the last payment, then destroy it. You may ask for a copy of what we "
             "hold about you, and ask us to correct it. ")
    for _ in range(16):
        parts.append(para(run(small * 2, size=16), align="both"))
    parts.append(table([4680, 4680], [
        [cell(run("For office use", bold=True), 9360, LABEL, span=2)],
        [cell("Received", 4680), cell("Reference", 4680)],
        [cell("Checked by", 4680), cell("Decision", 4680)],
    ]))
    return "".join(parts) + SECTION


SECTION = ('<w:sectPr><w:headerReference w:type="default" r:id="rIdHeader"/>'
            '<w:footerReference w:type="default" r:id="rIdFooter"/>'
            '<w:pgSz w:w="11906" w:h="16838"/><w:pgMar w:top="1418" w:right="1134" w:bottom="1134" '
           'w:left="1134" w:header="567" w:footer="567" w:gutter="0"/></w:sectPr>')


NS = f'xmlns:w="{W}" xmlns:r="{R}" xmlns:wp="{WP}" xmlns:a="{A}" xmlns:pic="{PIC}"'

STYLES = (DECL + f'<w:styles xmlns:w="{W}"><w:docDefaults><w:rPrDefault><w:rPr>'
          '<w:rFonts w:ascii="Arial" w:hAnsi="Arial" w:cs="Arial"/><w:sz w:val="20"/></w:rPr></w:rPrDefault>'
          '<w:pPrDefault><w:pPr><w:spacing w:after="80"/></w:pPr></w:pPrDefault></w:docDefaults>'
          '<w:style w:type="paragraph" w:default="1" w:styleId="Normal"><w:name w:val="Normal"/></w:style>'
          '<w:style w:type="paragraph" w:styleId="Title"><w:name w:val="Title"/><w:basedOn w:val="Normal"/>'
          '<w:pPr><w:spacing w:after="200"/></w:pPr><w:rPr><w:color w:val="1F3864"/></w:rPr></w:style>'
          '<w:style w:type="paragraph" w:styleId="Heading1"><w:name w:val="heading 1"/><w:basedOn w:val="Normal"/>'
          '<w:next w:val="Normal"/><w:pPr><w:keepNext/><w:spacing w:before="240" w:after="120"/>'
          '<w:outlineLvl w:val="0"/></w:pPr><w:rPr><w:b/><w:color w:val="2F5496"/><w:sz w:val="28"/></w:rPr></w:style>'
          '<w:style w:type="paragraph" w:styleId="Heading2"><w:name w:val="heading 2"/><w:basedOn w:val="Normal"/>'
          '<w:next w:val="Normal"/><w:pPr><w:keepNext/><w:spacing w:before="200" w:after="80"/>'
          '<w:outlineLvl w:val="1"/></w:pPr><w:rPr><w:b/><w:sz w:val="24"/></w:rPr></w:style>'
          '<w:style w:type="paragraph" w:styleId="ListParagraph"><w:name w:val="List Paragraph"/>'
          '<w:basedOn w:val="Normal"/><w:pPr><w:ind w:left="720"/></w:pPr></w:style>'
          '<w:style w:type="table" w:styleId="FormTable"><w:name w:val="Form Table"/><w:tblPr>'
          '<w:tblCellMar><w:top w:w="40" w:type="dxa"/><w:bottom w:w="40" w:type="dxa"/></w:tblCellMar>'
          '</w:tblPr></w:style>'
          '<w:style w:type="paragraph" w:styleId="Header"><w:name w:val="header"/><w:basedOn w:val="Normal"/></w:style>'
          '<w:style w:type="paragraph" w:styleId="Footer"><w:name w:val="footer"/><w:basedOn w:val="Normal"/></w:style>'
          '</w:styles>')

NUMBERING = (DECL + f'<w:numbering xmlns:w="{W}"><w:abstractNum w:abstractNumId="0"><w:multiLevelType '
             'w:val="singleLevel"/><w:lvl w:ilvl="0"><w:start w:val="1"/><w:numFmt w:val="decimal"/>'
             '<w:lvlText w:val="%1."/><w:lvlJc w:val="left"/><w:pPr><w:ind w:left="720" w:hanging="360"/>'
             '</w:pPr></w:lvl></w:abstractNum><w:num w:numId="1"><w:abstractNumId w:val="0"/></w:num></w:numbering>')

HEADER = (DECL + f'<w:hdr {NS}><w:p><w:pPr><w:pStyle w:val="Header"/></w:pPr>'
          + picture("rIdLogo", 10, "logo.png", 1371600, 342900)
          + run("    Housing Services \u2014 Grants Team", bold=True) + '</w:p></w:hdr>')

FOOTER = (DECL + f'<w:ftr xmlns:w="{W}"><w:p><w:pPr><w:pStyle w:val="Footer"/><w:jc w:val="center"/></w:pPr>'
          + run("Form CHG-1 (2026)   Page ") +
          '<w:r><w:fldChar w:fldCharType="begin"/></w:r><w:r><w:instrText xml:space="preserve"> PAGE </w:instrText>'
          '</w:r><w:r><w:fldChar w:fldCharType="separate"/></w:r><w:r><w:t>1</w:t></w:r>'
          '<w:r><w:fldChar w:fldCharType="end"/></w:r></w:p></w:ftr>')


def rels(entries):
    items = "".join(f'<Relationship Id="{rid}" Type="{R}/{kind}" Target="{target}"/>' for rid, kind, target in entries)
    return DECL + f'<Relationships xmlns="{PKG}">{items}</Relationships>'


def parts(warm_up):
    scale = 8 if warm_up else 1
    overrides = [("word/document.xml", "document.main+xml"), ("word/styles.xml", "styles+xml"),
                 ("word/numbering.xml", "numbering+xml"), ("word/header1.xml", "header+xml"),
                 ("word/footer1.xml", "footer+xml")]
    types = (DECL + f'<Types xmlns="{CT}"><Default Extension="rels" '
             'ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
             '<Default Extension="xml" ContentType="application/xml"/><Default Extension="png" ContentType="image/png"/>'
             + "".join(f'<Override PartName="/{name}" ContentType="{WORD_CT}{ct}"/>' for name, ct in overrides)
             + "</Types>")
    return [
        ("[Content_Types].xml", types),
        ("_rels/.rels", rels([("rId1", "officeDocument", "word/document.xml")])),
        ("word/document.xml", DECL + f"<w:document {NS}><w:body>{body(warm_up)}</w:body></w:document>"),
        ("word/_rels/document.xml.rels", rels([
            ("rIdStyles", "styles", "styles.xml"), ("rIdNumbering", "numbering", "numbering.xml"),
            ("rIdHeader", "header", "header1.xml"), ("rIdFooter", "footer", "footer1.xml"),
            ("rIdPhoto", "image", "media/photo.png"), ("rIdSignature", "image", "media/signature.png")])),
        ("word/_rels/header1.xml.rels", rels([("rIdLogo", "image", "media/logo.png")])),
        ("word/styles.xml", STYLES),
        ("word/numbering.xml", NUMBERING),
        ("word/header1.xml", HEADER),
        ("word/footer1.xml", FOOTER),
        # The warm-up's pictures are small: they are there for the code that shows pictures.
        ("word/media/logo.png", png(480 // scale, 120 // scale, logo)),
        ("word/media/photo.png", png(240 // scale, 300 // scale, photo)),
        ("word/media/signature.png", png(400 // scale, 100 // scale, signature)),
    ]


def main():
    args = sys.argv[1:]
    warm_up = "--warm-up" in args
    args = [a for a in args if a != "--warm-up"]
    out = args[0] if args else os.path.join(os.path.dirname(os.path.abspath(__file__)), "form4.docx")
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as package:
        for name, data in parts(warm_up):
            info = zipfile.ZipInfo(name, date_time=(2026, 1, 1, 0, 0, 0))
            info.compress_type = zipfile.ZIP_DEFLATED
            package.writestr(info, data.encode("utf-8") if isinstance(data, str) else data)


if __name__ == "__main__":
    main()
