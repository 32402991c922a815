// The file_identity command on real files: the same file through every spelling of its path,
// a replaced file, a missing one, a failure other than ENOENT, and refused arguments.
#include "file_identity.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "commands.hpp"
#include "fake_app.hpp"
#include "test_files.hpp"

namespace lumipen {
namespace {

using namespace testing_files;
using lumipen_test::FakeApp;
using webshell::Json;

class FileIdentityCommand : public testing::Test {
 protected:
  std::optional<webshell::CommandAnswer> call(Json args) {
    webshell::Invocation invocation{"file_identity", std::move(args), "main"};
    auto reply = handle_command(app, invocation);
    if (!reply) return std::nullopt;
    return std::move(*reply).take_answer();
  }
  Json identity_of(const std::string& path) {
    auto answer = call({{"path", path}});
    EXPECT_TRUE(answer && *answer) << path;
    if (!answer || !*answer) return Json();
    return answer->value();
  }
  std::string error_of(Json args) {
    auto answer = call(std::move(args));
    EXPECT_TRUE(answer && !*answer);
    if (!answer || *answer) return "";
    return answer->error().message;
  }

  FakeApp app;
  TempDir dir;
};

TEST_F(FileIdentityCommand, AnswersStatValuesAsDecimalStrings) {
  const std::string path = dir / "doc.docx";
  write_bytes(path, {'a', 'b', 'c', 'd', 'e'});
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  const Json identity = identity_of(path);
  EXPECT_EQ(identity["exists"], true);
  EXPECT_EQ(identity["dev"], std::to_string(info.st_dev));
  EXPECT_EQ(identity["ino"], std::to_string(info.st_ino));
  EXPECT_EQ(identity["size"], 5);
  EXPECT_EQ(identity["mtimeNs"],
            std::to_string(static_cast<long long>(info.st_mtim.tv_sec) * 1'000'000'000LL +
                           info.st_mtim.tv_nsec));
}

TEST_F(FileIdentityCommand, EverySpellingOfTheSameFileHasItsIdentity) {
  const std::string path = dir / "doc.docx";
  write_bytes(path, {'x'});
  std::filesystem::create_directory(dir / "sub");
  std::filesystem::create_symlink(path, dir / "link.docx");
  std::filesystem::create_hard_link(path, dir / "hard.docx");
  const Json original = identity_of(path);
  char cwd[4096];
  ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(::chdir(dir.path().c_str()), 0);
  const Json relative = identity_of("sub/../doc.docx");
  ASSERT_EQ(::chdir(cwd), 0);
  for (const Json& other :
       {identity_of(dir / "link.docx"), identity_of(dir / "hard.docx"),
        identity_of(dir / "sub/../doc.docx"), identity_of(dir / "./doc.docx"), relative}) {
    EXPECT_EQ(other["dev"], original["dev"]);
    EXPECT_EQ(other["ino"], original["ino"]);
  }
  // A file put in its place under the same name is another file.
  write_bytes(dir / "new.docx", {'y'});
  std::filesystem::rename(dir / "new.docx", path);
  EXPECT_NE(identity_of(path)["ino"], original["ino"]);
}

TEST_F(FileIdentityCommand, MissingIsAnAnswerOtherFailuresAreErrors) {
  EXPECT_EQ(identity_of(dir / "none.docx"),
            Json({{"exists", false}, {"dev", "0"}, {"ino", "0"}, {"size", 0}, {"mtimeNs", "0"}}));
  std::filesystem::create_symlink(dir / "gone.docx", dir / "dangling.docx");
  EXPECT_EQ(identity_of(dir / "dangling.docx")["exists"], false);

  write_bytes(dir / "plain", {'z'});
  EXPECT_EQ(error_of({{"path", dir / "plain/inside.docx"}}),
            "stat " + (dir / "plain/inside.docx") + ": Not a directory (os error 20)");
  EXPECT_EQ(error_of(Json::object()),
            "invalid args `path` for command `file_identity`: command file_identity missing "
            "required key path");
  EXPECT_EQ(error_of({{"path", 3}}),
            "invalid args `path` for command `file_identity`: invalid type: number `3`, expected "
            "a string");
}

}  // namespace
}  // namespace lumipen
