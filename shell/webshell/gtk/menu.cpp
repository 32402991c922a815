/*
 * Refuses every menu with an error and leaves the application unchanged.
 */
#include "features.hpp"

namespace webshell::gtk {

Result<void> install_menu(ShellApp&, const Menu&) { return make_error("menus not supported yet"); }

}  // namespace webshell::gtk
