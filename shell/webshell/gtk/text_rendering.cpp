// How pages' text is rendered, set once for the whole application.
#include <gtk/gtk.h>

#include "features.hpp"

namespace webshell::gtk {

// Pages measure text as other browsers and word processors do, whatever the desktop's font
// hinting: under medium or full hinting WebKit turns subpixel glyph positioning off, and
// whole-pixel advances make a line of 11 pt text 6-7 % wider, so a document's lines and pages break
// elsewhere. Slight hinting keeps glyphs crisp vertically and advances exact.
void keep_glyph_advances_exact() {
  GtkSettings* settings = gtk_settings_get_default();
  if (settings == nullptr) return;
  g_autofree char* style = nullptr;
  g_object_get(settings, "gtk-xft-hintstyle", &style, nullptr);
  if (g_strcmp0(style, "hintmedium") == 0 || g_strcmp0(style, "hintfull") == 0) {
    g_object_set(settings, "gtk-xft-hintstyle", "hintslight", nullptr);
  }
}

}  // namespace webshell::gtk
