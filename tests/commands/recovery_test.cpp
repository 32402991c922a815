// The recovery folder on real files: its permissions, the crash-safe replacement of a
// snapshot, which snapshots are offered (only those no running instance owns), and the
// commands the page calls.
#include "recovery.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <set>
#include <vector>

#include "base64.hpp"
#include "commands.hpp"
#include "fake_app.hpp"
#include "file_access.hpp"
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

TEST(RecoverySnapshot, TheRecordIsListedAsThePageGaveIt) {
  TempDir dir;
  RecoveryStore store(dir.path());
  const Json identity = {
      {"exists", true}, {"dev", 2049}, {"ino", 1234}, {"size", 10}, {"mtimeNs", "17"}};
  const Json record = {{"path", "/home/ann/report.docx"},
                       {"name", "report.docx"},
                       {"protectedOriginal", identity},
                       {"owner", "the page's"}};
  ASSERT_TRUE(store.write("doc-1", random_bytes(100, 8), record));
  auto listed = store.list();
  ASSERT_TRUE(listed) << listed.error().message;
  ASSERT_EQ(listed.value().size(), 1u);
  const Json& item = listed.value()[0];
  EXPECT_EQ(item["protectedOriginal"], identity);
  EXPECT_EQ(item["path"], "/home/ann/report.docx");
  EXPECT_TRUE(item["time"].is_number_integer());
  EXPECT_FALSE(item.contains("owner")) << "the store's own owner is not the page's to see";

  // A record the store could not read back is refused, and no document is left without it.
  Json huge = kRecord;
  huge["note"] = std::string(70 * 1024, 'x');
  EXPECT_FALSE(store.write("doc-2", random_bytes(100, 9), huge));
  EXPECT_FALSE(std::filesystem::exists(dir / "doc-2.docx"));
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

  webshell::CommandAnswer call(std::string name, Json args = Json::object(),
                               std::optional<std::vector<std::uint8_t>> body = std::nullopt,
                               std::string window = "main") {
    webshell::Invocation invocation{std::move(name), std::move(args), std::move(window),
                                    std::move(body)};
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
  EXPECT_EQ(read.value(), Json::binary({'f', 'o', 'o', 'b', 'a', 'r'}));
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

// Snapshots travel as bytes: the document is the call's body, and comes back as bytes. The
// commands answer the main window alone, and say how large a body each takes.
TEST_F(RecoveryCommands, SnapshotsAsBytesFromTheMainWindowOnly) {
  const auto document = random_bytes(3000, 40);
  auto written = call("recovery_write", {{"id", "doc-2"}, {"record", kRecord}}, document);
  ASSERT_TRUE(written) << written.error().message;
  EXPECT_EQ(read_bytes(dir / "recovery/doc-2.docx"), document);
  auto read = call("recovery_read", {{"id", "doc-2"}});
  ASSERT_TRUE(read);
  EXPECT_EQ(read.value().get_binary(), document);

  for (const char* command : {"recovery_list", "recovery_read", "recovery_delete"}) {
    auto refused = call(command, {{"id", "doc-2"}}, std::nullopt, "about");
    ASSERT_FALSE(refused) << command;
    EXPECT_EQ(refused.error().message,
              std::string("command ") + command + ": only the main window may call it");
  }
  EXPECT_TRUE(std::filesystem::exists(dir / "recovery/doc-2.docx"));
  EXPECT_EQ(command_body_limit("recovery_write"), kMaxDocumentBytes);
  EXPECT_EQ(command_body_limit("write_file"), kMaxDocumentBytes);
  EXPECT_EQ(command_body_limit("recovery_list"), 0u);
  EXPECT_FALSE(command_body_limit("no_such_command").has_value());
}

// An instance killed while it wrote over a file in place leaves the backup and its journal
// entry: the next instance offers it like a snapshot (under the file's own path and name),
// reads the whole original from it, and deleting the entry deletes the backup too.
TEST(RecoveryBackups, ABackupLeftByACrashIsOfferedAndCanBeDeleted) {
  TempDir dir;
  const std::string folder = dir / "recovery";
  const std::string original_path = dir / "report.docx";
  const std::string backup_path = dir / ".report.docx.lumipen-backup-abc123";
  const auto original = random_bytes(4000, 41);
  write_bytes(backup_path, original);
  write_bytes(original_path, random_bytes(100, 42));  // half-written when the process died

  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto* killed = new RecoveryStore(folder);
    ::_exit(killed->backup_kept(original_path, backup_path) ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  RecoveryStore later(folder);
  auto listed = later.list();
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed.value().size(), 1u);
  const Json& item = listed.value()[0];
  EXPECT_EQ(item["path"], original_path);
  EXPECT_EQ(item["name"], "report.docx");
  const std::string id = item["id"];
  auto read = later.read(id);
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(read.value(), original);

  ASSERT_TRUE(later.remove(id));
  EXPECT_FALSE(std::filesystem::exists(backup_path));
  EXPECT_TRUE(std::filesystem::exists(original_path));
  EXPECT_EQ(listed_ids(later), std::set<std::string>{});
}

// A save that finishes drops its entry; while it runs, its own entry is not offered.
TEST(RecoveryBackups, AFinishedSaveLeavesNoEntry) {
  TempDir dir;
  RecoveryStore store(dir / "recovery");
  const std::string backup_path = dir / ".a.docx.lumipen-backup-1";
  write_bytes(backup_path, random_bytes(10, 43));
  auto entry = store.backup_kept(dir / "a.docx", backup_path);
  ASSERT_TRUE(entry);
  EXPECT_EQ(listed_ids(store), std::set<std::string>{});
  store.backup_dropped(entry.value());
  EXPECT_EQ(names_in(dir / "recovery").size(), 1u);  // the lock alone
}

// The sweep at the first use: a dead instance's lock, and a day-old document or temporary file
// that no record names go; a young one, and a damaged record with its document, stay.
TEST(RecoverySweep, RemovesWhatNoRecordNamesOnceItIsADayOld) {
  TempDir dir;
  const std::string folder = dir / "recovery";
  std::filesystem::create_directories(folder);
  ::chmod(folder.c_str(), 0700);
  auto age = [](const std::string& path, std::chrono::hours hours) {
    const auto when = std::filesystem::file_time_type::clock::now() - hours;
    std::filesystem::last_write_time(path, when);
  };
  write_bytes(folder + "/owner-1-dead.lock", {});
  write_bytes(folder + "/orphan-old.docx", random_bytes(10, 44));
  age(folder + "/orphan-old.docx", std::chrono::hours(25));
  write_bytes(folder + "/orphan-young.docx", random_bytes(10, 45));
  age(folder + "/orphan-young.docx", std::chrono::hours(1));
  write_bytes(folder + "/.lumipen-save-old", random_bytes(10, 46));
  age(folder + "/.lumipen-save-old", std::chrono::hours(48));
  write_bytes(folder + "/broken.json", {'{'});
  write_bytes(folder + "/broken.docx", random_bytes(10, 47));
  age(folder + "/broken.docx", std::chrono::hours(48));

  RecoveryStore store(folder);
  ASSERT_TRUE(store.list());
  auto names = names_in(folder);
  std::erase_if(names, [](const std::string& name) { return name.starts_with("owner-"); });
  EXPECT_EQ(names, (std::set<std::string>{"orphan-young.docx", "broken.json", "broken.docx"}));
  EXPECT_FALSE(std::filesystem::exists(folder + "/owner-1-dead.lock"));
}

}  // namespace
}  // namespace lumipen
