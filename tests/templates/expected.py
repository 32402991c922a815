"""What the four template packages must hold, written out independently of the generator."""

BULLET = "\u2022"
EM = "\u2014"
EN = "\u2013"
EMAIL = "you@example.com"

ENTRY_NAMES = [
    "[Content_Types].xml",
    "_rels/.rels",
    "docProps/core.xml",
    "docProps/app.xml",
    "word/_rels/document.xml.rels",
    "word/document.xml",
    "word/styles.xml",
    "word/settings.xml",
]

# (style id or None, run: "plain" | "italic" | "bold" | None for an empty paragraph, text)
RESUME = [
    ("Title", "plain", "Your Name"),
    ("Subtitle", "plain", EMAIL + "  \u2022  (555) 123-4567  \u2022  City, State"),
    ("Heading1", "plain", "Summary"),
    (None, "plain",
     "One or two sentences highlighting your experience and what you're looking for next."),
    ("Heading1", "plain", "Experience"),
    ("Heading2", "plain", "Job Title"),
    (None, "italic", "Company Name  \u2014  Start Date \u2013 End Date"),
    (None, "plain", "\u2022  Quantifiable impact you delivered here."),
    (None, "plain", "\u2022  Another bullet describing scope and outcome."),
    (None, "plain", "\u2022  Skill or tool you used in this role."),
    (None, None, ""),
    ("Heading2", "plain", "Job Title"),
    (None, "italic", "Company Name  \u2014  Start Date \u2013 End Date"),
    (None, "plain", "\u2022  Quantifiable impact you delivered here."),
    (None, "plain", "\u2022  Another bullet describing scope and outcome."),
    ("Heading1", "plain", "Education"),
    (None, "bold", "Degree"),
    (None, "plain", "School Name  \u2014  Year"),
    ("Heading1", "plain", "Skills"),
    (None, "plain", "Skill 1  \u2022  Skill 2  \u2022  Skill 3  \u2022  Skill 4  \u2022  Skill 5"),
]


def _letter():
    texts = [
        "Your Name", "Street Address", "City, State ZIP", EMAIL, "", "Month Day, Year", "",
        "Recipient Name", "Title", "Company", "Street Address", "", "Dear Recipient Name,", "",
        "Open with a sentence that states why you are writing and what role or opportunity you "
        "are interested in.",
        "",
        "Use the middle paragraph to highlight one or two relevant achievements and explain why "
        "you are a strong fit. Keep it specific to the role.",
        "",
        "Close by thanking the reader, mentioning your attached resume, and stating your next "
        "step or availability.",
        "", "Sincerely,", "", "", "Your Name",
    ]
    assert len(texts) == 24
    return [(None, "plain" if t else None, t) for t in texts]


LETTER = _letter()

MEETING = [
    ("Title", "plain", "Meeting Notes"),
    ("Subtitle", "plain", "Topic  \u2014  Month Day, Year"),
    ("Heading1", "plain", "Attendees"),
    (None, "plain", "\u2022  Name (Role)"),
    (None, "plain", "\u2022  Name (Role)"),
    (None, "plain", "\u2022  Name (Role)"),
    ("Heading1", "plain", "Agenda"),
    (None, "plain", "\u2022  Item one"),
    (None, "plain", "\u2022  Item two"),
    (None, "plain", "\u2022  Item three"),
    ("Heading1", "plain", "Discussion"),
    (None, "plain", "Capture key points from the conversation here. One short paragraph per "
                    "agenda item works well."),
    ("Heading1", "plain", "Decisions"),
    (None, "plain", "\u2022  Decision recorded here."),
    (None, "plain", "\u2022  Decision recorded here."),
    ("Heading1", "plain", "Action Items"),
    (None, "plain", "\u2022  Owner \u2014 task \u2014 due date"),
    (None, "plain", "\u2022  Owner \u2014 task \u2014 due date"),
    ("Heading1", "plain", "Next Meeting"),
    (None, "plain", "Date, time, location."),
]

REPORT = [
    ("Title", "plain", "Report Title"),
    ("Subtitle", "plain", "Author  \u2014  Month Day, Year"),
    ("Heading1", "plain", "Executive Summary"),
    (None, "plain", "Briefly state the purpose of the report, what you investigated, and the "
                    "headline finding. Aim for 3\u20134 sentences."),
    ("Heading1", "plain", "Background"),
    (None, "plain", "Provide context: why does this matter, what prompted the work, what prior "
                    "work is relevant."),
    ("Heading1", "plain", "Findings"),
    ("Heading2", "plain", "Finding 1"),
    (None, "plain", "Describe the finding and the evidence that supports it."),
    ("Heading2", "plain", "Finding 2"),
    (None, "plain", "Describe the finding and the evidence that supports it."),
    ("Heading1", "plain", "Recommendations"),
    (None, "plain", "\u2022  Recommendation one."),
    (None, "plain", "\u2022  Recommendation two."),
    (None, "plain", "\u2022  Recommendation three."),
    ("Heading1", "plain", "Next Steps"),
    (None, "plain", "Outline who owns what and the timeline for the next phase."),
    ("Heading1", "plain", "Appendix"),
    (None, "plain", "Supporting data, references, or detailed methodology go here."),
]

# file name -> (document title, paragraphs)
TEMPLATES = {
    "resume.docx": ("Resume", RESUME),
    "letter.docx": ("Cover Letter", LETTER),
    "meeting.docx": ("Meeting Notes", MEETING),
    "report.docx": ("Report", REPORT),
}

DECL = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
W_NS = "http://schemas.openxmlformats.org/wordprocessingml/2006/main"
REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
OOXML = "application/vnd.openxmlformats-officedocument."

SHARED_PARTS = {
    "[Content_Types].xml": "\n".join([
        DECL,
        '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">',
        '<Default Extension="rels" '
        'ContentType="application/vnd.openxmlformats-package.relationships+xml"/>',
        '<Default Extension="xml" ContentType="application/xml"/>',
        '<Override PartName="/word/document.xml" '
        f'ContentType="{OOXML}wordprocessingml.document.main+xml"/>',
        '<Override PartName="/word/styles.xml" '
        f'ContentType="{OOXML}wordprocessingml.styles+xml"/>',
        '<Override PartName="/word/settings.xml" '
        f'ContentType="{OOXML}wordprocessingml.settings+xml"/>',
        '<Override PartName="/docProps/core.xml" '
        'ContentType="application/vnd.openxmlformats-package.core-properties+xml"/>',
        '<Override PartName="/docProps/app.xml" '
        f'ContentType="{OOXML}extended-properties+xml"/>',
        "</Types>",
    ]),
    "_rels/.rels": "\n".join([
        DECL,
        '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">',
        f'<Relationship Id="rId1" Type="{REL}officeDocument" Target="word/document.xml"/>',
        '<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/package/2006/'
        'relationships/metadata/core-properties" Target="docProps/core.xml"/>',
        f'<Relationship Id="rId3" Type="{REL}extended-properties" Target="docProps/app.xml"/>',
        "</Relationships>",
    ]),
    "docProps/app.xml": "\n".join([
        DECL,
        '<Properties xmlns="http://schemas.openxmlformats.org/officeDocument/2006/'
        'extended-properties">',
        "<Application>Quorvel</Application>",
        "</Properties>",
    ]),
    "word/_rels/document.xml.rels": "\n".join([
        DECL,
        '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">',
        f'<Relationship Id="rId1" Type="{REL}styles" Target="styles.xml"/>',
        f'<Relationship Id="rId2" Type="{REL}settings" Target="settings.xml"/>',
        "</Relationships>",
    ]),
    "word/styles.xml": "\n".join([
        DECL,
        f'<w:styles xmlns:w="{W_NS}">',
        '<w:docDefaults><w:rPrDefault><w:rPr><w:rFonts w:ascii="Calibri" w:hAnsi="Calibri" '
        'w:cs="Calibri"/><w:sz w:val="22"/><w:szCs w:val="22"/></w:rPr></w:rPrDefault>'
        "</w:docDefaults>",
        '<w:style w:type="paragraph" w:default="1" w:styleId="Normal"><w:name w:val="Normal"/>'
        "<w:qFormat/></w:style>",
        '<w:style w:type="paragraph" w:styleId="Title"><w:name w:val="Title"/>'
        '<w:basedOn w:val="Normal"/><w:next w:val="Normal"/><w:qFormat/>'
        '<w:pPr><w:spacing w:before="0" w:after="240"/><w:contextualSpacing/></w:pPr>'
        '<w:rPr><w:rFonts w:ascii="Georgia" w:hAnsi="Georgia"/><w:b/><w:sz w:val="56"/></w:rPr>'
        "</w:style>",
        '<w:style w:type="paragraph" w:styleId="Subtitle"><w:name w:val="Subtitle"/>'
        '<w:basedOn w:val="Normal"/><w:next w:val="Normal"/><w:qFormat/>'
        '<w:pPr><w:spacing w:before="0" w:after="320"/></w:pPr>'
        '<w:rPr><w:color w:val="595959"/><w:sz w:val="28"/></w:rPr></w:style>',
        '<w:style w:type="paragraph" w:styleId="Heading1"><w:name w:val="heading 1"/>'
        '<w:basedOn w:val="Normal"/><w:next w:val="Normal"/><w:qFormat/>'
        '<w:pPr><w:spacing w:before="280" w:after="120"/></w:pPr>'
        '<w:rPr><w:rFonts w:ascii="Georgia" w:hAnsi="Georgia"/><w:b/><w:color w:val="2B1810"/>'
        '<w:sz w:val="32"/></w:rPr></w:style>',
        '<w:style w:type="paragraph" w:styleId="Heading2"><w:name w:val="heading 2"/>'
        '<w:basedOn w:val="Normal"/><w:next w:val="Normal"/><w:qFormat/>'
        '<w:pPr><w:spacing w:before="200" w:after="80"/></w:pPr>'
        '<w:rPr><w:b/><w:color w:val="2B1810"/><w:sz w:val="26"/></w:rPr></w:style>',
        "</w:styles>",
    ]),
    "word/settings.xml": "\n".join([
        DECL,
        f'<w:settings xmlns:w="{W_NS}">',
        '<w:defaultTabStop w:val="720"/>',
        '<w:characterSpacingControl w:val="doNotCompress"/>',
        "</w:settings>",
    ]),
}


def core_xml(title):
    return "\n".join([
        DECL,
        '<cp:coreProperties xmlns:cp="http://schemas.openxmlformats.org/package/2006/metadata/'
        'core-properties" xmlns:dc="http://purl.org/dc/elements/1.1/">',
        f"<dc:title>{title}</dc:title>",
        "<dc:creator>Quorvel</dc:creator>",
        "</cp:coreProperties>",
    ])


def _paragraph_xml(style, run, text):
    if run is None:
        assert style is None and text == ""
        return "<w:p></w:p>"
    ppr = f'<w:pPr><w:pStyle w:val="{style}"/></w:pPr>' if style else ""
    rpr = {"plain": "", "italic": "<w:rPr><w:i/></w:rPr>", "bold": "<w:rPr><w:b/></w:rPr>"}[run]
    return f'<w:p>{ppr}<w:r>{rpr}<w:t xml:space="preserve">{text}</w:t></w:r></w:p>'


def document_xml(paragraphs):
    body = "".join(_paragraph_xml(*p) for p in paragraphs)
    return (
        f'{DECL}<w:document xmlns:w="{W_NS}"><w:body>{body}'
        '<w:sectPr><w:pgSz w:w="12240" w:h="15840"/><w:pgMar w:top="1440" w:right="1440" '
        'w:bottom="1440" w:left="1440" w:header="720" w:footer="720" w:gutter="0"/></w:sectPr>'
        "</w:body></w:document>"
    )


def expected_parts(file_name):
    title, paragraphs = TEMPLATES[file_name]
    parts = dict(SHARED_PARTS)
    parts["docProps/core.xml"] = core_xml(title)
    parts["word/document.xml"] = document_xml(paragraphs)
    return {name: parts[name].encode("utf-8") for name in ENTRY_NAMES}
