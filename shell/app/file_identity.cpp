#include "file_identity.hpp"

#include <sys/stat.h>

#include <cerrno>

#include "document_io.hpp"

namespace lumipen {

webshell::Result<FileIdentity> file_identity(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    const int error_number = errno;
    if (error_number == ENOENT) return FileIdentity{};
    return webshell::make_error("stat " + path + ": " + os_error_cause(error_number));
  }
  FileIdentity identity;
  identity.exists = true;
  identity.device = static_cast<std::uint64_t>(info.st_dev);
  identity.inode = static_cast<std::uint64_t>(info.st_ino);
  identity.size = static_cast<std::uint64_t>(info.st_size);
  identity.modified_ns = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 +
                         static_cast<std::int64_t>(info.st_mtim.tv_nsec);
  return identity;
}

webshell::Json file_identity_json(const FileIdentity& identity) {
  return {
      {"exists", identity.exists},
      {"dev", std::to_string(identity.device)},
      {"ino", std::to_string(identity.inode)},
      {"size", identity.size},
      {"mtimeNs", std::to_string(identity.modified_ns)},
  };
}

webshell::CommandAnswer file_identity_command(const webshell::Invocation& call) {
  const std::string prefix = "invalid args `path` for command `" + call.command + "`: ";
  const webshell::Json& args = call.args;
  const auto it = args.is_object() ? args.find("path") : args.end();
  if (!args.is_object() || it == args.end()) {
    return webshell::make_error(prefix + "command " + call.command + " missing required key path");
  }
  if (!it->is_string()) {
    return webshell::make_error(prefix + "invalid type: " + it->type_name() + " `" +
                                it->dump(-1, ' ', false, webshell::Json::error_handler_t::replace) +
                                "`, expected a string");
  }
  auto identity = file_identity(it->get_ref<const std::string&>());
  if (!identity) return identity.error();
  return file_identity_json(identity.value());
}

}  // namespace lumipen
