// Backups of a large company: the ZIP read back by unzip and Python past ZIP's 16- and 32-bit
// fields, written from a private copy of the database that holds no read snapshot of the live one,
// refusals that tell a full disk from any other failure, and a weekly copy that fails recorded,
// told and tried again the next night only.
#include <sys/stat.h>

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>

#include "domain/zip_writer.h"
#include "service_fixture.h"

namespace zcloud::testing {
namespace {

namespace fs = std::filesystem;

constexpr int64_t kHourMs = 3600 * 1000, kDayMs = 24 * kHourMs;

struct Outcome {
  int status;
  std::string out;
};

// A shell command's exit status and its output (stdout and stderr).
Outcome sh(const std::string& cmd) {
  std::string out;
  FILE* p = ::popen((cmd + " 2>&1").c_str(), "r");
  if (!p) return {-1, ""};
  std::array<char, 4096> buf{};
  size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
  const int rc = ::pclose(p);
  return {WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, out};
}

std::string tempPath(const std::string& name) {
  static std::atomic<int> n{0};
  return (fs::temp_directory_path() / ("zuv-backup-" + std::to_string(::getpid()) + "-" + std::to_string(n++) + name))
      .string();
}

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Python's zipfile over the archive: every entry's checksum tested, then the script's lines.
Outcome python(const std::string& zip, const std::string& script) {
  const std::string file = tempPath(".py");
  std::ofstream(file) << "import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1])\n" << script << "\n";
  Outcome r = sh("python3 " + file + " " + zip);
  fs::remove(file);
  return r;
}

uint32_t u16(const std::string& b, size_t at) { return uint8_t(b[at]) | uint32_t(uint8_t(b[at + 1])) << 8; }
uint32_t u32(const std::string& b, size_t at) { return u16(b, at) | u16(b, at + 2) << 16; }
uint64_t u64(const std::string& b, size_t at) { return u32(b, at) | uint64_t(u32(b, at + 4)) << 32; }

// ---- ZIP64 ---------------------------------------------------------------------------------------

struct CountCase {
  const char* name;
  int entries;
  bool zip64End;  // the count no longer fits the end record's 16 bits (0xffff is the escape)
  friend void PrintTo(const CountCase& c, std::ostream* os) { *os << c.name; }
};

class ZipEntryCount : public ::testing::TestWithParam<CountCase> {};

TEST_P(ZipEntryCount, ReadsBackInUnzipAndPython) {
  const CountCase& c = GetParam();
  const std::string path = tempPath(".zip");
  {
    ZipWriter zip(path, 1797377410);
    for (int i = 0; i < c.entries; ++i)
      ASSERT_TRUE(zip.add("e/" + std::to_string(i) + ".txt", "linha " + std::to_string(i)));
    ASSERT_TRUE(zip.finish());
  }
  const std::string bytes = slurp(path);
  EXPECT_EQ(bytes.find(std::string("PK\x06\x06", 4)) != std::string::npos, c.zip64End);

  const Outcome unzip = sh("unzip -tqq " + path);
  EXPECT_EQ(unzip.status, 0) << unzip.out;
  const Outcome listed = sh("unzip -l " + path + " | tail -n 1");
  EXPECT_NE(listed.out.find(std::to_string(c.entries) + " file"), std::string::npos) << listed.out;
  const std::string last = "e/" + std::to_string(c.entries - 1) + ".txt";
  const Outcome py = python(
      path, "assert z.testzip() is None\nprint(len(z.infolist()), z.read('e/0.txt').decode(), '|', z.read('" + last +
                "').decode())");
  EXPECT_EQ(py.status, 0) << py.out;
  EXPECT_EQ(py.out, std::to_string(c.entries) + " linha 0 | linha " + std::to_string(c.entries - 1) + "\n");
  fs::remove(path);
}

INSTANTIATE_TEST_SUITE_P(Cases, ZipEntryCount,
                         ::testing::Values(CountCase{"few", 3, false}, CountCase{"theEscapeValue", 65535, true},
                                           CountCase{"past16Bits", 65536, true}),
                         [](const auto& row) { return std::string(row.param.name); });

// An entry of unknown size may pass 4 GiB, so its local header carries a zip64 field and its data
// descriptor 8-byte sizes; an entry told its size keeps the short forms. Both read back.
TEST(ZipSizeFields, UnknownSizesGetZip64LocalFieldsAndKnownSmallOnesDoNot) {
  const std::string path = tempPath(".zip");
  const std::string text(70000, 'x');
  {
    ZipWriter zip(path, 1797377410);
    ASSERT_TRUE(zip.begin("aberto.csv"));
    ASSERT_TRUE(zip.write(text));
    ASSERT_TRUE(zip.end());
    ASSERT_TRUE(zip.begin("sabido.bin", 5, true));
    ASSERT_TRUE(zip.write("%PDF!"));
    ASSERT_TRUE(zip.end());
    ASSERT_TRUE(zip.finish());
  }
  const std::string b = slurp(path);
  // First local header: version 45, sizes 0xffffffff, a 20-byte zip64 extra field.
  ASSERT_EQ(u32(b, 0), 0x04034b50u);
  EXPECT_EQ(u16(b, 4), 45u);
  EXPECT_EQ(u32(b, 18), 0xffffffffu);
  EXPECT_EQ(u32(b, 22), 0xffffffffu);
  const uint32_t name1 = u16(b, 26), extra1 = u16(b, 28);
  ASSERT_EQ(extra1, 20u);
  EXPECT_EQ(u16(b, 30 + name1), 1u) << "zip64 extra field id";
  EXPECT_EQ(u16(b, 32 + name1), 16u);
  // Its data descriptor after the deflated bytes: signature, crc, then 8-byte sizes.
  const size_t cd = u32(b, b.rfind(std::string("PK\x05\x06", 4)) + 16);
  ASSERT_EQ(u32(b, cd), 0x02014b50u);
  const uint32_t packed = u32(b, cd + 20);
  EXPECT_EQ(u32(b, cd + 24), text.size());
  EXPECT_EQ(u16(b, cd + 30), 0u) << "no zip64 field in the central directory for small sizes";
  const size_t desc = 30 + name1 + extra1 + packed;
  ASSERT_EQ(u32(b, desc), 0x08074b50u);
  EXPECT_EQ(u64(b, desc + 8), packed);
  EXPECT_EQ(u64(b, desc + 16), text.size());
  // The second: stored, version 20, no extra field, a 16-byte descriptor.
  const size_t second = desc + 24;
  ASSERT_EQ(u32(b, second), 0x04034b50u);
  EXPECT_EQ(u16(b, second + 4), 20u);
  EXPECT_EQ(u16(b, second + 8), 0u) << "stored";
  EXPECT_EQ(u16(b, second + 28), 0u);
  const size_t desc2 = second + 30 + u16(b, second + 26) + 5;
  ASSERT_EQ(u32(b, desc2), 0x08074b50u);
  EXPECT_EQ(u32(b, desc2 + 8), 5u);
  EXPECT_EQ(u32(b, desc2 + 12), 5u);
  EXPECT_EQ(desc2 + 16, cd);

  const Outcome unzip = sh("unzip -tqq " + path);
  EXPECT_EQ(unzip.status, 0) << unzip.out;
  const Outcome py = python(
      path, "assert z.testzip() is None\nprint(len(z.read('aberto.csv')), z.read('sabido.bin').decode())");
  EXPECT_EQ(py.out, "70000 %PDF!\n");
  fs::remove(path);
}

// A stored entry past 4 GiB (zeros: quick to write) and a small one whose header lies past 4 GiB:
// the central directory's zip64 fields carry the size and the offset, the zip64 end record the
// directory's place. unzip tests the whole archive; Python reads the sizes and the small entry.
// Writes and reads 4 GiB (about half a minute): run by ctest's label "large" (ctest -L large).
TEST(ZipPast4GiB, AnEntryAndAnOffsetPast4GiBReadBack) {
  if (!std::getenv("ZUV_LARGE_TESTS")) GTEST_SKIP() << "4 GiB on disk: ctest -L large runs it";
  const std::string path = tempPath(".zip");
  constexpr uint64_t kBig = (uint64_t(1) << 32) + 12345;
  {
    ZipWriter zip(path, 1797377410);
    ASSERT_TRUE(zip.add("antes.txt", "antes"));
    ASSERT_TRUE(zip.begin("grande.bin", kBig, true));
    const std::string zeros(1 << 20, '\0');
    for (uint64_t left = kBig; left > 0;) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(left, zeros.size()));
      ASSERT_TRUE(zip.write(zeros.data(), n));
      left -= n;
    }
    ASSERT_TRUE(zip.end());
    ASSERT_TRUE(zip.add("depois.txt", "depois"));
    ASSERT_TRUE(zip.finish());
  }
  const Outcome unzip = sh("unzip -tqq " + path);
  EXPECT_EQ(unzip.status, 0) << unzip.out;
  const Outcome listed = sh("unzip -l " + path);
  EXPECT_NE(listed.out.find(std::to_string(kBig)), std::string::npos) << listed.out;
  const Outcome py = python(
      path,
      "i = {e.filename: e for e in z.infolist()}\n"
      "print(i['grande.bin'].file_size, i['grande.bin'].compress_size, i['depois.txt'].header_offset > "
      "2**32, z.read('depois.txt').decode(), z.read('antes.txt').decode())\n"
      "with z.open('grande.bin') as f:\n"
      "    f.seek(" +
          std::to_string(kBig - 3) +
          ")\n"
          "    print(len(f.read()))");
  EXPECT_EQ(py.status, 0) << py.out;
  EXPECT_EQ(py.out, std::to_string(kBig) + " " + std::to_string(kBig) + " True depois antes\n3\n");
  fs::remove(path);
}

struct FaultCase {
  const char* name;
  std::string path;
  std::string entryName;
  ZipFault fault;
  friend void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }
};

class ZipFaults : public ::testing::TestWithParam<FaultCase> {};

// Only a full disk is told as one; the writer stops at the first failure.
TEST_P(ZipFaults, TellWhatStoppedTheWriter) {
  const FaultCase& c = GetParam();
  ZipWriter zip(c.path, 1797377410);
  const bool ok = zip.add(c.entryName, std::string(3 << 20, 'y')) && zip.finish();
  EXPECT_FALSE(ok);
  EXPECT_EQ(zip.fault(), c.fault);
  EXPECT_FALSE(zip.add("mais.txt", "x")) << "nothing more after a failure";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ZipFaults,
    ::testing::Values(FaultCase{"aFullDisk", "/dev/full", "a.txt", ZipFault::DiskFull},
                      FaultCase{"aFolderThatIsNot", "/proc/version/copia.zip", "a.txt", ZipFault::WriteFailed},
                      FaultCase{"aNameTooLongForZip", "/dev/null", std::string(70000, 'n'), ZipFault::NameTooLong}),
    [](const auto& row) { return std::string(row.param.name); });

// ---- the service ---------------------------------------------------------------------------------

json sale() {
  return {{"invoiceType", "FR"},
          {"customer", {{"name", "Consumidor Final"}, {"nif", "999999999"}}},
          {"items", {{{"description", "Arroz"}, {"quantity", 2}, {"unitPrice", 1250}, {"iva", 14}}}},
          {"paymentMethod", "TPA"}};
}

class BackupTest : public ServiceTest {
 protected:
  void SetUp() override {
    dataDir = tempPath("-data");
    Settings s = testSettings();
    s.dataDir = dataDir;
    s.jobStepMs = 0;                       // the tests run the jobs themselves
    s.idTokenTtlSeconds = 60 * 24 * 3600;  // the clock moves on by days
    start(s);
    owner = makeOwner("dono@copias.test");
    tenantId = owner.user["tenantId"];
    svc->tenants().setFeMode(Reach::wholeCompany(tenantId), "interno");
  }
  void TearDown() override {
    svc = nullptr;
    std::error_code ec;
    fs::remove_all(dataDir, ec);
    fs::remove_all(dataDir + ".fora", ec);
  }
  httplib::Headers auth(httplib::Headers more = {}) const { return bearer(owner.idToken, std::move(more)); }
  Answer emit(const std::string& key) { return post("/api/invoices", sale(), auth({{"Idempotency-Key", key}})); }
  void advanceToLuanda(int64_t hourMs) {
    const int64_t luanda = (svc->clock().nowMs() + kHourMs) % kDayMs;
    int64_t delta = (hourMs - luanda + kDayMs) % kDayMs;
    if (delta == 0) delta = kDayMs;
    svc->clock().advanceSeconds((delta + 999) / 1000);
  }
  std::vector<fs::path> snapshots() {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(svc->productFiles().dir()))
      if (e.path().filename().string().rfind("snapshot-", 0) == 0) out.push_back(e.path());
    return out;
  }
  // The files folder made unusable (a plain file in its place), and back.
  void breakFiles() {
    const std::string dir = svc->productFiles().dir();
    fs::rename(dir, dataDir + ".fora");
    std::ofstream(dir) << "x";
  }
  void mendFiles() {
    const std::string dir = svc->productFiles().dir();
    fs::remove(dir);
    fs::rename(dataDir + ".fora", dir);
  }
  std::string dataDir;
  Owner owner;
  std::string tenantId;
};

// Paused between its tables, a copy holds no read snapshot of the live database: a sale goes in
// and a truncating checkpoint empties the log. The private copy it reads is 0600 meanwhile, the
// sweep leaves it alone, and it is gone when the copy is made.
TEST_F(BackupTest, TheCopyIsReadFromAPrivateCopyAndTheLiveLogIsResetMeanwhile) {
  ASSERT_EQ(emit("antes").status, 201);
  std::promise<void> reached, release;
  std::shared_future<void> go = release.get_future().share();
  std::atomic<bool> paused{false};
  svc->backups().afterTable([&](const std::string& table) {
    if (table == "documents" && !paused.exchange(true)) {
      reached.set_value();
      go.wait();
    }
  });
  auto backup = std::async(std::launch::async, [&] { return post("/api/tenant/backups", json::object(), auth()); });
  ASSERT_EQ(reached.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);

  EXPECT_EQ(emit("durante").status, 201);
  {
    DbScope scope(svc->db());
    int log = -1, done = -1;
    EXPECT_EQ(sqlite3_wal_checkpoint_v2(svc->db().raw(), nullptr, SQLITE_CHECKPOINT_TRUNCATE, &log, &done), SQLITE_OK)
        << "a reader holds the log";
    EXPECT_EQ(log, done);
  }
  EXPECT_EQ(fs::file_size(dataDir + "/zuvarento-cloud.db-wal"), 0u);
  const auto copies = snapshots();
  ASSERT_FALSE(copies.empty());
  for (const auto& p : copies) {
    struct stat st {};
    ASSERT_EQ(::stat(p.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << p;
  }
  svc->backups().sweep();
  EXPECT_EQ(snapshots().size(), copies.size()) << "the sweep took a copy in use";

  release.set_value();
  Answer made = backup.get();
  ASSERT_EQ(made.status, 201) << made.body.dump();
  EXPECT_EQ(made.body["backup"]["counts"]["invoices"], 1) << "the copy is of the moment it began";
  EXPECT_TRUE(snapshots().empty());
  svc->backups().afterTable(nullptr);
}

// A crash leaves a private copy (with its log files) behind; the sweep removes it, and the ZIPs
// that are listed stay.
TEST_F(BackupTest, TheSweepRemovesPrivateCopiesACrashLeft) {
  Answer made = post("/api/tenant/backups", json::object(), auth());
  ASSERT_EQ(made.status, 201);
  const std::string dir = svc->productFiles().dir();
  for (const char* suffix : {"", "-wal", "-shm"}) std::ofstream(dir + "/snapshot-bk_morto.db" + suffix) << "linhas";
  svc->backups().sweep();
  EXPECT_TRUE(snapshots().empty());
  const json list = get("/api/tenant/backups", auth()).body["backups"];
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(get(std::string(list[0]["url"]).substr(std::string(list[0]["url"]).find("/api/")), {}).status, 200);
}

// A copy that cannot be written on a disk with room is not told as a full disk.
TEST_F(BackupTest, ACopyThatCannotBeWrittenIsNotAFullDisk) {
  breakFiles();
  Answer refused = post("/api/tenant/backups", json::object(), auth());
  mendFiles();
  EXPECT_EQ(refused.status, 500);
  EXPECT_EQ(refused.body["code"], "BACKUP_FAILED");
  EXPECT_EQ(refused.body["error"], "Não foi possível gravar a cópia de segurança. Tente de novo mais tarde.");
  EXPECT_EQ(post("/api/tenant/backups", json::object(), auth()).status, 201);
}

// The weekly copy that fails is kept with its reason, shown on the list and in the notices, and
// tried again the next night, not at every run of the jobs; the next good copy clears it.
TEST_F(BackupTest, AFailedWeeklyCopyIsRecordedToldAndTriedOnceANight) {
  auto failure = [&] { return get("/api/tenant/backups", auth()).body["failure"]; };
  auto notice = [&]() -> json {
    const json items = get("/api/notifications", auth()).body["items"];
    for (const auto& n : items)
      if (n["kind"] == "backup_failed") return n;
    return nullptr;
  };
  EXPECT_TRUE(failure().is_null());
  breakFiles();
  advanceToLuanda(3 * kHourMs);
  const std::string night = svc->clock().nowIso();
  svc->runTimedJobs();
  json f = failure();
  ASSERT_TRUE(f.is_object()) << get("/api/tenant/backups", auth()).body.dump();
  EXPECT_EQ(f["kind"], "auto");
  EXPECT_EQ(f["code"], "BACKUP_FAILED");
  EXPECT_EQ(f["error"], "Não foi possível gravar a cópia de segurança. Tente de novo mais tarde.");
  EXPECT_LT(std::abs(msFromIso(f["at"]).value() - msFromIso(night).value()), 5000) << f["at"];
  EXPECT_EQ(f["attempts"], 1);
  // 03:00 in Luanda: again at 02:00 the next night (01:00 UTC).
  EXPECT_EQ(f["nextTry"], isoFromMs(msFromIso(night).value() / kHourMs * kHourMs + 23 * kHourMs));
  json n = notice();
  ASSERT_TRUE(n.is_object());
  EXPECT_EQ(n["severity"], "danger");
  EXPECT_EQ(n["link"], "/app/empresa?tab=backup");
  EXPECT_NE(std::string(n["body"]).find("Não foi possível gravar a cópia de segurança."), std::string::npos);

  const struct {
    int64_t luandaHourMs;
    int attempts;
  } runs[] = {
      {4 * kHourMs, 1}, {5 * kHourMs + 59 * 60 * 1000, 1}, {12 * kHourMs, 1}, {2 * kHourMs, 2}, {3 * kHourMs, 2}};
  for (const auto& r : runs) {
    advanceToLuanda(r.luandaHourMs);
    svc->runTimedJobs();
    EXPECT_EQ(failure()["attempts"], r.attempts) << svc->clock().nowIso();
  }
  EXPECT_TRUE(get("/api/tenant/backups", auth()).body["backups"].empty());

  mendFiles();
  advanceToLuanda(2 * kHourMs);
  svc->runTimedJobs();
  const json list = get("/api/tenant/backups", auth()).body;
  ASSERT_EQ(list["backups"].size(), 1u);
  EXPECT_EQ(list["backups"][0]["kind"], "auto");
  EXPECT_TRUE(list["failure"].is_null());
  EXPECT_TRUE(notice().is_null());
}

}  // namespace
}  // namespace zcloud::testing
