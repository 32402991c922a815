// The four template packages: their content and the parts they are made of.
#pragma once

#include <string>
#include <vector>

#include "webshell/result.hpp"
#include "zip_writer.hpp"

namespace templates {

enum class RunFormat { Plain, Italic, Bold };

struct Paragraph {
  std::string style;  // a style id, or empty for Normal
  RunFormat format = RunFormat::Plain;
  std::string text;  // empty: a paragraph without a run
};

struct Template {
  std::string file;   // file name of the package
  std::string title;  // the document title, also the tile's label
  std::vector<Paragraph> paragraphs;
};

const std::vector<Template>& all_templates();

// The eight parts in archive order.
std::vector<ZipEntry> package_parts(const Template& t);

// The package's bytes, every entry stamped with `modified`.
webshell::Result<std::string> build_package(const Template& t, DosTimestamp modified);

}  // namespace templates
