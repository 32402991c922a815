/*
 * Drives handle_command the way the bridge would, but in process: each test builds an Invocation,
 * lets the command run to its final answer and compares the value or the exact error text. The
 * fixture's two helpers hide the difference between commands that answer directly and commands
 * that leave work behind. Results have two layers, an outer optional that is empty when no command
 * has the name and an inner answer that holds a value or an error. Side effects are checked
 * separately, in the temporary folder and in the fake app's log.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "commands.hpp"
#include "fake_app.hpp"
#include "test_files.hpp"

namespace lumipen {
namespace {

using namespace testing_files;
using lumipen_test::FakeApp;
using webshell::Json;

// GoogleTest builds a new fixture for each test, so the log, the app state and the folder of one
// test are never seen by another.
class CommandHandler : public testing::Test {
 protected:
  // The answer, with any work the command leaves to the worker done here.
  std::optional<webshell::CommandAnswer> call(std::string name, Json args) {
    // The name and arguments are moved into the invocation, which stays alive in this frame until
    // take_answer has finished any work left over.
    webshell::Invocation invocation{std::move(name), std::move(args), "main"};
    auto reply = handle_command(app, invocation);
    if (!reply) return std::nullopt;
    return std::move(*reply).take_answer();
  }

  // Same path as call, with the raw bytes as the invocation's fourth member, so a test can tell a
  // call with a body from one without.
  std::optional<webshell::CommandAnswer> call_with_body(std::string name, Json args,
                                                        std::vector<std::uint8_t> body) {
    webshell::Invocation invocation{std::move(name), std::move(args), "main", std::move(body)};
    auto reply = handle_command(app, invocation);
    if (!reply) return std::nullopt;
    return std::move(*reply).take_answer();
  }

  FakeApp app;
  TempDir dir;
};

// The byte commands: the document is the call's body and the answer a binary value, every byte
// value kept; the errors are those of the base64 commands.
TEST_F(CommandHandler, RunsTheByteCommands) {
  const std::string path = dir / "doc.docx";
  std::vector<std::uint8_t> bytes(70'000);
  // Multiplying by the odd number 7 makes each run of 256 indexes cover every byte value, and the
  // shifted term makes neighbouring runs differ: index 0 gives 0, index 256 gives 1793, stored as
  // 1. A chunk that was lost or repeated would therefore show.
  for (std::size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<std::uint8_t>(i * 7 + (i >> 8));
  auto written = call_with_body("write_file", {{"path", path}}, bytes);
  ASSERT_TRUE(written && *written);
  EXPECT_EQ(written->value(), Json(nullptr));

  auto read = call("read_file", {{"path", path}});
  ASSERT_TRUE(read && *read);
  ASSERT_TRUE(read->value().is_binary());
  // The cast drops the JSON library's binary wrapper, so only the bytes are compared and not its
  // subtype.
  EXPECT_EQ(static_cast<const std::vector<std::uint8_t>&>(read->value().get_binary()), bytes);
  auto as_text = call("read_file_b64", {{"path", path}});
  ASSERT_TRUE(as_text && *as_text);
  // Base64 turns each started group of 3 bytes into 4 characters: 70000 bytes make 23334 groups,
  // so 93336 characters.
  EXPECT_EQ(as_text->value().get<std::string>().size(), 4 * ((bytes.size() + 2) / 3));

  // The calls run while this array is being initialised, so all four have happened before the loop
  // looks at the first answer. The third sends no body to the path of the existing document, which
  // is what the final read below guards.
  const struct {
    std::optional<webshell::CommandAnswer> answer;
    std::string error;
  } failures[] = {
      {call("read_file", {{"path", dir / "none"}}),
       "read " + (dir / "none") + ": No such file or directory (os error 2)"},
      {call_with_body("write_file", {{"path", dir / "no/x.docx"}}, {1}),
       "write " + (dir / "no/x.docx") + ": No such file or directory (os error 2)"},
      {call("write_file", {{"path", path}}),
       "command write_file: the document must be sent as the call's bytes"},
      {call_with_body("write_file", Json::object(), {1}),
       "invalid args `path` for command `write_file`: command write_file missing required key "
       "path"},
  };
  for (const auto& failure : failures) {
    ASSERT_TRUE(failure.answer);
    ASSERT_FALSE(*failure.answer) << failure.error;
    EXPECT_EQ(failure.answer->error().message, failure.error);
  }
  auto unchanged = call("read_file", {{"path", path}});
  EXPECT_EQ(static_cast<const std::vector<std::uint8_t>&>(unchanged->value().get_binary()), bytes)
      << "a refused write leaves the file as it was";
}

TEST_F(CommandHandler, RunsTheFileCommands) {
  const std::string path = dir / "doc.docx";
  // The text decodes to "foobar". The unknown key has to be ignored, as must the wrongly typed b64
  // in the read that follows, since a read only looks at path.
  auto written = call("write_file_b64", {{"path", path}, {"b64", "Zm9vYmFy"}, {"extra", 1}});
  ASSERT_TRUE(written && *written);
  EXPECT_EQ(written->value(), Json(nullptr));

  auto read = call("read_file_b64", {{"b64", 5}, {"path", path}});
  ASSERT_TRUE(read && *read);
  EXPECT_EQ(read->value(), Json("Zm9vYmFy"));

  auto failed = call("read_file_b64", {{"path", dir / "none"}});
  ASSERT_TRUE(failed);
  ASSERT_FALSE(*failed);
  EXPECT_EQ(failed->error().message,
            "read " + (dir / "none") + ": No such file or directory (os error 2)");

  auto refused = call("open_url", {{"url", "file:///etc/passwd"}});
  ASSERT_TRUE(refused);
  ASSERT_FALSE(*refused);
  EXPECT_EQ(refused->error().message, "refusing non-http(s) url: file:///etc/passwd");
}

TEST_F(CommandHandler, RunsTheStateCommands) {
  // Taking the pending path also empties the slot, so the second call gets null although nothing
  // else happened in between.
  app.state<PendingOpen>().replace("/docs/a.docx");
  auto first = call("take_pending_open", Json::object());
  auto second = call("take_pending_open", {{"ignored", true}});
  ASSERT_TRUE(first && *first && second && *second);
  EXPECT_EQ(first->value(), Json("/docs/a.docx"));
  EXPECT_EQ(second->value(), Json(nullptr));

  auto quit = call("confirm_quit", Json::object());
  ASSERT_TRUE(quit && *quit);
  EXPECT_EQ(quit->value(), Json(nullptr));
  EXPECT_EQ(app.log, std::vector<std::string>{"exit 0"});
}

TEST_F(CommandHandler, NamesAreMatchedByteForByte) {
  const std::string path = dir / "doc.docx";
  // The arguments below are valid for a write, so a name matched too loosely would create doc.docx
  // and fail the listing check as well.
  for (const char* name :
       {"Write_file_b64", "WRITE_FILE_B64", "write_file_b64 ", " write_file_b64", "write-file-b64",
        "write_file_b64\n", "", "Confirm_quit", "take_pending_open2"}) {
    EXPECT_EQ(call(name, {{"path", path}, {"b64", "Zm9v"}}), std::nullopt) << name;
  }
  EXPECT_TRUE(listing(dir.path()).empty());
  EXPECT_TRUE(app.log.empty());
}

TEST_F(CommandHandler, RefusesMissingOrNonStringArgumentsBeforeRunning) {
  write_bytes(dir / "doc.docx", {'k', 'e', 'e', 'p'});
  const std::string existing = dir / "doc.docx";
  const std::string fresh = dir / "fresh.docx";
  // Where both arguments are wrong the expected error names path, which fixes the order of the
  // checks. Arguments that are an array rather than an object count as a missing key.
  const struct {
    std::string command;
    Json args;
    std::string error;
  } cases[] = {
      {"read_file_b64", Json::object(),
       "invalid args `path` for command `read_file_b64`: command read_file_b64 missing required "
       "key path"},
      {"read_file_b64",
       {{"path", 5}},
       "invalid args `path` for command `read_file_b64`: invalid type: number `5`, expected a "
       "string"},
      {"read_file_b64",
       {{"Path", existing}},
       "invalid args `path` for command `read_file_b64`: command read_file_b64 missing required "
       "key path"},
      {"write_file_b64",
       {{"b64", "Zm9v"}},
       "invalid args `path` for command `write_file_b64`: command write_file_b64 missing "
       "required key path"},
      {"write_file_b64",
       {{"path", 7}, {"b64", 8}},
       "invalid args `path` for command `write_file_b64`: invalid type: number `7`, expected a "
       "string"},
      {"write_file_b64",
       {{"path", existing}},
       "invalid args `b64` for command `write_file_b64`: command write_file_b64 missing "
       "required key b64"},
      {"write_file_b64",
       {{"path", fresh}, {"b64", nullptr}},
       "invalid args `b64` for command `write_file_b64`: invalid type: null `null`, expected a "
       "string"},
      {"write_file_b64",
       {{"path", existing}, {"b64", Json::array({"Zm9v"})}},
       "invalid args `b64` for command `write_file_b64`: invalid type: array `[\"Zm9v\"]`, "
       "expected a string"},
      {"open_url",
       {{"url", true}},
       "invalid args `url` for command `open_url`: invalid type: boolean `true`, expected a "
       "string"},
      {"open_url", Json::array(),
       "invalid args `url` for command `open_url`: command open_url missing required key url"},
  };
  for (const auto& c : cases) {
    auto answer = call(c.command, c.args);
    ASSERT_TRUE(answer) << c.args.dump();
    ASSERT_FALSE(*answer) << c.args.dump();
    EXPECT_EQ(answer->error().message, c.error);
  }
  // Neither the existing document nor fresh.docx may be touched: a write whose b64 is bad must
  // fail before its valid path is opened.
  EXPECT_EQ(listing(dir.path()), std::set<std::string>{"doc.docx"});
  EXPECT_EQ(read_bytes(existing), (std::vector<std::uint8_t>{'k', 'e', 'e', 'p'}));
}

}  // namespace
}  // namespace lumipen
