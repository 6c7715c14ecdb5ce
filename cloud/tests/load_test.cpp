// The service under load: a backup made from a read snapshot while sales go on, one at a time per
// company; the timed jobs (tills nobody closed, the weekly copy) by the service's clock; the room
// kept beyond the connection cap; health that tells what is true; documents copied through the
// numbering.
#include <sys/stat.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <thread>

#include "domain/zip_writer.h"
#include "raw_http.h"
#include "service_fixture.h"

namespace zcloud::testing {
namespace {

namespace fs = std::filesystem;

constexpr int64_t kHourMs = 3600 * 1000, kDayMs = 24 * kHourMs;

json sale() {
  return {{"invoiceType", "FR"},
          {"customer", {{"name", "Consumidor Final"}, {"nif", "999999999"}}},
          {"items", {{{"description", "Arroz"}, {"quantity", 2}, {"unitPrice", 1250}, {"iva", 14}}}},
          {"paymentMethod", "TPA"}};
}

class LoadTest : public ServiceTest {
 protected:
  void SetUp() override { startWith(testSettings()); }
  void startWith(Settings s) {
    s.jobStepMs = 0;                       // the tests run the jobs themselves
    s.idTokenTtlSeconds = 60 * 24 * 3600;  // the clock moves on by days
    start(s);
    owner = makeOwner("dono@carga.test");
    tenantId = owner.user["tenantId"];
    svc->tenants().setFeMode(Reach::wholeCompany(tenantId), "interno");
  }
  httplib::Headers auth(httplib::Headers more = {}) const { return bearer(owner.idToken, std::move(more)); }
  Answer emit(const std::string& key) { return post("/api/invoices", sale(), auth({{"Idempotency-Key", key}})); }
  // Moves the service's clock forward to the next time of day `hourMs` in Luanda (UTC+1).
  void advanceToLuanda(int64_t hourMs) {
    const int64_t luanda = (svc->clock().nowMs() + kHourMs) % kDayMs;
    int64_t delta = (hourMs - luanda + kDayMs) % kDayMs;
    if (delta == 0) delta = kDayMs;
    svc->clock().advanceSeconds((delta + 999) / 1000);
  }
  Owner owner;
  std::string tenantId;
};

// ---- backups -------------------------------------------------------------------------------------

// A digital file of the company whose stored bytes come through a named pipe: the copy blocks on
// it, inside its making, until the test writes them.
TEST_F(LoadTest, SalesGoOnWhileABackupIsMadeAndASecondOneOfTheCompanyWaitsItsTurn) {
  ASSERT_EQ(emit("antes").status, 201);
  const std::string key = "pf_pipe_" + tenantId;
  {
    Stmt ins(svc->db(),
             "INSERT INTO product_files (key, tenant_id, product_id, name, size, content_type) "
             "VALUES (?, ?, 'pr_x', 'manual.pdf', 5, 'application/pdf')");
    ins.bindAll(key, tenantId).run();
  }
  const std::string pipe = svc->productFiles().dir() + "/" + key;
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);

  auto backup = std::async(std::launch::async, [&] { return post("/api/tenant/backups", json::object(), auth()); });
  // The pipe opens for writing once the copy has opened it for reading (a copy that ends first,
  // refused, never will).
  int fd = -1;
  while ((fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK)) < 0) {
    ASSERT_EQ(errno, ENXIO);
    if (backup.wait_for(std::chrono::milliseconds(1)) == std::future_status::ready)
      FAIL() << "the copy ended without reading the file: " << backup.get().body.dump();
  }
  ::fcntl(fd, F_SETFL, 0);

  EXPECT_EQ(emit("durante").status, 201) << "a sale waited for the backup";
  Answer second = post("/api/tenant/backups", json::object(), auth());
  EXPECT_EQ(second.status, 409);
  EXPECT_EQ(second.body["code"], "BACKUP_RUNNING");
  Owner other = makeOwner("outra@carga.test");
  EXPECT_EQ(post("/api/tenant/backups", json::object(), bearer(other.idToken)).status, 201)
      << "another company's copy does not wait";

  ASSERT_EQ(::write(fd, "%PDF!", 5), 5);
  ::close(fd);
  Answer made = backup.get();
  ASSERT_EQ(made.status, 201) << made.body.dump();
  EXPECT_EQ(made.body["backup"]["counts"]["invoices"], 1) << "the copy is of the moment it began";
  fs::remove(pipe);
  std::ofstream(pipe, std::ios::binary) << "%PDF!";
  EXPECT_EQ(post("/api/tenant/backups", json::object(), auth()).status, 201) << "the slot is free again";

  const std::string url = made.body["backup"]["url"];
  httplib::Client cli("127.0.0.1", port);
  auto zip = cli.Get(url.substr(url.find("/api/")));
  ASSERT_TRUE(zip);
  ASSERT_EQ(zip->status, 200);
  // The digital file under its product's folder (none here: the row names no product), found by
  // the restore through dados/ficheiros.json.
  EXPECT_NE(zip->body.find("ficheiros/Sem produto/manual.pdf"), std::string::npos);
  EXPECT_NE(zip->body.find("dados/ficheiros.json"), std::string::npos);
  EXPECT_NE(zip->body.find("dados/documents.json"), std::string::npos);
  EXPECT_NE(zip->body.find("listas/documentos.csv"), std::string::npos);
}

// The ZIP written in pieces reads back: each entry's bytes inflate to what went in.
TEST(ZipPieces, EntriesWrittenInPiecesInflateToTheirBytes) {
  const std::string path = (fs::temp_directory_path() / ("zip-pieces-" + std::to_string(::getpid()) + ".zip")).string();
  std::string big;
  for (int i = 0; i < 200000; ++i) big += std::to_string(i * 7919 % 10007) + ",";
  {
    ZipWriter zip(path, 1797377410);
    ASSERT_TRUE(zip.add("a.txt", "uma linha"));
    ASSERT_TRUE(zip.begin("grande.csv"));
    for (size_t off = 0; off < big.size(); off += 4093) ASSERT_TRUE(zip.write(big.substr(off, 4093)));
    ASSERT_TRUE(zip.end());
    ASSERT_TRUE(zip.add("vazio", ""));
    ASSERT_TRUE(zip.finish());
  }
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  fs::remove(path);
  auto u16 = [&](size_t at) { return static_cast<uint32_t>(uint8_t(bytes[at]) | uint8_t(bytes[at + 1]) << 8); };
  auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
  // The central directory names each entry with its sizes and where its local header is.
  const size_t endAt = bytes.rfind(std::string("PK\x05\x06", 4));
  ASSERT_NE(endAt, std::string::npos);
  EXPECT_EQ(u16(endAt + 10), 3u);
  size_t at = u32(endAt + 16);
  std::map<std::string, std::string> entries;
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(u32(at), 0x02014b50u);
    const uint32_t crc = u32(at + 16), packed = u32(at + 20), size = u32(at + 24);
    const uint32_t nameLen = u16(at + 28), local = u32(at + 42);
    const std::string name = bytes.substr(at + 46, nameLen);
    const size_t data = local + 30 + u16(local + 26) + u16(local + 28);
    std::string out(size, '\0');
    z_stream z{};
    ASSERT_EQ(inflateInit2(&z, -15), Z_OK);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data() + data));
    z.avail_in = packed;
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = size;
    EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END) << name;
    inflateEnd(&z);
    EXPECT_EQ(crc32(0, reinterpret_cast<const Bytef*>(out.data()), size), crc) << name;
    // The data descriptor after the data repeats them.
    EXPECT_EQ(u32(data + packed), 0x08074b50u) << name;
    EXPECT_EQ(u32(data + packed + 4), crc) << name;
    entries[name] = out;
    at += 46 + nameLen + u16(at + 30) + u16(at + 32);
  }
  EXPECT_EQ(entries["a.txt"], "uma linha");
  EXPECT_EQ(entries["grande.csv"], big);
  EXPECT_EQ(entries["vazio"], "");
}

// ---- the weekly copy -----------------------------------------------------------------------------

struct WeeklyCase {
  const char* name;
  int64_t luandaHourMs;  // the time of day the jobs run at, after a first automatic copy
  int64_t daysLater;     // days after that first copy
  bool makesOne;
  friend void PrintTo(const WeeklyCase& c, std::ostream* os) { *os << c.name; }
};

class WeeklyBackup : public LoadTest, public ::testing::WithParamInterface<WeeklyCase> {};

TEST_P(WeeklyBackup, IsMadeAtNightOnceAWeek) {
  auto autos = [&] {
    int n = 0;
    const json list = get("/api/tenant/backups", auth()).body["backups"];
    for (const auto& b : list) n += b["kind"] == "auto";
    return n;
  };
  advanceToLuanda(12 * kHourMs);
  svc->runTimedJobs();
  EXPECT_EQ(autos(), 0) << "never by day";
  advanceToLuanda(3 * kHourMs);
  svc->runTimedJobs();
  ASSERT_EQ(autos(), 1) << "the first comes the next night";
  json first = get("/api/tenant/backups", auth()).body["backups"][0];
  EXPECT_EQ(first["kind"], "auto");
  EXPECT_FALSE(first.contains("by"));

  const WeeklyCase& c = GetParam();
  svc->clock().advanceSeconds(c.daysLater * 86400);
  advanceToLuanda(c.luandaHourMs);
  svc->runTimedJobs();
  EXPECT_EQ(autos(), c.makesOne ? 2 : 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, WeeklyBackup,
                         ::testing::Values(WeeklyCase{"theSameNightLater", 5 * kHourMs, 0, false},
                                           WeeklyCase{"sixDaysLaterAtNight", 3 * kHourMs, 5, false},
                                           WeeklyCase{"aWeekLaterAtNight", 2 * kHourMs, 6, true},
                                           WeeklyCase{"aWeekLaterByDay", 9 * kHourMs, 7, false},
                                           WeeklyCase{"twoWeeksLaterAtNight", 4 * kHourMs, 13, true}),
                         [](const auto& row) { return std::string(row.param.name); });

// ---- tills nobody closed -------------------------------------------------------------------------

struct TillCase {
  const char* name;
  int64_t openedAtLuandaMs;  // time of day of the opening
  int64_t runAfterMs;        // the jobs run this long after the opening
  bool closes;
  friend void PrintTo(const TillCase& c, std::ostream* os) { *os << c.name; }
};

class ForgottenTill : public LoadTest, public ::testing::WithParamInterface<TillCase> {};

TEST_P(ForgottenTill, IsClosedAutomaticallyAtMidnightForARecount) {
  const TillCase& c = GetParam();
  advanceToLuanda(c.openedAtLuandaMs);
  Answer opened = post("/api/cash/open", {{"openingFloat", 1000}}, auth());
  ASSERT_EQ(opened.status, 201) << opened.body.dump();
  const std::string id = opened.body["session"]["id"];
  svc->clock().advanceSeconds(c.runAfterMs / 1000);
  svc->runTimedJobs();

  Answer now = get("/api/cash/current", auth());
  ASSERT_EQ(now.status, 200);
  json listed = get("/api/cash", auth()).body["items"][0];
  ASSERT_EQ(listed["id"], id);
  if (!c.closes) {
    EXPECT_EQ(now.body["session"]["id"], id);
    EXPECT_EQ(listed["status"], "OPEN");
    return;
  }
  EXPECT_TRUE(now.body["session"].is_null()) << "the counter finds no session";
  EXPECT_EQ(listed["status"], "CLOSED");
  EXPECT_EQ(listed["autoClosed"], true);
  const int64_t openedMs = *msFromIso(listed["openedAt"]);
  const int64_t midnight = (openedMs + kHourMs) / kDayMs * kDayMs + kDayMs - kHourMs;
  EXPECT_EQ(listed["closedAt"], isoFromMs(midnight));
  EXPECT_EQ(listed["expected"], json({{"Dinheiro", 1000}}));
  EXPECT_EQ(listed["declared"], json::object());
  EXPECT_EQ(listed["difference"], json({{"Dinheiro", -1000}}));

  bool told = false;
  const json notices = get("/api/notifications", auth()).body["items"];
  for (const auto& n : notices) told = told || n["kind"] == "till_auto_closed";
  EXPECT_TRUE(told) << "the bell tells of it";
  Answer recount = post("/api/cash/" + id + "/recount", {{"declared", {{"Dinheiro", 950}}}}, auth());
  ASSERT_EQ(recount.status, 200) << recount.body.dump();
  EXPECT_EQ(recount.body["session"]["difference"], json({{"Dinheiro", -50}}));
  svc->runTimedJobs();
  EXPECT_EQ(get("/api/cash", auth()).body["items"][0], recount.body["session"])
      << "a later run leaves a closed till as it is";
  EXPECT_EQ(post("/api/cash/open", {{"openingFloat", 0}}, auth()).status, 201) << "the till opens again";
}

INSTANTIATE_TEST_SUITE_P(Cases, ForgottenTill,
                         ::testing::Values(TillCase{"openInTheEvening", 20 * kHourMs, 3 * kHourMs + 59 * 60 * 1000,
                                                    false},
                                           TillCase{"pastMidnight", 20 * kHourMs, 4 * kHourMs + 60 * 1000, true},
                                           TillCase{"openedJustAfterMidnight", 5 * 60 * 1000, 23 * kHourMs, false},
                                           TillCase{"daysLater", 9 * kHourMs, 3 * kDayMs, true}),
                         [](const auto& row) { return std::string(row.param.name); });

// ---- connections ---------------------------------------------------------------------------------

std::string head(const std::string& method, const std::string& path, const std::string& extra = "") {
  return method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extra +
         (method == "POST" ? "Content-Type: application/json\r\nContent-Length: 2\r\n\r\n{}" : "\r\n");
}

// The ordinary connections are all taken (every client is 127.0.0.1); health and signed-in
// requests still get in, anything else is refused.
TEST_F(LoadTest, PastTheConnectionCapHealthAndSignedInRequestsStillGetIn) {
  Settings s = testSettings();
  s.maxConnections = 10;
  s.reservedConnections = 4;
  startWith(s);
  // The fixture's own calls have closed their connections once the service has let them go.
  while (svc->server().openConnections() > 0) std::this_thread::yield();
  std::vector<std::unique_ptr<RawConn>> idle;
  for (int i = 0; i < 6; ++i) {
    idle.push_back(std::make_unique<RawConn>(port));
    ASSERT_TRUE(idle.back()->send(head("GET", "/api/public/site")));
    ASSERT_EQ(RawConn::status(idle.back()->readAnswer()), 200);  // kept alive
  }
  struct Case {
    const char* name;
    std::string request;
    int status;
  };
  for (const Case& c :
       {Case{"health", head("GET", "/api/health"), 200},
        Case{"signedIn", head("GET", "/api/auth/me", "Authorization: Bearer " + owner.idToken + "\r\n"), 200},
        Case{"signedInWrite",
             head("POST", "/api/invoices",
                  "Authorization: Bearer " + owner.idToken + "\r\nIdempotency-Key: reserva-1\r\n"),
             400},
        Case{"public", head("GET", "/api/public/site"), 429},
        Case{"badToken", head("GET", "/api/auth/me", "Authorization: Bearer nada\r\n"), 401}}) {
    RawConn extra(port);
    ASSERT_TRUE(extra.send(c.request)) << c.name;
    const std::string answer = extra.readAnswer();
    EXPECT_EQ(RawConn::status(answer), c.status) << c.name << "\n" << answer;
    if (c.status == 429) {
      EXPECT_NE(answer.find("TOO_MANY_CONNECTIONS"), std::string::npos) << c.name;
    }
    EXPECT_TRUE(extra.closedWithin(3000)) << c.name << ": the kept room is given back";
  }
}

// Connections that show nothing do not keep the kept room: a health request takes the place of the
// oldest of them, which is told 429 and closed.
TEST_F(LoadTest, IdleConnectionsInTheKeptRoomGiveTheirPlaceToHealth) {
  Settings s = testSettings();
  s.maxConnections = 10;
  s.reservedConnections = 2;
  startWith(s);
  while (svc->server().openConnections() > 0) std::this_thread::yield();
  std::vector<std::unique_ptr<RawConn>> ordinary;
  for (int i = 0; i < 8; ++i) {
    ordinary.push_back(std::make_unique<RawConn>(port));
    ASSERT_TRUE(ordinary.back()->send(head("GET", "/api/public/site")));
    ASSERT_EQ(RawConn::status(ordinary.back()->readAnswer()), 200);  // kept alive
  }
  // Two idle connections fill the kept room, the first admitted first.
  RawConn oldest(port);
  while (svc->server().openConnections() < 9) std::this_thread::yield();
  RawConn newer(port);
  while (svc->server().openConnections() < 10) std::this_thread::yield();

  RawConn health(port);
  ASSERT_TRUE(health.send(head("GET", "/api/health")));
  EXPECT_EQ(RawConn::status(health.readAnswer()), 200);
  const std::string told = oldest.readAnswer();
  EXPECT_EQ(RawConn::status(told), 429) << told;
  EXPECT_NE(told.find("TOO_MANY_CONNECTIONS"), std::string::npos) << told;
  EXPECT_TRUE(oldest.closedWithin(3000));
}

// A place a signed-in request holds is its own until it is answered: while it waits for its body
// the room is full, and it is answered once the body comes.
TEST_F(LoadTest, AKeptPlaceHeldBySignedInRequestIsNotTakenFromIt) {
  Settings s = testSettings();
  s.maxConnections = 5;
  s.reservedConnections = 1;
  startWith(s);
  while (svc->server().openConnections() > 0) std::this_thread::yield();
  std::vector<std::unique_ptr<RawConn>> ordinary;
  for (int i = 0; i < 4; ++i) {
    ordinary.push_back(std::make_unique<RawConn>(port));
    ASSERT_TRUE(ordinary.back()->send(head("GET", "/api/public/site")));
    ASSERT_EQ(RawConn::status(ordinary.back()->readAnswer()), 200);  // kept alive
  }
  RawConn held(port);
  ASSERT_TRUE(held.send("POST /api/invoices HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + owner.idToken +
                        "\r\nIdempotency-Key: guardado-1\r\nContent-Type: application/json\r\nContent-Length: 2\r\n"
                        "Expect: 100-continue\r\n\r\n"));
  // "100 Continue": the request passed the checks and holds its place.
  ASSERT_NE(held.readAnswer(1000).find("100 Continue"), std::string::npos);

  RawConn health(port);
  ASSERT_TRUE(health.send(head("GET", "/api/health")));
  const std::string refused = health.readAnswer();
  EXPECT_EQ(RawConn::status(refused), 429) << refused;
  EXPECT_NE(refused.find("TOO_MANY_CONNECTIONS"), std::string::npos) << refused;

  ASSERT_TRUE(held.send("{}"));
  const int answered = RawConn::status(held.readAnswer());
  EXPECT_GT(answered, 0);
  EXPECT_NE(answered, 429);
}

// ---- health --------------------------------------------------------------------------------------

// With a data folder where the probe file cannot be made (a folder of that name is in its way),
// the database still takes writes: health says so.
TEST(HealthTruth, ADataFolderThatRefusesTheProbeFileIsNotADatabaseThatRefusesWrites) {
  std::string tmpl = "/tmp/zcloud-health-XXXXXX";
  const std::string dir = mkdtemp(tmpl.data());
  {
    Settings s = testSettings();
    s.dataDir = dir;
    s.jobStepMs = 0;
    Service svc(s);
    const int port = svc.startInBackground();
    fs::create_directory(dir + "/.write-probe");
    httplib::Client cli("127.0.0.1", port);
    auto write = cli.Post("/api/test/users", R"({"email":"sonda@saude.test","password":"segredo-123"})",
                          "application/json");
    ASSERT_TRUE(write);
    EXPECT_EQ(write->status, 201) << write->body;
    auto h = cli.Get("/api/health");
    ASSERT_TRUE(h);
    EXPECT_EQ(h->status, 200) << h->body;
    EXPECT_EQ(json::parse(h->body)["database"]["writable"], true);
    svc.stop();
  }
  fs::remove_all(dir);
}

// While another writer holds the lock, the probe cannot write: the latest write's outcome tells.
TEST_F(LoadTest, HealthWhileTheWriteLockIsHeldTellsTheLatestWrite) {
  struct Case {
    const char* name;
    int lastFailure;  // 0: the latest write succeeded
    int status;
  };
  for (const Case& c : {Case{"succeeded", 0, 200}, Case{"readOnly", SQLITE_READONLY, 503}}) {
    ASSERT_EQ(emit(std::string("saude-") + c.name).status, 201);
    if (c.lastFailure) svc->db().noteResult(c.lastFailure);
    std::promise<void> held, release;
    std::thread writer([&] {
      Transaction tx(svc->db());
      Stmt up(svc->db(), "INSERT OR REPLACE INTO site (key, value) VALUES ('ocupado', 'sim')");
      up.run();
      held.set_value();
      release.get_future().wait();
    });
    held.get_future().wait();
    Answer h = get("/api/health");
    release.set_value();
    writer.join();
    EXPECT_EQ(h.status, c.status) << c.name << " " << h.body.dump();
    EXPECT_EQ(h.body["database"]["writable"], c.lastFailure == 0) << c.name;
  }
}

// ---- numbering -----------------------------------------------------------------------------------

TEST_F(LoadTest, CopiesOfADocumentAreNumberedOnSoTheNextSaleFollowsThem) {
  Answer first = emit("primeira");
  ASSERT_EQ(first.status, 201);
  const std::string number = first.body["invoice"]["invoiceNumber"];
  const std::string series = number.substr(0, number.find('/') + 1);
  Answer copies = post("/api/test/documents/copies", {{"count", 2500}}, auth());
  ASSERT_EQ(copies.status, 200) << copies.body.dump();
  Answer next = emit("seguinte");
  ASSERT_EQ(next.status, 201) << next.body.dump();
  EXPECT_EQ(next.body["invoice"]["invoiceNumber"], series + "2502");
  EXPECT_EQ(get("/api/documents?pageSize=1", auth()).body["total"], 2502);
}

}  // namespace
}  // namespace zcloud::testing
