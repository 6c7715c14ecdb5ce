// Verification and reset messages outside test mode: one file per message in the data folder's
// outbox, readable only by the user, and the link on the error stream; the link works.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "service_fixture.h"

namespace zcloud::testing {
namespace {

namespace fs = std::filesystem;

// Checks how account messages leave the service when it is not in test mode. The service runs on a
// data folder of its own; a sign-up and a reset request each produce a message, and the test reads
// them from the outbox folder and from the captured error stream. The link taken from a file is
// then used to confirm the address, after which the user can sign in. A last test drives the
// mailbox directly, without a service.
class OutboxTest : public ServiceTest {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("zuv-outbox-" + std::to_string(::getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    Settings s = testSettings();
    // In test mode the messages would be kept in memory and there would be no files to look at.
    s.testMode = false;
    s.dataDir = dir.string();
    start(s);
  }
  void TearDown() override {
    // The service goes down first, since it still uses the folder.
    ServiceTest::TearDown();
    fs::remove_all(dir);
  }
  // Gives an empty list while there is no outbox yet. The paths are sorted because a directory is
  // listed in no fixed order.
  std::vector<fs::path> messages() {
    std::vector<fs::path> out;
    if (fs::exists(dir / "outbox"))
      for (const auto& f : fs::directory_iterator(dir / "outbox")) out.push_back(f.path());
    std::sort(out.begin(), out.end());
    return out;
  }
  static std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // The link of a message, as the person would copy it.
  static std::string linkIn(const std::string& text) {
    const size_t at = text.find("http://");
    // The link ends at the carriage return of its line. If there is none, the length is larger
    // than what is left and substr stops at the end of the text.
    return at == std::string::npos ? "" : text.substr(at, text.find('\r', at) - at);
  }
  fs::path dir;
};

TEST_F(OutboxTest, EachMessageIsAPrivateFileAndALineWithTheLink) {
  ::testing::internal::CaptureStderr();
  Answer up = post("/api/auth/proxy/signup", {{"email", "joana@novo.ao"}, {"password", "segredo-muito-123"}});
  Answer reset = post("/api/auth/proxy/reset", {{"email", "joana@novo.ao"}});
  // The capture is ended before the first ASSERT, which could otherwise leave the test with the
  // error stream still diverted.
  const std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(up.status, 201) << up.body.dump();
  ASSERT_EQ(reset.status, 200);

  const auto files = messages();
  ASSERT_EQ(files.size(), 2u);
  // The folder is open to its owner alone, mode 0700, and the files in it have 0600.
  EXPECT_EQ(fs::status(dir / "outbox").permissions() & fs::perms::all, fs::perms::owner_all);
  const std::string origin = "http://127.0.0.1:" + std::to_string(port);
  std::vector<std::string> links;
  for (const auto& f : files) {
    EXPECT_EQ(fs::status(f).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write) << f;
    const std::string text = read(f);
    EXPECT_NE(text.find("To: joana@novo.ao\r\n"), std::string::npos) << text;
    // The password was part of the sign-up request and must reach neither the message nor, as
    // checked after the loop, the log.
    EXPECT_EQ(text.find("segredo-muito-123"), std::string::npos);
    const std::string link = linkIn(text);
    EXPECT_EQ(link.rfind(origin + "/auth/action?mode=", 0), 0u) << link;
    // The very same link must be in the log, not just one of the same form.
    EXPECT_NE(log.find(link), std::string::npos) << log;
    links.push_back(link);
  }
  EXPECT_EQ(log.find("segredo-muito-123"), std::string::npos);
  // Nothing is kept in memory outside test mode.
  EXPECT_EQ(svc->mailbox().messagesFor("joana@novo.ao").size(), 0u);

  // The verification link's code confirms the address.
  std::string verify;
  // The file order does not tell which message is which, so the verification link is picked by its
  // mode.
  for (const auto& l : links)
    if (l.find("mode=verifyEmail") != std::string::npos) verify = l;
  // "oobCode=" is 8 characters long, and everything after it is taken as the code, so it has to be
  // the link's last parameter.
  const std::string code = verify.substr(verify.find("oobCode=") + 8);
  Answer done = post("/api/auth/proxy/action", {{"mode", "verifyEmail"}, {"oobCode", code}});
  EXPECT_EQ(done.status, 200) << done.body.dump();
  EXPECT_EQ(post("/api/auth/proxy/signin", {{"email", "joana@novo.ao"}, {"password", "segredo-muito-123"}}).status,
            200);
}

TEST_F(OutboxTest, AnAddressWithAControlCharacterForgesNoLogLine) {
  Mailbox box(false, "", stderr);
  ::testing::internal::CaptureStderr();
  // The address holds a line break followed by text that looks like another log entry. Written as
  // it is, it would give two lines; the single break expected below is the one that ends the
  // entry.
  box.send({"a@b.ao\nmensagem para outra@b.ao", "verifyEmail", "c",
            "http://127.0.0.1:1/auth/action?mode=verifyEmail&oobCode=c", "2026-01-01T00:00:00Z"});
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
}

}  // namespace
}  // namespace zcloud::testing
