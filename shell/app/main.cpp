// Lumipen's entry: registers the managed values and handlers, materialises the compiled-in
// context on its own thread, builds the application and hands the main thread to its run loop.
#include <pthread.h>

#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <utility>

#include "app_menu.hpp"
#include "app_wiring.hpp"
#include "config.hpp"
#include "lifecycle.hpp"
#include "webshell/builder.hpp"

// The page's asset table; a test build compiles this file with a page of its own.
#ifdef LUMIPEN_PAGE_ASSETS
#include LUMIPEN_PAGE_ASSETS_HEADER
#else
#define LUMIPEN_PAGE_ASSETS page_assets
#include "page_assets.hpp"
#endif

namespace {

constexpr std::size_t kContextThreadStack = 8 * 1024 * 1024;

struct ContextJob {
  std::optional<webshell::Context> context;
  std::string error;
};

void* materialize_on_thread(void* data) {
  auto* job = static_cast<ContextJob*>(data);
  try {
    auto context = lumipen::materialize_context(LUMIPEN_PAGE_ASSETS());
    if (context) {
      job->context = std::move(context).value();
    } else {
      job->error = context.error().message;
    }
  } catch (const std::exception& e) {
    job->error = e.what();
  } catch (...) {
    job->error = "unknown failure";
  }
  return nullptr;
}

// The context is generated on a thread of its own with a large stack; main waits for it.
webshell::Context materialize_context_on_own_thread() {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  int error = pthread_attr_setstacksize(&attributes, kContextThreadStack);
  ContextJob job;
  pthread_t thread;
  if (error == 0) error = pthread_create(&thread, &attributes, materialize_on_thread, &job);
  pthread_attr_destroy(&attributes);
  if (error != 0) {
    lumipen::fail_startup(std::string("unable to create thread with 8MiB stack: ") +
                          std::strerror(error));
  }
  pthread_setname_np(thread, "context-create");
  pthread_join(thread, nullptr);
  if (!job.context) {
    lumipen::fail_startup("the generated application context failed during its creation: " +
                          job.error);
  }
  return std::move(*job.context);
}

webshell::Result<void> setup_app(webshell::App& app) { return lumipen::install_app_menu(app); }

}  // namespace

int main(int argc, char** argv) {
  webshell::Builder builder;
  lumipen::wire_application(builder, argc, argv);
  builder.setup(setup_app);

  webshell::Context context = materialize_context_on_own_thread();
  auto app = builder.build(std::move(context));
  if (!app) lumipen::fail_startup("error while building the application: " + app.error().message);
  return app.value()->run(lumipen::on_run_event);
}
