// The desktop's recently used files (GtkRecentManager, recently-used.xbel in the user's data
// folder): documents are recorded with their MIME type and this application, so that file
// choosers and the desktop's "recent" views offer them, opened again with this program.
#include <string>

#include "gtk_app.hpp"

namespace webshell::gtk {

Result<void> ShellApp::add_recent_document(std::string_view path, std::string_view mime_type) {
  const std::string file(path);
  std::string mime(mime_type);
  g_autoptr(GError) error = nullptr;
  g_autofree char* uri = g_filename_to_uri(file.c_str(), nullptr, &error);
  if (uri == nullptr) return make_error(std::string("not a file path: ") + error->message);
  const char* program = g_get_prgname() != nullptr ? g_get_prgname() : "webshell";
  std::string exec = std::string(program) + " %u";
  std::string name = context_.package.name;
  GtkRecentData data{};
  data.mime_type = mime.data();
  data.app_name = name.data();
  data.app_exec = exec.data();
  if (!gtk_recent_manager_add_full(gtk_recent_manager_get_default(), uri, &data)) {
    return make_error("the recent files list refused " + file);
  }
  return {};
}

}  // namespace webshell::gtk
