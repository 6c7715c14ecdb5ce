// Onboarding over HTTP: the company made once, the logo, the sealed tax-authority key and the mode.
#include <filesystem>
#include <fstream>
#include <sstream>

#include "key_fixture.h"
#include "image_fixture.h"
#include "service_fixture.h"

namespace zcloud::testing {
namespace {

namespace fs = std::filesystem;

// A line from the middle of the key's base64 body: never to be found at rest or in an answer.
std::string keyLine() {
  const std::string& pem = testKeys().privatePem;
  // The inner find ends the header line and the outer one the first base64 line, so the text
  // starts on the line after. Forty characters stay within one 64-character PEM line; a piece that
  // crossed a line break would not be found in JSON, where the break is escaped.
  const size_t from = pem.find('\n', pem.find('\n') + 1) + 1;
  return pem.substr(from, 40);
}

// Runs the service on a real data folder with one signed-in user who has no company yet, so that a
// test can create it and then look at the files left on disk.
class OnboardingTest : public ServiceTest {
 protected:
  void SetUp() override {
    // The process id and the test name keep runs side by side out of each other's folder.
    dir = fs::temp_directory_path() / ("zuv-onboarding-" + std::to_string(::getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an interrupted run with the same name may have left behind.
    fs::remove_all(dir);
    fs::create_directories(dir);
    Settings s = testSettings();
    s.dataDir = dir.string();
    start(s);
    makeUser({{"email", "nova@empresa.ao"}});
    token = signIn("nova@empresa.ao")["idToken"];
  }
  void TearDown() override {
    // The service is taken down before its folder is removed, as it has its files open there.
    ServiceTest::TearDown();
    fs::remove_all(dir);
  }
  // Posts the same valid company each time; only the extra headers differ, which is what the test
  // of repeated requests relies on.
  Answer createCompany(httplib::Headers extra = {}) {
    return post("/api/tenant",
                {{"nif", "5417000123"},
                 {"taxpayerType", "colectiva"},
                 {"company", {{"name", "Joana Comércio, Lda"}, {"address", "Talatona, Luanda"}}}},
                bearer(token, std::move(extra)));
  }
  // A real PNG padded to the size, or (png false) a PNG signature before bytes of no picture.
  static std::string logoBytes(size_t bytes, bool png = true) {
    std::string b = png ? paddedPicture("image/png", bytes) : std::string("\x89PNG\r\n\x1A\n", 8);
    // Makes the length exactly the one asked for, by filling up or by cutting, so the tests at the
    // size limit can count on it to the byte.
    b.resize(bytes, '\x89');
    return b;
  }
  // The declared type and the bytes are chosen apart, so a test can send a type that the content
  // does not bear out.
  Answer upload(const std::string& type, size_t bytes, bool png = true) {
    httplib::Client cli("127.0.0.1", port);
    httplib::MultipartFormDataItems items{{"file", logoBytes(bytes, png), "logo", type}};
    auto r = cli.Post("/api/tenant/logo", bearer(token), items);
    Answer a;
    // Without a response the answer stays as constructed. A body that is not JSON is kept as a
    // discarded value instead of throwing.
    if (r) a.status = r->status, a.body = json::parse(r->body, nullptr, false);
    return a;
  }
  fs::path dir;
  std::string token;
};

TEST_F(OnboardingTest, CreatesTheCompanyAndMainStoreOnce) {
  Answer first = createCompany({{"Idempotency-Key", "onb-1"}});
  ASSERT_EQ(first.status, 201) << first.body.dump();
  const std::string id = first.body["tenant"]["id"];
  EXPECT_EQ(first.body["tenant"]["company"]["name"], "Joana Comércio, Lda");

  // The same key must give back the first answer's body, whichever of the two success codes comes
  // with it.
  Answer replay = createCompany({{"Idempotency-Key", "onb-1"}});
  EXPECT_TRUE(replay.status == 200 || replay.status == 201) << replay.status;
  EXPECT_EQ(replay.body, first.body);
  // Without a key there is nothing to replay: the service finds the user's company and answers 200
  // with the same id, not 201.
  Answer again = createCompany();
  EXPECT_EQ(again.status, 200);
  EXPECT_EQ(again.body["tenant"]["id"], id);

  EXPECT_EQ(get("/api/auth/me", bearer(token)).body["tenantId"], id);
  // Three requests were sent, so a single store shows that the repeats made no second one.
  Answer stores = get("/api/api/team/stores", bearer(token));
  ASSERT_EQ(stores.body["stores"].size(), 1u) << stores.body.dump();
}

TEST_F(OnboardingTest, RefusesACompanyWithoutNifOrName) {
  EXPECT_EQ(post("/api/tenant", {{"nif", ""}, {"company", {{"name", "X"}}}}, bearer(token)).body["code"],
            "INVALID_NIF");
  EXPECT_EQ(post("/api/tenant", {{"nif", "5417000123"}, {"company", json::object()}}, bearer(token)).body["code"],
            "INVALID_NAME");
  // Neither refusal may leave a company half made, so the user still has none.
  EXPECT_TRUE(get("/api/tenant", bearer(token)).body["tenant"].is_null());
}

TEST_F(OnboardingTest, KeyIsSealedAtRestAndNeverAnswered) {
  ASSERT_EQ(createCompany().status, 201);
  EXPECT_EQ(post("/api/tenant/fe-key", {{"privateKey", "não é uma chave"}}, bearer(token)).body["code"], "INVALID_KEY");
  Answer set = post("/api/tenant/fe-key", {{"privateKey", testKeys().privatePem}}, bearer(token));
  ASSERT_EQ(set.status, 200) << set.body.dump();
  Answer t = get("/api/tenant", bearer(token));
  EXPECT_EQ(t.body["tenant"]["fe"]["configured"], true);
  // Both the answer that set the key and the later reading of the company are searched for the
  // key's text.
  const std::string line = keyLine();
  for (const Answer& a : {set, t}) EXPECT_EQ(a.body.dump().find(line), std::string::npos);

  // The files are read only after the service has stopped and been released, so that what it wrote
  // is in them.
  svc->stop();
  svc = nullptr;  // closes the database, folding the write-ahead log in
  // The file with the encryption key must be readable and writable by its owner and by nobody
  // else, mode 0600.
  EXPECT_EQ(fs::status(dir / "key-encryption.key").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  for (const auto& f : fs::directory_iterator(dir)) {
    std::ifstream in(f.path(), std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    // Two searches, because the key's body could be stored without its PEM header.
    EXPECT_EQ(all.str().find(line), std::string::npos) << f.path();
    EXPECT_EQ(all.str().find("BEGIN PRIVATE KEY"), std::string::npos) << f.path();
  }
}

TEST_F(OnboardingTest, LogoIsCheckedStoredAndServed) {
  ASSERT_EQ(createCompany().status, 201);
  Answer gif = upload("image/gif", 10);
  EXPECT_EQ(gif.status, 400);
  EXPECT_EQ(gif.body["error"], "Use JPEG, PNG ou WebP.");
  // One byte past the limit, 5,242,881 bytes. The upload further down has exactly 5,242,880 and is
  // accepted, so the limit itself is allowed.
  Answer big = upload("image/png", 5 * 1024 * 1024 + 1);
  EXPECT_EQ(big.status, 400);
  EXPECT_EQ(big.body["error"], "O ficheiro tem mais de 5 MB.");
  EXPECT_EQ(upload("image/png", 1000, false).body["code"], "INVALID_FILE_TYPE") << "bytes that are no PNG";
  // None of the three refused uploads may have set a logo.
  EXPECT_FALSE(get("/api/tenant", bearer(token)).body["tenant"]["hasLogo"]);

  Answer ok = upload("image/png", 5 * 1024 * 1024);
  ASSERT_EQ(ok.status, 200) << ok.body.dump();
  const std::string url = ok.body["logoUrl"];
  const std::string origin = "http://127.0.0.1:" + std::to_string(port);
  // rfind from position 0 tests for a prefix: the link must be absolute and point at this service,
  // so that cutting off the origin leaves a path to request.
  ASSERT_EQ(url.rfind(origin + "/api/", 0), 0u) << url;
  httplib::Client cli("127.0.0.1", port);
  auto img = cli.Get(url.substr(origin.size()));
  ASSERT_TRUE(img);
  EXPECT_EQ(img->status, 200);
  EXPECT_EQ(img->get_header_value("Content-Type"), "image/png");
  // logoBytes gives the same bytes for the same size, so this shows that the picture is served as
  // it was uploaded.
  EXPECT_EQ(img->body, logoBytes(5 * 1024 * 1024));
  json t = get("/api/tenant", bearer(token)).body["tenant"];
  EXPECT_EQ(t["hasLogo"], true);
  EXPECT_EQ(t["logoUrl"], url);
}

TEST_F(OnboardingTest, InvoicingMode) {
  ASSERT_EQ(createCompany().status, 201);
  // An unknown mode is tried first; the valid one after it must still be taken and show in the
  // company.
  json bad{{"mode", "outro"}};
  EXPECT_EQ(call("PATCH", "/api/tenant/fe-mode", &bad, bearer(token)).status, 400);
  json body{{"mode", "interno"}};
  EXPECT_EQ(call("PATCH", "/api/tenant/fe-mode", &body, bearer(token)).status, 200);
  EXPECT_EQ(get("/api/tenant", bearer(token)).body["tenant"]["feMode"], "interno");
}

}  // namespace
}  // namespace zcloud::testing
