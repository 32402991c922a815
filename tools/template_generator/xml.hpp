// A minimal XML element tree and its writer for the package parts.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace templates {

struct Element {
  std::string name;
  std::vector<std::pair<std::string, std::string>> attributes;  // written in this order
  std::vector<Element> children;
  std::string text;
  // An element without content is self-closing unless this is set (the empty paragraph).
  bool keep_end_tag = false;

  Element(std::string name_, std::vector<std::pair<std::string, std::string>> attributes_ = {},
          std::vector<Element> children_ = {})
      : name(std::move(name_)),
        attributes(std::move(attributes_)),
        children(std::move(children_)) {}

  static Element with_text(std::string name_,
                           std::vector<std::pair<std::string, std::string>> attributes_,
                           std::string text_) {
    Element e(std::move(name_), std::move(attributes_));
    e.text = std::move(text_);
    return e;
  }
};

inline constexpr std::string_view kXmlDeclaration =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)";

inline void append_escaped(std::string& out, std::string_view s, bool in_attribute) {
  for (char c : s) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        if (in_attribute) {
          out += "&quot;";
          break;
        }
        [[fallthrough]];
      default:
        out += c;
    }
  }
}

inline void append_start_tag(std::string& out, const Element& e) {
  out += '<';
  out += e.name;
  for (const auto& [key, value] : e.attributes) {
    out += ' ';
    out += key;
    out += "=\"";
    append_escaped(out, value, true);
    out += '"';
  }
}

inline void append_element(std::string& out, const Element& e) {
  append_start_tag(out, e);
  if (e.children.empty() && e.text.empty() && !e.keep_end_tag) {
    out += "/>";
    return;
  }
  out += '>';
  append_escaped(out, e.text, false);
  for (const auto& child : e.children) append_element(out, child);
  out += "</";
  out += e.name;
  out += '>';
}

// The declaration and the whole tree on one line.
inline std::string write_single_line(const Element& root) {
  std::string out(kXmlDeclaration);
  append_element(out, root);
  return out;
}

// Declaration, root start tag, each child of the root and the root end tag on lines of their
// own, joined by line feeds, with no line feed after the last.
inline std::string write_line_per_child(const Element& root) {
  std::string out(kXmlDeclaration);
  out += '\n';
  append_start_tag(out, root);
  out += '>';
  for (const auto& child : root.children) {
    out += '\n';
    append_element(out, child);
  }
  out += "\n</";
  out += root.name;
  out += '>';
  return out;
}

}  // namespace templates
