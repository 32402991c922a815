// The recovery folder on real files: its permissions, the crash-safe replacement of a
// snapshot, which snapshots are offered (only those no running instance owns), and the
// commands the page calls.
#include "recovery.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>

#include "base64.hpp"
#include "commands.hpp"
#include "fake_app.hpp"
#include "test_files.hpp"

namespace lumipen {
namespace {

using namespace testing_files;
using webshell::Json;

const Json kRecord = {{"path", "/home/ann/report.docx"}, {"name", "report.docx"}};

mode_t mode_of(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

ino_t inode_of(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_ino;
}

std::set<std::string> names_in(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

std::set<std::string> listed_ids(RecoveryStore& store) {
  auto listed = store.list();
  EXPECT_TRUE(listed) << listed.error().message;
  std::set<std::string> ids;
  if (listed) {
    for (const Json& item : listed.value()) ids.insert(item.at("id").get<std::string>());
  }
  return ids;
}

// Restores the process's umask when the test ends.
class Umask {
 public:
  explicit Umask(mode_t mask) : old_(::umask(mask)) {}
  ~Umask() { ::umask(old_); }

 private:
  mode_t old_;
};

TEST(RecoveryFolder, IsPrivateToTheUserWhateverTheUmask) {
  TempDir dir;
  Umask open_to_all(0);
  const std::string folder = dir / "state/lumipen/recovery";
  RecoveryStore store(folder);
  EXPECT_FALSE(std::filesystem::exists(folder)) << "the folder was made before any command";

  ASSERT_TRUE(store.write("doc-1", random_bytes(1000, 1), kRecord));
  EXPECT_EQ(mode_of(dir / "state"), 0700u);
  EXPECT_EQ(mode_of(folder), 0700u);
  for (const std::string& name : names_in(folder)) {
    EXPECT_EQ(mode_of(folder + "/" + name), 0600u) << name;
  }
  // A second write replaces the files and keeps them private.
  ASSERT_TRUE(store.write("doc-1", random_bytes(2000, 2), kRecord));
  EXPECT_EQ(mode_of(folder + "/doc-1.docx"), 0600u);
  EXPECT_EQ(mode_of(folder + "/doc-1.json"), 0600u);
}

TEST(RecoveryFolder, AnExistingFolderOpenToOthersIsClosed) {
  TempDir dir;
  const std::string folder = dir / "recovery";
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
  RecoveryStore store(folder);
  ASSERT_TRUE(store.list());
  EXPECT_EQ(mode_of(folder), 0700u);

  // Not a folder (here a link to one): refused, nothing written through it.
  const std::string link = dir / "link";
  ASSERT_EQ(::symlink(folder.c_str(), link.c_str()), 0);
  RecoveryStore through_link(link);
  auto written = through_link.write("doc-1", random_bytes(10, 3), kRecord);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().message, link + ": not a folder");
}

TEST(RecoverySnapshot, IsReplacedWholeByRenameWithItsRecord) {
  TempDir dir;
  RecoveryStore store(dir.path());
  const auto first = random_bytes(300'000, 4);
  const auto second = random_bytes(200'000, 5);
  ASSERT_TRUE(store.write("doc-1", first, kRecord));
  const ino_t before = inode_of(dir / "doc-1.docx");
  ASSERT_TRUE(store.write("doc-1", second, {{"path", nullptr}, {"name", "Untitled"}}));

  // A new file took the old one's place (never rewritten in place), and no temporary is left.
  EXPECT_NE(inode_of(dir / "doc-1.docx"), before);
  EXPECT_EQ(read_bytes(dir / "doc-1.docx"), second);
  std::set<std::string> names = names_in(dir.path());
  EXPECT_EQ(names.size(), 3u);  // the document, its record, this instance's lock
  EXPECT_TRUE(names.contains("doc-1.docx") && names.contains("doc-1.json"));

  const auto bytes = read_bytes(dir / "doc-1.json");
  Json record = Json::parse(std::string(bytes.begin(), bytes.end()));
  EXPECT_EQ(record["path"], Json(nullptr));
  EXPECT_EQ(record["name"], "Untitled");
  EXPECT_TRUE(record["time"].is_number_integer());
  EXPECT_TRUE(record["owner"].is_string());
  EXPECT_TRUE(store.last_snapshot_time().has_value());

  ASSERT_TRUE(store.remove("doc-1"));
  ASSERT_TRUE(store.remove("doc-1")) << "removing what is gone is not an error";
  EXPECT_EQ(names_in(dir.path()).size(), 1u);
  EXPECT_FALSE(store.last_snapshot_time().has_value());
}

TEST(RecoverySnapshot, BadIdsAndRecordsAreRefusedWithoutTouchingFiles) {
  TempDir dir;
  RecoveryStore store(dir / "recovery");
  for (const std::string& id : std::vector<std::string>{"", "../escape", "a/b", "dot.docx",
                                                        std::string(65, 'a'), "new\nline"}) {
    EXPECT_FALSE(store.write(id, random_bytes(10, 6), kRecord)) << id;
    EXPECT_FALSE(store.read_b64(id)) << id;
    EXPECT_FALSE(store.remove(id)) << id;
  }
  for (Json record : {Json(nullptr), Json{{"path", "/x.docx"}}, Json{{"name", 3}},
                      Json{{"name", "x"}, {"path", 4}}}) {
    EXPECT_FALSE(store.write("doc-1", random_bytes(10, 7), record)) << record.dump();
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "recovery"));
}

// The snapshots of an instance are offered once it has ended without removing them (a crash, a
// kill), never while it runs; its own (left by an earlier page of the same run) are offered too.
TEST(RecoveryList, OffersWhatNoRunningInstanceOwns) {
  TempDir dir;
  RecoveryStore running(dir.path());
  ASSERT_TRUE(running.write("running-doc", random_bytes(100, 8), kRecord));

  // An instance that is killed after writing a snapshot: its process ends without cleaning up.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto* killed = new RecoveryStore(dir.path());
    bool written =
        killed->write("killed-doc", random_bytes(100, 9), {{"path", nullptr}, {"name", "Untitled"}})
            .ok();
    ::_exit(written ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  RecoveryStore later(dir.path());
  EXPECT_EQ(listed_ids(later), (std::set<std::string>{"killed-doc"}));
  EXPECT_EQ(listed_ids(running), (std::set<std::string>{"killed-doc", "running-doc"}));

  auto listed = later.list();
  ASSERT_TRUE(listed);
  const Json& item = listed.value().at(0);
  EXPECT_EQ(item["name"], "Untitled");
  EXPECT_EQ(item["path"], Json(nullptr));
  EXPECT_TRUE(item["time"].is_number_integer());
  auto read = later.read_b64("killed-doc");
  ASSERT_TRUE(read);
  EXPECT_EQ(read.value(), base64::encode(random_bytes(100, 9)));
}

TEST(RecoveryList, AnUnreadableRecordIsReportedAndKept) {
  TempDir dir;
  RecoveryStore store(dir.path());
  ASSERT_TRUE(store.list());  // makes the folder and the lock
  write_bytes(dir / "broken.json", {'{', 'n', 'o'});
  write_bytes(dir / "broken.docx", random_bytes(50, 10));
  auto listed = store.list();
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed.value().size(), 1u);
  EXPECT_EQ(listed.value()[0],
            (Json{{"id", "broken"}, {"error", "the recovery record is damaged"}}));
  EXPECT_TRUE(std::filesystem::exists(dir / "broken.json"));
  EXPECT_TRUE(std::filesystem::exists(dir / "broken.docx"));
}

class RecoveryCommands : public testing::Test {
 protected:
  RecoveryCommands() { app.state_registry().manage<RecoveryStore>(dir / "recovery"); }

  webshell::CommandAnswer call(std::string name, Json args = Json::object()) {
    webshell::Invocation invocation{std::move(name), std::move(args), "main"};
    auto reply = handle_command(app, invocation);
    EXPECT_TRUE(reply.has_value());
    if (!reply) return webshell::make_error("not handled");
    return std::move(*reply).take_answer();
  }

  TempDir dir;
  lumipen_test::FakeApp app;
};

TEST_F(RecoveryCommands, WriteListReadDelete) {
  auto written =
      call("recovery_write", {{"id", "doc-1"}, {"b64", "Zm9vYmFy"}, {"record", kRecord}});
  ASSERT_TRUE(written) << written.error().message;
  auto listed = call("recovery_list");
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed.value().size(), 1u);
  EXPECT_EQ(listed.value()[0]["name"], "report.docx");
  EXPECT_EQ(listed.value()[0]["path"], "/home/ann/report.docx");
  auto read = call("recovery_read", {{"id", "doc-1"}});
  ASSERT_TRUE(read);
  EXPECT_EQ(read.value(), Json("Zm9vYmFy"));
  ASSERT_TRUE(call("recovery_delete", {{"id", "doc-1"}}));
  EXPECT_EQ(call("recovery_list").value(), Json::array());

  auto missing = call("recovery_read", {{"id", "doc-1"}});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message,
            "read " + (dir / "recovery/doc-1.docx") + ": No such file or directory (os error 2)");
  auto bad = call("recovery_write", {{"id", "doc-1"}, {"b64", "Zm9v!"}, {"record", kRecord}});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message.rfind("decode b64: ", 0), 0u);
  EXPECT_FALSE(call("recovery_write", {{"id", "doc-1"}, {"b64", "Zm9v"}}));
  EXPECT_FALSE(call("recovery_delete", {{"id", 7}}));
}

// The recovery commands refuse their arguments as every other command does.
TEST_F(RecoveryCommands, RefusedArgumentsAreWordedAsForEveryCommand) {
  struct Case {
    std::string command;
    Json args;
    std::string error;
  };
  const Case cases[] = {
      {"recovery_read", Json::object(),
       "invalid args `id` for command `recovery_read`: command recovery_read missing required "
       "key id"},
      {"recovery_delete",
       {{"id", 7}},
       "invalid args `id` for command `recovery_delete`: invalid type: number `7`, expected a "
       "string"},
      {"recovery_write",
       {{"id", "doc-1"}, {"record", kRecord}},
       "invalid args `b64` for command `recovery_write`: command recovery_write missing "
       "required key b64"},
      {"recovery_write",
       {{"id", "doc-1"}, {"b64", "Zm9v"}},
       "invalid args `record` for command `recovery_write`: command recovery_write missing "
       "required key record"},
  };
  for (const Case& c : cases) {
    auto answer = call(c.command, c.args);
    ASSERT_FALSE(answer) << c.command << " " << c.args.dump();
    EXPECT_EQ(answer.error().message, c.error);
  }
  EXPECT_EQ(names_in(dir.path()).size(), 0u) << "nothing is written for a refused call";
}

TEST(RecoveryCommandsWithoutAStore, EachAnswersThatRecoveryIsNotAvailable) {
  lumipen_test::FakeApp app;
  for (const char* name : {"recovery_write", "recovery_list", "recovery_read", "recovery_delete"}) {
    webshell::Invocation invocation{name, {{"id", "doc-1"}}, "main"};
    auto reply = handle_command(app, invocation);
    ASSERT_TRUE(reply.has_value()) << name;
    auto answer = std::move(*reply).take_answer();
    ASSERT_FALSE(answer) << name;
    EXPECT_EQ(answer.error().message, std::string(name) + ": recovery is not available");
  }
}

}  // namespace
}  // namespace lumipen
