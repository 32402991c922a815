/*
 * Turns a fixed table of document templates into the bytes of complete Word packages. A template's
 * paragraphs become a tree of Element nodes, the tree is serialised to XML text, and that text
 * joins the other XML parts in a list of ZipEntry values that build_zip compresses. Only the
 * document body and the core properties vary with the template. The parts refer to each other by
 * path, relationship type and style id, so a renamed part or style has to be changed in each place
 * that mentions it.
 */
#include "package.hpp"

#include <string_view>

#include "xml.hpp"

namespace templates {
namespace {

// UTF-8 spelled out so the bytes do not depend on the compiler's execution character set.
#define BULLET "\xE2\x80\xA2"
#define EM_DASH "\xE2\x80\x94"
// Being a separate literal matters where a hex digit follows, as in "3" EN_DASH "4 sentences.":
// escapes are resolved before adjacent literals are joined, so the 4 is not read as part of the
// last escape.
#define EN_DASH "\xE2\x80\x93"

// Written both as the document's author and as the producing application.
constexpr std::string_view kCreator = "Quorvel";
constexpr std::string_view kPlaceholderEmail = "you@example.com";

constexpr std::string_view kW = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
constexpr std::string_view kContentTypesNs =
    "http://schemas.openxmlformats.org/package/2006/content-types";
constexpr std::string_view kRelationshipsNs =
    "http://schemas.openxmlformats.org/package/2006/relationships";
constexpr std::string_view kCorePropertiesNs =
    "http://schemas.openxmlformats.org/package/2006/metadata/core-properties";
constexpr std::string_view kDublinCoreNs = "http://purl.org/dc/elements/1.1/";
constexpr std::string_view kExtendedPropertiesNs =
    "http://schemas.openxmlformats.org/officeDocument/2006/extended-properties";
// A prefix ending in a slash, to which callers append the last segment, such as "styles". The core
// properties type lies under a different root and so has a full constant of its own.
constexpr std::string_view kOfficeRel =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
constexpr std::string_view kCorePropertiesRel =
    "http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties";

using Attrs = std::vector<std::pair<std::string, std::string>>;

// Element stores std::string, and a string_view does not convert to one implicitly.
std::string str(std::string_view s) { return std::string(s); }

// Covers the many WordprocessingML elements whose whole content is one w:val attribute, for
// example <w:sz w:val="22"/>.
Element val(std::string name, std::string value) {
  return Element(std::move(name), {{"w:val", std::move(value)}});
}

// The style must be an id defined in styles(), since nothing here checks that it exists.
Paragraph p(std::string style, std::string text) {
  return {std::move(style), RunFormat::Plain, std::move(text)};
}
// This helper and the next two leave the style empty, so no w:pStyle is written and the default
// paragraph style, Normal, applies.
Paragraph plain(std::string text) { return {"", RunFormat::Plain, std::move(text)}; }
Paragraph italic(std::string text) { return {"", RunFormat::Italic, std::move(text)}; }
Paragraph bold(std::string text) { return {"", RunFormat::Bold, std::move(text)}; }
// Used as a blank spacer line: with neither style nor text, paragraph() emits a bare w:p.
Paragraph empty() { return {}; }

// Each row gives the file name, the title and the paragraphs in reading order. Bullets are
// ordinary characters at the start of the text rather than Word lists, which is why the package
// needs no numbering part.
std::vector<Template> make_templates() {
  const std::string email(kPlaceholderEmail);
  const std::string job_line = "Company Name  " EM_DASH "  Start Date " EN_DASH " End Date";
  return {
      {"resume.docx",
       "Resume",
       {
           p("Title", "Your Name"),
           p("Subtitle", email + "  " BULLET "  (555) 123-4567  " BULLET "  City, State"),
           p("Heading1", "Summary"),
           plain("One or two sentences highlighting your experience and what you're looking "
                 "for next."),
           p("Heading1", "Experience"),
           p("Heading2", "Job Title"),
           italic(job_line),
           plain(BULLET "  Quantifiable impact you delivered here."),
           plain(BULLET "  Another bullet describing scope and outcome."),
           plain(BULLET "  Skill or tool you used in this role."),
           empty(),
           p("Heading2", "Job Title"),
           italic(job_line),
           plain(BULLET "  Quantifiable impact you delivered here."),
           plain(BULLET "  Another bullet describing scope and outcome."),
           p("Heading1", "Education"),
           bold("Degree"),
           plain("School Name  " EM_DASH "  Year"),
           p("Heading1", "Skills"),
           plain("Skill 1  " BULLET "  Skill 2  " BULLET "  Skill 3  " BULLET "  Skill 4  " BULLET
                 "  Skill 5"),
       }},
      {"letter.docx",
       "Cover Letter",
       {
           plain("Your Name"),
           plain("Street Address"),
           plain("City, State ZIP"),
           plain(email),
           empty(),
           plain("Month Day, Year"),
           empty(),
           plain("Recipient Name"),
           plain("Title"),
           plain("Company"),
           plain("Street Address"),
           empty(),
           plain("Dear Recipient Name,"),
           empty(),
           plain("Open with a sentence that states why you are writing and what role or "
                 "opportunity you are interested in."),
           empty(),
           plain("Use the middle paragraph to highlight one or two relevant achievements and "
                 "explain why you are a strong fit. Keep it specific to the role."),
           empty(),
           plain("Close by thanking the reader, mentioning your attached resume, and stating your "
                 "next step or availability."),
           empty(),
           plain("Sincerely,"),
           empty(),
           empty(),
           plain("Your Name"),
       }},
      {"meeting.docx",
       "Meeting Notes",
       {
           p("Title", "Meeting Notes"),
           p("Subtitle", "Topic  " EM_DASH "  Month Day, Year"),
           p("Heading1", "Attendees"),
           plain(BULLET "  Name (Role)"),
           plain(BULLET "  Name (Role)"),
           plain(BULLET "  Name (Role)"),
           p("Heading1", "Agenda"),
           plain(BULLET "  Item one"),
           plain(BULLET "  Item two"),
           plain(BULLET "  Item three"),
           p("Heading1", "Discussion"),
           plain("Capture key points from the conversation here. One short paragraph per agenda "
                 "item works well."),
           p("Heading1", "Decisions"),
           plain(BULLET "  Decision recorded here."),
           plain(BULLET "  Decision recorded here."),
           p("Heading1", "Action Items"),
           plain(BULLET "  Owner " EM_DASH " task " EM_DASH " due date"),
           plain(BULLET "  Owner " EM_DASH " task " EM_DASH " due date"),
           p("Heading1", "Next Meeting"),
           plain("Date, time, location."),
       }},
      {"report.docx",
       "Report",
       {
           p("Title", "Report Title"),
           p("Subtitle", "Author  " EM_DASH "  Month Day, Year"),
           p("Heading1", "Executive Summary"),
           plain("Briefly state the purpose of the report, what you investigated, and the headline "
                 "finding. Aim for 3" EN_DASH "4 sentences."),
           p("Heading1", "Background"),
           plain("Provide context: why does this matter, what prompted the work, what prior work "
                 "is relevant."),
           p("Heading1", "Findings"),
           p("Heading2", "Finding 1"),
           plain("Describe the finding and the evidence that supports it."),
           p("Heading2", "Finding 2"),
           plain("Describe the finding and the evidence that supports it."),
           p("Heading1", "Recommendations"),
           plain(BULLET "  Recommendation one."),
           plain(BULLET "  Recommendation two."),
           plain(BULLET "  Recommendation three."),
           p("Heading1", "Next Steps"),
           plain("Outline who owns what and the timeline for the next phase."),
           p("Heading1", "Appendix"),
           plain("Supporting data, references, or detailed methodology go here."),
       }},
  };
}

// Says what type each part has. Default goes by file extension and Override by exact part name,
// with Override winning, so the plain "xml" default is only a fallback here. A part added to
// package_parts() with a type of its own needs an Override too.
std::string content_types() {
  const auto def = [](std::string ext, std::string type) {
    return Element("Default", {{"Extension", std::move(ext)}, {"ContentType", std::move(type)}});
  };
  // Part names begin with a slash here, while the matching archive entry names do not.
  const auto over = [](std::string part, std::string type) {
    return Element("Override", {{"PartName", std::move(part)}, {"ContentType", std::move(type)}});
  };
  const std::string ooxml = "application/vnd.openxmlformats-officedocument.";
  return write_line_per_child(Element(
      "Types", {{"xmlns", str(kContentTypesNs)}},
      {
          def("rels", "application/vnd.openxmlformats-package.relationships+xml"),
          def("xml", "application/xml"),
          over("/word/document.xml", ooxml + "wordprocessingml.document.main+xml"),
          over("/word/styles.xml", ooxml + "wordprocessingml.styles+xml"),
          over("/word/settings.xml", ooxml + "wordprocessingml.settings+xml"),
          over("/docProps/core.xml", "application/vnd.openxmlformats-package.core-properties+xml"),
          over("/docProps/app.xml", ooxml + "extended-properties+xml"),
      }));
}

// The id needs to be unique only within its own relationships part, so both parts can start at
// rId1. The target is resolved against the folder of the part that owns the relationships.
Element relationship(std::string id, std::string type, std::string target) {
  return Element("Relationship",
                 {{"Id", std::move(id)}, {"Type", std::move(type)}, {"Target", std::move(target)}});
}

// These belong to the package itself, so the targets start at the archive root. The officeDocument
// entry is how a reader finds the main document.
std::string package_relationships() {
  return write_line_per_child(
      Element("Relationships", {{"xmlns", str(kRelationshipsNs)}},
              {
                  relationship("rId1", str(kOfficeRel) + "officeDocument", "word/document.xml"),
                  relationship("rId2", str(kCorePropertiesRel), "docProps/core.xml"),
                  relationship("rId3", str(kOfficeRel) + "extended-properties", "docProps/app.xml"),
              }));
}

// These belong to word/document.xml, so "styles.xml" resolves to word/styles.xml.
std::string document_relationships() {
  return write_line_per_child(
      Element("Relationships", {{"xmlns", str(kRelationshipsNs)}},
              {
                  relationship("rId1", str(kOfficeRel) + "styles", "styles.xml"),
                  relationship("rId2", str(kOfficeRel) + "settings", "settings.xml"),
              }));
}

// The title passes through the writer's escaping, so it can hold characters such as & or <. No
// creation or modification date is written, which keeps the part dependent on the template alone.
std::string core_properties(const Template& t) {
  return write_line_per_child(Element(
      "cp:coreProperties", {{"xmlns:cp", str(kCorePropertiesNs)}, {"xmlns:dc", str(kDublinCoreNs)}},
      {
          Element::with_text("dc:title", {}, t.title),
          Element::with_text("dc:creator", {}, str(kCreator)),
      }));
}

std::string app_properties() {
  return write_line_per_child(Element("Properties", {{"xmlns", str(kExtendedPropertiesNs)}},
                                      {Element::with_text("Application", {}, str(kCreator))}));
}

// One row of the style table. The rows use designated initialisers, which must follow the
// declaration order of these fields, and a field left out keeps its default and mostly produces no
// XML.
struct StyleSpec {
  std::string id;
  std::string name;
  bool is_default = false;
  bool based_on_normal = true;
  int before = -1;  // -1: no paragraph properties
  int after = -1;
  bool contextual_spacing = false;
  bool georgia = false;
  bool bold = false;
  std::string color = {};
  int size = 0;  // half-points; 0: not set
};

// Children are added in the order the WordprocessingML schema prescribes: name, basedOn, next,
// qFormat, pPr, rPr. Keep that order when adding a property, because strict readers can reject a
// file that breaks it.
Element style(const StyleSpec& s) {
  Attrs attrs{{"w:type", "paragraph"}};
  if (s.is_default) attrs.emplace_back("w:default", "1");
  attrs.emplace_back("w:styleId", s.id);
  Element e("w:style", std::move(attrs));
  e.children.push_back(val("w:name", s.name));
  // Normal is the root and must not be based on itself. For the others, w:next makes the paragraph
  // typed after a heading or title return to Normal.
  if (s.based_on_normal) {
    e.children.push_back(val("w:basedOn", "Normal"));
    e.children.push_back(val("w:next", "Normal"));
  }
  e.children.emplace_back("w:qFormat");
  // Only the before value is tested, so a spec sets both spacings or neither; with before alone,
  // the -1 of after would be written out.
  if (s.before >= 0) {
    Element ppr("w:pPr");
    // Spacing is in twentieths of a point: the Title's 240 after gives 12 pt.
    ppr.children.push_back(Element("w:spacing", {{"w:before", std::to_string(s.before)},
                                                 {"w:after", std::to_string(s.after)}}));
    // Drops the spacing between neighbouring paragraphs of the same style.
    if (s.contextual_spacing) ppr.children.emplace_back("w:contextualSpacing");
    e.children.push_back(std::move(ppr));
  }
  // The order inside is again the schema's: fonts, bold, colour, size. Normal sets none of these,
  // so its w:rPr stays empty and is left out.
  Element rpr("w:rPr");
  if (s.georgia)
    rpr.children.push_back(Element("w:rFonts", {{"w:ascii", "Georgia"}, {"w:hAnsi", "Georgia"}}));
  if (s.bold) rpr.children.emplace_back("w:b");
  if (!s.color.empty()) rpr.children.push_back(val("w:color", s.color));
  if (s.size) rpr.children.push_back(val("w:sz", std::to_string(s.size)));
  if (!rpr.children.empty()) e.children.push_back(std::move(rpr));
  return e;
}

// The document defaults come first in the root, then the styles, as the schema requires.
std::string styles() {
  // Applies wherever a style sets nothing itself. Sizes are half-points, so 22 means 11 pt, and
  // the cs variants cover complex scripts.
  Element defaults(
      "w:docDefaults", {},
      {Element(
          "w:rPrDefault", {},
          {Element("w:rPr", {},
                   {Element("w:rFonts",
                            {{"w:ascii", "Calibri"}, {"w:hAnsi", "Calibri"}, {"w:cs", "Calibri"}}),
                    val("w:sz", "22"), val("w:szCs", "22")})})});
  // The id is what w:pStyle refers to, while the name is what Word matches against its built-in
  // styles, hence the lower-case "heading 1". Sizes in points are half the numbers: 28 for Title,
  // 14 for Subtitle, 16 and 13 for the headings.
  const StyleSpec specs[] = {
      {.id = "Normal", .name = "Normal", .is_default = true, .based_on_normal = false},
      {.id = "Title",
       .name = "Title",
       .before = 0,
       .after = 240,
       .contextual_spacing = true,
       .georgia = true,
       .bold = true,
       .size = 56},
      {.id = "Subtitle",
       .name = "Subtitle",
       .before = 0,
       .after = 320,
       .color = "595959",
       .size = 28},
      {.id = "Heading1",
       .name = "heading 1",
       .before = 280,
       .after = 120,
       .georgia = true,
       .bold = true,
       .color = "2B1810",
       .size = 32},
      {.id = "Heading2",
       .name = "heading 2",
       .before = 200,
       .after = 80,
       .bold = true,
       .color = "2B1810",
       .size = 26},
  };
  Element root("w:styles", {{"xmlns:w", str(kW)}}, {std::move(defaults)});
  for (const auto& s : specs) root.children.push_back(style(s));
  return write_line_per_child(root);
}

// The tab stop is in twentieths of a point, so 720 is half an inch.
std::string settings() {
  return write_line_per_child(
      Element("w:settings", {{"xmlns:w", str(kW)}},
              {val("w:defaultTabStop", "720"), val("w:characterSpacingControl", "doNotCompress")}));
}

// Builds w:p with at most one run, so a format applies to the whole text of the paragraph.
Element paragraph(const Paragraph& para) {
  Element e("w:p");
  // Paragraph properties must come before any run.
  if (!para.style.empty())
    e.children.push_back(Element("w:pPr", {}, {val("w:pStyle", para.style)}));
  if (!para.text.empty()) {
    Element run("w:r");
    // Run properties must likewise precede the text they format.
    if (para.format == RunFormat::Italic)
      run.children.push_back(Element("w:rPr", {}, {Element("w:i")}));
    if (para.format == RunFormat::Bold)
      run.children.push_back(Element("w:rPr", {}, {Element("w:b")}));
    // Asks readers to keep the whitespace as written, such as the double spaces around bullets and
    // dashes.
    run.children.push_back(Element::with_text("w:t", {{"xml:space", "preserve"}}, para.text));
    e.children.push_back(std::move(run));
  }
  // With no children the writer would shorten this to <w:p/>; the flag makes it <w:p></w:p>.
  if (e.children.empty()) e.keep_end_tag = true;
  return e;
}

// Paragraphs keep the order of the template. The section properties describe the page and must be
// the last child of the body.
std::string document(const Template& t) {
  Element body("w:body");
  for (const auto& para : t.paragraphs) body.children.push_back(paragraph(para));
  // Twentieths of a point again: 12240 by 15840 is 8.5 by 11 inches, and 1440 is a one-inch
  // margin, leaving 9360, or 6.5 inches, for text.
  body.children.push_back(Element("w:sectPr", {},
                                  {Element("w:pgSz", {{"w:w", "12240"}, {"w:h", "15840"}}),
                                   Element("w:pgMar", {{"w:top", "1440"},
                                                       {"w:right", "1440"},
                                                       {"w:bottom", "1440"},
                                                       {"w:left", "1440"},
                                                       {"w:header", "720"},
                                                       {"w:footer", "720"},
                                                       {"w:gutter", "0"}})}));
  // The whole tree goes on one line, so no line feeds land between the body's elements.
  return write_single_line(Element("w:document", {{"xmlns:w", str(kW)}}, {std::move(body)}));
}

}  // namespace

// The table is built on the first call and lives until the program exits, so callers may hold on
// to the reference.
const std::vector<Template>& all_templates() {
  static const std::vector<Template> templates = make_templates();
  return templates;
}

// Entry names are the paths that the content types and relationships point to, so the three must
// agree. The content types part comes first, as is customary for these packages.
std::vector<ZipEntry> package_parts(const Template& t) {
  return {
      {"[Content_Types].xml", content_types()},
      {"_rels/.rels", package_relationships()},
      {"docProps/core.xml", core_properties(t)},
      {"docProps/app.xml", app_properties()},
      {"word/_rels/document.xml.rels", document_relationships()},
      {"word/document.xml", document(t)},
      {"word/styles.xml", styles()},
      {"word/settings.xml", settings()},
  };
}

// Errors from the archive writer are passed on unchanged.
webshell::Result<std::string> build_package(const Template& t, DosTimestamp modified) {
  return build_zip(package_parts(t), modified);
}

}  // namespace templates
