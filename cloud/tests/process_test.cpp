// The executable as other programs start it: the one stdout line with the port, the data folder
// that survives a restart, and a clean stop on SIGTERM.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "core/text.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Runs the service's executable as a child process and watches it from outside, through its
// output, exit status, files, log and sockets. spawn starts it and reads the port from its first
// line, the tests talk to that port over HTTP, terminate stops and reaps the child, and rest
// drains and closes its pipe. A test must check that the port is above 0 before connecting. rest
// waits for the end of the child's stdout, so it belongs after the child was stopped or when it
// exits by itself.
struct Child {
  pid_t pid = -1;
  int out = -1;
  int port = 0;
  std::string firstLine;
};

// Returns when the first line is complete, the pipe ends or 30 s have passed. The port stays 0
// unless the whole line is the announcement, which is how callers recognise a failed start.
// Without a stderrFile the child writes its errors to the test's own stderr.
Child spawn(const std::vector<std::string>& args, const std::string& stderrFile = "") {
  int pipefd[2];
  if (pipe(pipefd) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    dup2(pipefd[1], STDOUT_FILENO);
    if (!stderrFile.empty()) {
      FILE* f = std::fopen(stderrFile.c_str(), "w");
      if (f) dup2(fileno(f), STDERR_FILENO);
    }
    // Stdout is a copy of the write end by now, so both original descriptors can go. Left open,
    // they would pass into the executed program.
    close(pipefd[0]);
    close(pipefd[1]);
    // The pointers lead into args, which stays alive in the child's copy of memory until execv
    // replaces it. execv needs the null pointer at the end to know where the list stops.
    std::vector<char*> argv{const_cast<char*>(ZUV_CLOUD_EXE)};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(ZUV_CLOUD_EXE, argv.data());
    // Reached only when execv failed. _exit skips the exit handlers and stream buffers copied from
    // the test process, which would otherwise run or be written twice.
    _exit(127);
  }
  // While the parent holds a write end, the pipe has no end of file, and rest would wait forever
  // after the child has gone.
  close(pipefd[1]);
  Child c{pid, pipefd[0]};
  // A child that never prints must fail the test, not hang it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  char ch;
  while (std::chrono::steady_clock::now() < deadline) {
    // Waits at most 100 ms at a time, so the deadline is looked at even when the child prints
    // nothing.
    pollfd p{c.out, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    // One byte at a time, so that nothing after the line break is taken. Whatever follows stays in
    // the pipe for rest, which lets a test prove that there was no second line.
    if (read(c.out, &ch, 1) != 1 || ch == '\n') break;
    c.firstLine.push_back(ch);
  }
  std::smatch m;
  if (std::regex_match(c.firstLine, m, std::regex(R"(zuvarento-cloud listening on http://127\.0\.0\.1:(\d+))")))
    c.port = std::stoi(m[1]);
  return c;
}

// Sends the signal and returns the exit status, or -1 when it did not stop within 10 s.
int terminate(Child& c, int sig = SIGTERM) {
  // A normal exit gives its own status and death by a signal gives 128, so a service that crashes
  // while stopping does not pass for a clean stop with 0.
  kill(c.pid, sig);
  // 1000 tries with 10 ms between them make the 10 s. WNOHANG keeps waitpid from blocking on a
  // child that ignores the signal.
  for (int i = 0; i < 1000; ++i) {
    int status = 0;
    if (waitpid(c.pid, &status, WNOHANG) == c.pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // SIGKILL cannot be ignored, so the blocking wait below returns and no process is left over for
  // the next test.
  kill(c.pid, SIGKILL);
  waitpid(c.pid, nullptr, 0);
  return -1;
}

// Also closes the pipe, so it is called once per child.
std::string rest(Child& c) {
  std::string s;
  char buf[256];
  ssize_t n;
  while ((n = read(c.out, buf, sizeof buf)) > 0) s.append(buf, static_cast<size_t>(n));
  close(c.out);
  return s;
}

// Slow machines (two cores, sanitizers) need more than httplib's default waits.
void patient(httplib::Client& cli) {
  cli.set_connection_timeout(10, 0);
  cli.set_read_timeout(30, 0);
}

// Signs the demo owner in (password "senha-do-demo"): the session's header, empty when refused.
httplib::Headers demoOwner(httplib::Client& cli) {
  auto r = cli.Post("/api/auth/proxy/signin", R"({"email":"demo@zuvarento.ao","password":"senha-do-demo"})",
                    "application/json");
  EXPECT_TRUE(r && r->status == 200) << (r ? r->body : httplib::to_string(r.error()));
  // ASSERT macros return nothing and cannot be used in a function with a result. The failure is
  // recorded above, and the caller stops on the empty headers.
  if (!r || r->status != 200) return {};
  return {{"Authorization", "Bearer " + json::parse(r->body)["idToken"].get<std::string>()}};
}

class TempDir {
 public:
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "zcloud-proc-XXXXXX").string();
    // mkdtemp writes the final name over the X's, so it needs the string's own writable buffer.
    path = mkdtemp(tmpl.data());
  }
  ~TempDir() { fs::remove_all(path); }
  std::string path;
};

TEST(Process, PrintsOneLineKeepsItsDataAndStopsOnSigterm) {
  TempDir dir;
  // Port 0 lets the system choose a free port, so tests can run side by side; the printed line is
  // the way to learn which one it was.
  const std::vector<std::string> args{
      "--port",        "0",           "--data",          dir.path, "--demo", "--demo-password",
      "senha-do-demo", "--test-mode", "--password-cost", "min",    "--quiet"};
  Child first = spawn(args);
  ASSERT_GT(first.port, 0) << first.firstLine;
  std::string thingId;
  {
    httplib::Client cli("127.0.0.1", first.port);
    patient(cli);
    auto health = cli.Get("/api/health");
    ASSERT_TRUE(health);
    EXPECT_EQ(health->status, 200);
    auto signin = cli.Post("/api/auth/proxy/signin", R"({"email":"demo@zuvarento.ao","password":"senha-do-demo"})",
                           "application/json");
    ASSERT_TRUE(signin);
    ASSERT_EQ(signin->status, 200) << signin->body;
    const std::string token = json::parse(signin->body)["idToken"];
    auto created = cli.Post("/api/test/things", {{"Authorization", "Bearer " + token}}, R"({"name":"guardado"})",
                            "application/json");
    ASSERT_TRUE(created);
    thingId = json::parse(created->body)["item"]["id"];
  }
  EXPECT_EQ(terminate(first), 0);
  // spawn has taken the announcement already, so anything left in the pipe would be a second line.
  EXPECT_EQ(rest(first), "") << "stdout carries exactly one line";
  EXPECT_TRUE(fs::exists(fs::path(dir.path) / "zuvarento-cloud.db"));

  // Starts with the same arguments, --demo included, on the folder the first run left behind. The
  // record must still be there under its id, and the demo company must not be made again.
  Child second = spawn(args);
  ASSERT_GT(second.port, 0);
  {
    httplib::Client cli("127.0.0.1", second.port);
    patient(cli);
    auto signin = cli.Post("/api/auth/proxy/signin", R"({"email":"demo@zuvarento.ao","password":"senha-do-demo"})",
                           "application/json");
    ASSERT_TRUE(signin);
    ASSERT_EQ(signin->status, 200);
    const std::string token = json::parse(signin->body)["idToken"];
    auto list = cli.Get("/api/test/things", {{"Authorization", "Bearer " + token}});
    ASSERT_TRUE(list);
    json l = json::parse(list->body);
    ASSERT_EQ(l["total"], 1);
    EXPECT_EQ(l["items"][0]["id"], thingId);
    auto stores = cli.Get("/api/team/stores", {{"Authorization", "Bearer " + token}});
    EXPECT_EQ(json::parse(stores->body)["stores"].size(), 1u) << "the demo is not seeded twice";
  }
  EXPECT_EQ(terminate(second), 0);
  rest(second);
}

TEST(Process, HelpListsTheOptionsAndBadOptionsFail) {
  Child help = spawn({"--help"});
  // spawn has read the first line in search of a port, so it is put back in front of the rest.
  // Reading to the end before waitpid matters too: a child whose output fills the pipe would block
  // and not exit.
  const std::string text = help.firstLine + "\n" + rest(help);
  int status = 0;
  waitpid(help.pid, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  for (const char* opt : {"--port", "--data", "--demo", "--demo-password", "--test-mode", "--allow-origin", "--help"})
    EXPECT_NE(text.find(opt), std::string::npos) << opt;

  // An unknown option must end the program with status 2, which sets it apart from the 127 of a
  // program that could not be started.
  Child bad = spawn({"--nao-existe"});
  rest(bad);
  waitpid(bad.pid, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 2);
}

TEST(Process, LogLinesCarryNoBodiesQueriesOrTokens) {
  TempDir dir;
  const std::string log = dir.path + "/stderr.log";
  // Runs without --quiet, as the request lines are what is being examined, and sends stderr to a
  // file.
  Child c = spawn({"--port", "0", "--test-mode", "--password-cost", "min"}, log);
  ASSERT_GT(c.port, 0);
  std::string token;
  {
    httplib::Client cli("127.0.0.1", c.port);
    patient(cli);
    cli.Post("/api/test/users", R"({"email":"segredo@example.ao","password":"palavra-muito-secreta","verified":true})",
             "application/json");
    auto r = cli.Post("/api/auth/proxy/signin", R"({"email":"segredo@example.ao","password":"palavra-muito-secreta"})",
                      "application/json");
    ASSERT_TRUE(r);
    token = json::parse(r->body)["idToken"];
    cli.Get("/api/auth/me", {{"Authorization", "Bearer " + token}});
    // Puts the address into a query string, so "segredo", the start of that address, must be
    // missing from the log whether it came from a body or from a query.
    cli.Get("/api/test/mailbox?email=segredo%40example.ao");
  }
  // Stopping the service before reading makes sure that the log is complete.
  EXPECT_EQ(terminate(c), 0);
  rest(c);
  std::ifstream in(log);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // These two lines must be found first: with an empty log the search for the secrets below would
  // pass without proving anything.
  EXPECT_NE(text.find("POST /api/auth/proxy/signin 200"), std::string::npos) << text;
  EXPECT_NE(text.find("GET /api/auth/me 200"), std::string::npos) << text;
  for (const std::string& secret : {std::string("palavra-muito-secreta"), token, std::string("segredo")})
    EXPECT_EQ(text.find(secret), std::string::npos) << secret << " leaked into:\n" << text;
}

TEST(Process, TestControlsAreOffByDefault) {
  Child c = spawn({"--port", "0", "--quiet"});
  ASSERT_GT(c.port, 0);
  httplib::Client cli("127.0.0.1", c.port);
  patient(cli);
  // The same kind of call is answered in the tests that pass --test-mode; here the option is
  // missing, so the path must look like one that does not exist.
  auto r = cli.Post("/api/test/reset", "{}", "application/json");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 404);
  EXPECT_EQ(terminate(c), 0);
  rest(c);
}

class StopSignal : public ::testing::TestWithParam<int> {};

// No request is sent between the announcement and the signal, so the handlers must be in place by
// the time the line is printed. Otherwise the signal's default action would end the process and
// terminate would return 128 instead of 0.
TEST_P(StopSignal, StopsCleanlyEvenRightAfterStart) {
  Child c = spawn({"--port", "0", "--quiet"});
  ASSERT_GT(c.port, 0);
  EXPECT_EQ(terminate(c, GetParam()), 0);
  rest(c);
}

INSTANTIATE_TEST_SUITE_P(Signals, StopSignal, ::testing::Values(SIGTERM, SIGINT),
                         [](const auto& row) { return std::string(row.param == SIGTERM ? "sigterm" : "sigint"); });

}  // namespace

namespace {

// ---- holes of the process: the port, the data folder, the log, the disk -------------------------

TEST(Process, RefusesToStartWhenThePortIsTaken) {
  Child first = spawn({"--port", "0", "--quiet"});
  ASSERT_GT(first.port, 0);
  TempDir dir;
  const std::string log = dir.path + "/stderr.log";
  // Asks for the port that the first service holds at this moment, and keeps stderr because the
  // message is part of what is checked.
  Child second = spawn({"--port", std::to_string(first.port), "--quiet"}, log);
  EXPECT_EQ(second.port, 0) << "a second service must not share the port: " << second.firstLine;
  int status = 0;
  // Gives the second service up to 5 s to exit by itself. waitpid also reaps it here, so status
  // holds its end for the checks below.
  for (int i = 0; i < 500 && waitpid(second.pid, &status, WNOHANG) == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (second.port > 0) terminate(second);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_NE(WEXITSTATUS(status), 0);
  rest(second);
  std::ifstream in(log);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The user must be told the cause and the port, so both the message and the number are looked
  // for in the log.
  EXPECT_NE(text.find("já está a ser usada"), std::string::npos) << text;
  EXPECT_NE(text.find(std::to_string(first.port)), std::string::npos) << text;
  // The first one still answers every request.
  httplib::Client cli("127.0.0.1", first.port);
  patient(cli);
  // Repeated, because two processes sharing a port would each get some of the connections and a
  // single good answer could be luck.
  for (int i = 0; i < 20; ++i) {
    auto r = cli.Get("/api/health");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
  }
  EXPECT_EQ(terminate(first), 0);
  rest(first);
}

// Another program that opens the database while the service runs (the sqlite3 shell, a second copy
// refused its port) and closes it leaves the service's write-ahead log in place: what the service
// writes after it is still there when the service dies without closing (kill -9).
TEST(Process, AnotherProgramClosingTheDatabaseLosesNoLaterWrite) {
  TempDir dir;
  const std::string db = dir.path + "/dados/zuvarento-cloud.db";
  auto run = [&] {
    return spawn({"--port", "0", "--data", dir.path + "/dados", "--test-mode", "--password-cost", "min", "--quiet"});
  };
  // Gives 0 when no answer came at all, which no HTTP status equals, so the comparison with 201
  // fails as it should.
  auto account = [](httplib::Client& cli, const std::string& email) {
    auto r = cli.Post("/api/test/users",
                      json{{"email", email}, {"password", "segredo-123"}, {"tenant", {{"name", "Loja"}}}}.dump(),
                      "application/json");
    return r ? r->status : 0;
  };
  {
    // A database that is there already when the service starts.
    Child made = run();
    ASSERT_GT(made.port, 0);
    EXPECT_EQ(terminate(made), 0);
    rest(made);
  }
  Child first = run();
  ASSERT_GT(first.port, 0);
  httplib::Client cli("127.0.0.1", first.port);
  patient(cli);
  ASSERT_EQ(account(cli, "antes@copia.ao"), 201);
  {
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open_v2(db.c_str(), &other, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    // The query makes SQLite really open the database and join its write-ahead log; opening alone
    // is lazy. SQLite folds the log into the database and removes it when the last connection
    // closes, so this close must not count as the last.
    EXPECT_EQ(sqlite3_exec(other, "SELECT count(*) FROM users", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);
  }
  EXPECT_TRUE(fs::exists(db + "-wal"));
  // Written after the other program has gone. If the log had been removed under the running
  // service, this account would end up in a file without a name and be lost with the process.
  ASSERT_EQ(account(cli, "depois@copia.ao"), 201);
  // The process gets no chance to fold the log into the database, so the next start has to recover
  // from the log file on disk.
  terminate(first, SIGKILL);
  rest(first);

  Child again = run();
  ASSERT_GT(again.port, 0);
  httplib::Client after("127.0.0.1", again.port);
  patient(after);
  for (const char* email : {"antes@copia.ao", "depois@copia.ao"}) {
    auto r = after.Post("/api/auth/proxy/signin", json{{"email", email}, {"password", "segredo-123"}}.dump(),
                        "application/json");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200) << email << " " << r->body;
  }
  EXPECT_EQ(terminate(again), 0);
  rest(again);
}

// The mask keeps the read, write and execute bits for owner, group and others, so a set-group-id
// or sticky bit inherited from the parent folder does not disturb the comparison.
fs::perms modeOf(const fs::path& p) { return fs::status(p).permissions() & fs::perms::all; }

TEST(Process, TheDataFolderAndTheDatabaseFilesAreTheOwnersOnly) {
  TempDir base;
  // Neither of the two levels exists yet, so the service has to create the folders itself and give
  // them their mode.
  const fs::path data = fs::path(base.path) / "nova" / "dados";
  Child c = spawn({"--port", "0", "--data", data.string(), "--test-mode", "--password-cost", "min", "--quiet"});
  ASSERT_GT(c.port, 0);
  {
    httplib::Client cli("127.0.0.1", c.port);
    patient(cli);
    // Writes something so that the log and its shared memory file exist. They are checked while
    // the service runs, since SQLite normally removes both at a clean close.
    auto r = cli.Post("/api/test/users", R"({"email":"ficheiros@example.ao","password":"segredo-123"})",
                      "application/json");
    ASSERT_TRUE(r);
  }
  const auto owner = fs::perms::owner_read | fs::perms::owner_write;
  EXPECT_EQ(modeOf(data), fs::perms::owner_all);
  for (const char* f :
       {"zuvarento-cloud.db", "zuvarento-cloud.db-wal", "zuvarento-cloud.db-shm", "key-encryption.key"}) {
    ASSERT_TRUE(fs::exists(data / f)) << f;
    EXPECT_EQ(modeOf(data / f), owner) << f;
  }
  EXPECT_EQ(terminate(c), 0);
  rest(c);
  // A folder and a database left readable by everyone are closed on the next start.
  fs::permissions(data, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                            fs::perms::others_exec);
  // Folder and database now stand at 0755 and 0644. The next start must bring them back to 0700
  // and 0600, not just set the mode when it creates them.
  fs::permissions(data / "zuvarento-cloud.db", owner | fs::perms::group_read | fs::perms::others_read);
  Child again = spawn({"--port", "0", "--data", data.string(), "--quiet"});
  ASSERT_GT(again.port, 0);
  EXPECT_EQ(modeOf(data), fs::perms::owner_all);
  EXPECT_EQ(modeOf(data / "zuvarento-cloud.db"), owner);
  EXPECT_EQ(terminate(again), 0);
  rest(again);
}

TEST(Process, APathCannotForgeALogLine) {
  TempDir dir;
  const std::string log = dir.path + "/stderr.log";
  Child c = spawn({"--port", "0"}, log);
  ASSERT_GT(c.port, 0);
  {
    httplib::Client cli("127.0.0.1", c.port);
    patient(cli);
    // %0A is an encoded line break. Logged in decoded form it would split the entry in two, and
    // the second part would read like a genuine request line.
    cli.Get("/api/nada%0AGET%20/api/forjada%20200%200.1ms");
  }
  EXPECT_EQ(terminate(c), 0);
  rest(c);
  std::ifstream in(log);
  // Looks at the beginning of each line. The forged text may appear inside the entry of the
  // request that carried it, but no line may start with it.
  for (std::string line; std::getline(in, line);)
    EXPECT_NE(line.rfind("GET /api/forjada", 0), 0u) << "forged line: " << line;
}

// One client address keeps 600 connections open, idle or sending a request that never ends, and
// opens a new one whenever the service closes one. Health and signed-in calls still answer: that
// client holds its ordinary connections and the kept room's places its connections have not shown a
// session for, never the whole service.
TEST(Process, ManyIdleAndSlowConnectionsOfOneAddressLeaveHealthAndSignedInCallsAnswering) {
  Child c = spawn({"--port", "0", "--demo", "--demo-password", "senha-do-demo", "--password-cost", "min", "--quiet"});
  ASSERT_GT(c.port, 0);
  std::string token;
  {
    httplib::Client cli("127.0.0.1", c.port);
    patient(cli);
    // Signs in before the flood starts, so the calls below test whether a session gets through,
    // not whether a new one can be made.
    auto signin = cli.Post("/api/auth/proxy/signin", R"({"email":"demo@zuvarento.ao","password":"senha-do-demo"})",
                           "application/json");
    ASSERT_TRUE(signin);
    ASSERT_EQ(signin->status, 200) << signin->body;
    token = json::parse(signin->body)["idToken"];
  }

  constexpr int kConnections = 600;
  // Shared between the flood thread and the test, hence atomic.
  std::atomic<bool> stop{false}, allOpen{false};
  std::atomic<int> closedByService{0};
  std::thread flood([&] {
    auto open = [&](int i) {
      const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_port = htons(static_cast<uint16_t>(c.port));
      inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
      if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        // poll skips a negative descriptor, so a failed connection does no harm in the list and is
        // tried again on the next round.
        return -1;
      }
      // Every other one starts a request and never ends its headers.
      static constexpr char kUnfinished[] = "GET /api/public/site HTTP/1.1\r\nHost: 127.0.0.1\r\n";
      // The size without its last byte leaves out the string's terminating zero. MSG_NOSIGNAL is
      // needed because the service may have closed the connection already, and the SIGPIPE would
      // end the test process.
      if (i % 2) (void)!::send(fd, kUnfinished, sizeof kUnfinished - 1, MSG_NOSIGNAL);
      return fd;
    };
    std::vector<pollfd> fds(kConnections);
    for (int i = 0; i < kConnections; ++i) fds[i] = {open(i), POLLIN, 0};
    allOpen = true;
    while (!stop) {
      // The 20 ms limit the time until a set stop flag is noticed when nothing happens on the
      // connections.
      if (::poll(fds.data(), fds.size(), 20) < 0) break;
      for (int i = 0; i < kConnections; ++i) {
        // An open connection with no event stays as it is. Any event counts as the service turning
        // it away, since these clients are owed no answer: none of them sends a complete request.
        if (fds[i].fd >= 0 && !fds[i].revents) continue;
        if (fds[i].fd >= 0) {
          ::close(fds[i].fd);
          ++closedByService;
        }
        // Replaces the connection at once, so places that the service frees are contested again
        // during the calls below.
        fds[i] = {open(i), POLLIN, 0};
      }
    }
    for (auto& p : fds)
      if (p.fd >= 0) ::close(p.fd);
  });
  // The flood is in place once all its connections are open and the service has turned some away.
  for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
       !(allOpen && closedByService > kConnections / 4) && std::chrono::steady_clock::now() < until;)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(allOpen);
  // With 600 connections the limit is 150. Reaching it shows that the service is really turning
  // connections away; with fewer, the calls below might succeed merely because there was still
  // room.
  ASSERT_GT(closedByService, kConnections / 4);

  struct Call {
    const char* name;
    std::string path;
    httplib::Headers headers;
  };
  const std::vector<Call> calls{{"health", "/api/health", {}},
                                {"signedIn", "/api/auth/me", {{"Authorization", "Bearer " + token}}},
                                {"signedInList", "/api/products", {{"Authorization", "Bearer " + token}}}};
  // Makes 20 x 3 = 60 calls, each on a new client and so on a new connection, which has to win its
  // place against the flood every time.
  for (int round = 0; round < 20; ++round)
    for (const Call& call : calls) {
      httplib::Client cli("127.0.0.1", c.port);
      patient(cli);
      auto r = cli.Get(call.path, call.headers);
      ASSERT_TRUE(r) << call.name << " round " << round << ": " << httplib::to_string(r.error());
      EXPECT_EQ(r->status, 200) << call.name << " round " << round << ": " << r->body;
    }
  const int turnedAway = closedByService;
  stop = true;
  flood.join();
  EXPECT_GT(turnedAway, kConnections / 4);
  EXPECT_EQ(terminate(c), 0);
  rest(c);
}

// Runs the stock sqlite3 shell on a database; its exit status and what it printed (both streams).
std::pair<int, std::string> sqliteShell(const std::string& db, const std::string& sql) {
  // The shell reads this line: the path stands in single quotes and the SQL in double quotes. The
  // SQL passed in must therefore hold no double quote, dollar sign or backtick, and the path no
  // single quote.
  const std::string cmd = "sqlite3 '" + db + "' \"" + sql + "\" 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return {-1, ""};
  std::string out;
  char buf[256];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  const int status = pclose(p);
  // Stderr is joined to the output, so a complaint from sqlite3 shows up in the comparison with
  // the expected text.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

// Another program opens the live service's database (a copy of its files, log included): the
// stock sqlite3 shell finds it sound and writes its products, with codes that differ by case.
TEST(Process, TheStockSqliteShellChecksAndWritesACopyOfTheDatabase) {
  ASSERT_EQ(std::system("sqlite3 -version >/dev/null 2>&1"), 0) << "the sqlite3 shell is not installed";
  TempDir dir;
  const std::string data = dir.path + "/dados";
  Child c = spawn({"--port", "0", "--data", data, "--demo", "--demo-password", "senha-do-demo", "--password-cost",
                   "min", "--test-mode", "--quiet"});
  ASSERT_GT(c.port, 0);
  {
    httplib::Client cli("127.0.0.1", c.port);
    patient(cli);
    const httplib::Headers auth = demoOwner(cli);
    ASSERT_FALSE(auth.empty());
    // Puts the code into the name as well, and gives 0 when no answer came.
    auto product = [&](const std::string& code) {
      auto r = cli.Post("/api/products", auth,
                        json{{"name", "Aço " + code}, {"type", "fisico"}, {"code", code}, {"price", 100}}.dump(),
                        "application/json");
      return r ? r->status : 0;
    };
    EXPECT_EQ(product("AÇO-7"), 201);
    // The two codes differ just in case and fold to the same key, so the second is refused.
    // "aco-7" below has no cedilla and counts as another code.
    EXPECT_EQ(product("aço-7"), 409) << "one code whatever its case";
    EXPECT_EQ(product("aco-7"), 201);
  }
  const std::string copy = dir.path + "/copia.db";
  fs::copy_file(data + "/zuvarento-cloud.db", copy);
  // Recent writes may stand only in the write-ahead log. SQLite finds a log by its name, so the
  // copy must be called like the copied database with "-wal" added; otherwise the shell would see
  // an older state.
  if (fs::exists(data + "/zuvarento-cloud.db-wal")) fs::copy_file(data + "/zuvarento-cloud.db-wal", copy + "-wal");
  EXPECT_EQ(terminate(c), 0);
  rest(c);

  EXPECT_EQ(sqliteShell(copy, "PRAGMA integrity_check"), std::pair(0, std::string("ok\n")));
  // A stock shell knows none of the functions or collations that a program registers for itself,
  // so an update would fail if the table's indexes or triggers needed one. More than two changed
  // rows means that the demo's own products were written along with the two made above.
  EXPECT_EQ(sqliteShell(copy, "UPDATE products SET price_cents = price_cents + 1; SELECT changes() > 2;"),
            std::pair(0, std::string("1\n")));
  // Each row pairs the code as typed with its folded key. The key of "AÇO-7" must equal foldCode
  // of the lower-case form, and the plain byte order puts the capital "A" before the small "a".
  EXPECT_EQ(sqliteShell(copy, "SELECT code, code_key FROM products WHERE code LIKE '%-7' ORDER BY code"),
            std::pair(0, "AÇO-7|" + zcloud::foldCode("aço-7") + "\naco-7|aco-7\n"));
}

// A data folder on a small file system of its own (root only: mount).
class SmallDisk {
 public:
  explicit SmallDisk(const std::string& size) {
    std::string tmpl = (fs::temp_directory_path() / "zcloud-disk-XXXXXX").string();
    path = mkdtemp(tmpl.data());
    // Without root the mount is not even tried. mounted stays false then, as it does when mount
    // fails, and the test must skip, because path would be a folder on the ordinary disk that fill
    // would go on to fill.
    mounted = geteuid() == 0 &&
              std::system(("mount -t tmpfs -o size=" + size + " tmpfs " + path + " 2>/dev/null").c_str()) == 0;
  }
  ~SmallDisk() {
    // A lazy unmount succeeds even while a process still has files open there. It has to come
    // before remove_all, which cannot remove a mount point.
    if (mounted) std::system(("umount -l " + path).c_str());
    fs::remove_all(path);
  }
  // Fills the file system to the last byte.
  void fill() {
    std::ofstream f(path + "/filler", std::ios::binary);
    std::string block(64 * 1024, 'x');
    // Writes 64 KiB at a time until the stream fails.
    while (f.write(block.data(), static_cast<std::streamsize>(block.size()))) {
    }
    f.close();
    // A failed block can leave less than 64 KiB free. Writing single bytes, each flushed so that
    // an error shows at once, uses up that remainder.
    std::ofstream g(path + "/filler2", std::ios::binary);
    while (g.put('x')) g.flush();
  }
  void empty() {
    fs::remove(path + "/filler");
    fs::remove(path + "/filler2");
  }
  std::string path;
  bool mounted = false;
};

TEST(Process, AFullDiskAnswers507AndHealthSaysTheDatabaseCannotBeWritten) {
  SmallDisk disk("6m");  // room for the demo company and its write-ahead log, then filled
  // Must come before anything is filled or started, as the folder is no small disk otherwise.
  if (!disk.mounted) GTEST_SKIP() << "needs root to mount a small file system";
  const std::string data = disk.path + "/dados";
  Child c = spawn({"--port", "0", "--data", data, "--demo", "--demo-password", "senha-do-demo", "--password-cost",
                   "min", "--test-mode", "--quiet"});
  ASSERT_GT(c.port, 0);
  httplib::Client cli("127.0.0.1", c.port);
  patient(cli);
  // Signs in while there is room, so that the first refusal seen below is that of an ordinary
  // write.
  const httplib::Headers auth = demoOwner(cli);
  ASSERT_FALSE(auth.empty());
  ASSERT_EQ(cli.Get("/api/health")->status, 200);

  disk.fill();
  // Writes until the write-ahead log needs room it cannot get.
  int status = 0;
  json body;
  // Early writes may still fit into room the files already hold. 200 notes of 50 000 bytes are 10
  // 000 000 bytes, more than the whole disk of 6 MiB, so the loop must meet the limit before it
  // runs out.
  for (int i = 0; i < 200; ++i) {
    auto r = cli.Post("/api/test/things", auth,
                      json{{"name", "Coisa " + std::to_string(i)}, {"note", std::string(50000, 'n')}}.dump(),
                      "application/json");
    ASSERT_TRUE(r);
    status = r->status;
    body = json::parse(r->body, nullptr, false);
    if (status != 201) break;
  }
  EXPECT_EQ(status, 507) << body.dump();
  EXPECT_EQ(body["success"], false);
  EXPECT_EQ(body["code"], "STORAGE_FULL");
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));
  auto health = cli.Get("/api/health");
  ASSERT_TRUE(health);
  // Health itself must report the condition with the same status and code as the refused write, so
  // a monitor sees it without trying to write.
  EXPECT_EQ(health->status, 507) << health->body;
  json h = json::parse(health->body);
  EXPECT_EQ(h["ok"], false);
  EXPECT_EQ(h["database"]["writable"], false);
  EXPECT_EQ(h["code"], "STORAGE_FULL");
  EXPECT_EQ(cli.Get("/api/auth/me", auth)->status, 200) << "reads still work";

  // The service is not restarted: the same process has to notice that there is room again.
  disk.empty();
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));
  EXPECT_EQ(cli.Get("/api/health")->status, 200) << "room again: writable again";
  EXPECT_EQ(terminate(c), 0);
  rest(c);
}

// A copy on a full disk is told as one, and leaves neither its ZIP nor its private copy of the
// database behind; with room again it is made.
TEST(Process, ABackupOnAFullDiskAnswers507AndLeavesNothing) {
  SmallDisk disk("8m");
  if (!disk.mounted) GTEST_SKIP() << "needs root to mount a small file system";
  const std::string data = disk.path + "/dados";
  Child c = spawn({"--port", "0", "--data", data, "--demo", "--demo-password", "senha-do-demo", "--password-cost",
                   "min", "--test-mode", "--quiet"});
  ASSERT_GT(c.port, 0);
  httplib::Client cli("127.0.0.1", c.port);
  patient(cli);
  const httplib::Headers auth = demoOwner(cli);
  ASSERT_FALSE(auth.empty());
  // Lists the files of an attempt by the beginning of their names: the copy of the database and
  // the ZIP. Other files in the folder are ignored.
  auto leftovers = [&] {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(data + "/files")) {
      const std::string name = e.path().filename().string();
      if (name.rfind("snapshot-", 0) == 0 || name.rfind("backup-", 0) == 0) out.push_back(name);
    }
    return out;
  };

  disk.fill();
  auto full = cli.Post("/api/tenant/backups", auth, "{}", "application/json");
  ASSERT_TRUE(full);
  EXPECT_EQ(full->status, 507) << full->body;
  EXPECT_EQ(json::parse(full->body)["code"], "STORAGE_FULL");
  // The message after << is evaluated only when the check fails, so front() is not called on an
  // empty list.
  EXPECT_TRUE(leftovers().empty()) << leftovers().front();

  disk.empty();
  auto made = cli.Post("/api/tenant/backups", auth, "{}", "application/json");
  ASSERT_TRUE(made);
  EXPECT_EQ(made->status, 201) << made->body;
  // One file in total means that the copy of the database is removed after a success too, and that
  // the failed attempt has left nothing which turns up later.
  EXPECT_EQ(leftovers().size(), 1u) << "only the listed ZIP";
  EXPECT_EQ(terminate(c), 0);
  rest(c);
}

}  // namespace
