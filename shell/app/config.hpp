// The compiled-in configuration: identity (generated, lumipen/identity.hpp), the main window,
// permissions, the window icon and the page's asset table, materialised once at start-up into one
// application context.
#pragma once

#include <string_view>

#include "labels_and_events.hpp"
#include "lumipen/identity.hpp"
#include "webshell/assets.hpp"
#include "webshell/builder.hpp"
#include "webshell/context.hpp"
#include "webshell/result.hpp"

namespace lumipen {

inline constexpr std::string_view kDescription =
    "Quorvel \u2014 desktop DOCX editor built around the SuperDoc engine";
inline constexpr std::string_view kCodeName = "Quorvel";
inline constexpr std::string_view kUriScheme = "app";

// Exit status of every fatal start-up failure (the shell's own, for a failed setup, too).
inline constexpr int kStartupFailureStatus = webshell::kStartupFailureStatus;

// The version text the program starts with. A test build of the program defines it to a bad
// text to check that start-up then fails.
#ifndef LUMIPEN_VERSION_TEXT
#define LUMIPEN_VERSION_TEXT ::lumipen::kVersionText
#endif

// The whole application context. `assets` is the page's table (page_assets() in the
// program). Fails only when the version text is not a semantic version.
webshell::Result<webshell::Context> materialize_context(
    const webshell::AssetTable& assets, std::string_view version_text = LUMIPEN_VERSION_TEXT);

// The fatal start-up failure: writes "lumipen: <message>" to standard error and ends the
// process at once with kStartupFailureStatus. Safe to call from any thread.
[[noreturn]] void fail_startup(std::string_view message);

}  // namespace lumipen
