// Input and contract over HTTP: every body member type-checked, lengths in characters, company
// data checked as the company form checks it, the tax id registered once, the key parsed, and the
// `company` permission on the logo, the key and the invoicing mode.
#include <future>
#include <sstream>
#include <thread>
#include <vector>

#include "key_fixture.h"
#include "image_fixture.h"
#include "service_fixture.h"

namespace zcloud::testing {
namespace {

const char* kGoodIban = "AO06004000001234567890070";

std::string repeat(const std::string& s, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

json company(json extra = json::object()) {
  json c{{"name", "Kianda Comércio, Lda"},
         {"address", "Talatona, Luanda"},
         {"phone", ""},
         {"email", ""},
         {"iban", ""},
         {"bankName", ""}};
  c.update(extra);
  return c;
}

class InputTest : public ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    owner = makeOwner("dona@input.ao");
    tenantId = owner.user["tenantId"];
    storeId = owner.user["stores"][0]["id"];
    member = makeUser(
        {{"email", "caixa@input.ao"}, {"owner", false}, {"tenantId", tenantId}, {"permissions", {"sell"}}});
    memberToken = signIn("caixa@input.ao")["idToken"];
    makeUser({{"email", "sem-empresa@input.ao"}});
    newcomer = signIn("sem-empresa@input.ao")["idToken"];
  }
  // The token a route's row needs.
  httplib::Headers as(const std::string& who) {
    if (who == "owner") return bearer(owner.idToken);
    if (who == "newcomer") return bearer(newcomer);
    return {};
  }
  Answer createCompany(const std::string& token, json body) { return post("/api/tenant", body, bearer(token)); }

  Owner owner;
  std::string tenantId, storeId, memberToken, newcomer;
  json member;
};

struct WrongType {
  const char* name;
  const char* method;
  const char* path;  // ":member" stands for the member's id
  const char* who;   // "owner", "newcomer" or "" (public)
  const char* body;
};

// One member of the wrong JSON type per route that reads a body.
const WrongType kWrongTypes[] = {
    {"TourDoneAsText", "POST", "/api/auth/tour", "owner", R"({"done":"yes"})"},
    {"SignInEmailAsNumber", "POST", "/api/auth/proxy/signin", "", R"({"email":1,"password":"x"})"},
    {"RefreshTokenAsList", "POST", "/api/auth/proxy/refresh", "", R"({"refreshToken":["zrt_1"]})"},
    {"SyncNameAsNumber", "POST", "/api/auth/sync", "owner", R"({"name":5})"},
    {"SyncAvatarAsObject", "POST", "/api/auth/sync", "owner", R"({"avatarUrl":{}})"},
    {"ProfileNameAsBoolean", "PATCH", "/api/auth/me", "owner", R"({"name":true})"},
    {"SignUpEmailAsObject", "POST", "/api/auth/proxy/signup", "", R"({"email":{},"password":"segredo-123"})"},
    {"SignUpNameAsNumber", "POST", "/api/auth/proxy/signup", "",
     R"({"email":"n@x.ao","password":"segredo-123","name":7})"},
    {"ResendPasswordAsNumber", "POST", "/api/auth/proxy/resend-verification", "", R"({"email":"a@b.ao","password":1})"},
    {"ResetEmailAsNumber", "POST", "/api/auth/proxy/reset", "", R"({"email":1})"},
    {"ActionModeAsNumber", "POST", "/api/auth/proxy/action", "", R"({"mode":1,"oobCode":"x"})"},
    {"ActionNewPasswordAsNumber", "POST", "/api/auth/proxy/action", "",
     R"({"mode":"resetPassword","oobCode":"x","newPassword":12345678})"},
    {"CompanyNifAsNumber", "POST", "/api/tenant", "newcomer",
     R"({"nif":5417000123,"company":{"name":"Joana","address":"Luanda"}})"},
    {"CompanyAsText", "POST", "/api/tenant", "newcomer", R"({"nif":"5417000123","company":"Joana"})"},
    {"CompanyNameAsNumber", "POST", "/api/tenant", "newcomer",
     R"({"nif":"5417000123","company":{"name":5,"address":"Luanda"}})"},
    {"TaxpayerTypeAsNumber", "POST", "/api/tenant", "newcomer",
     R"({"nif":"5417000123","taxpayerType":1,"company":{"name":"Joana","address":"Luanda"}})"},
    {"KeyAsNumber", "POST", "/api/tenant/fe-key", "owner", R"({"privateKey":1})"},
    {"ModeAsList", "PATCH", "/api/tenant/fe-mode", "owner", R"({"mode":["interno"]})"},
    {"PostoNameAsNumber", "POST", "/api/team/postos", "owner", R"({"storeId":"x","name":1})"},
    {"PinAsNumber", "POST", "/api/team/members/:member/pin", "owner", R"({"pin":1234})"},
    {"RosterSecretAsNumber", "POST", "/api/auth/posto/staff", "", R"({"tenantId":"t","postoId":"p","secret":1})"},
    {"PinMemberAsNumber", "POST", "/api/auth/posto/pin", "", R"({"memberId":1,"pin":"1234"})"},
    {"StaffNifAsNumber", "POST", "/api/auth/staff/signin", "", R"({"nif":5417000000,"username":"ana","password":"x"})"},
    {"ThingNameAsNumber", "POST", "/api/test/things", "owner", R"({"name":3})"},
    {"TestUserVerifiedAsText", "POST", "/api/test/users", "",
     R"({"email":"t@x.ao","password":"segredo-123","verified":"no"})"},
    {"ClockAsText", "POST", "/api/test/clock", "", R"({"advanceSeconds":"10"})"},
    {"FaultKindAsNumber", "POST", "/api/test/faults", "", R"({"pathPrefix":"/api/x","kind":1})"},
    {"SiteMaintenanceAsText", "POST", "/api/test/site", "", R"({"maintenance":"yes"})"},
};

class WrongTypes : public InputTest, public ::testing::WithParamInterface<WrongType> {};

TEST_P(WrongTypes, Answer400WithTheErrorBody) {
  const WrongType& c = GetParam();
  std::string path = c.path;
  if (auto at = path.find(":member"); at != std::string::npos)
    path.replace(at, 7, member["memberId"].get<std::string>());
  const json body = json::parse(c.body);
  Answer a = call(c.method, path, &body, as(c.who));
  EXPECT_EQ(a.status, 400) << a.body.dump();
  EXPECT_EQ(a.body["success"], false);
  EXPECT_EQ(a.body["code"], "INVALID_FIELD");
  EXPECT_TRUE(a.body["error"].is_string() && !a.body["error"].get<std::string>().empty());
  // A body that is not an object at all is refused the same way.
  const json list = json::array({body});
  Answer b = call(c.method, path, &list, as(c.who));
  EXPECT_EQ(b.status, 400) << b.body.dump();
  EXPECT_EQ(b.body["code"], "INVALID_FIELD");
}

INSTANTIATE_TEST_SUITE_P(Routes, WrongTypes, ::testing::ValuesIn(kWrongTypes),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(InputTest, TextThatIsNoUtf8IsRefused) {
  httplib::Client cli("127.0.0.1", port);
  auto r = cli.Patch("/api/auth/me", bearer(owner.idToken), std::string("{\"name\":\"Jo\xE3o\"}"), "application/json");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 400);
  EXPECT_EQ(json::parse(r->body)["success"], false);
  Answer q = get("/api/test/mailbox?email=%FF%FE");
  EXPECT_EQ(q.status, 400);
  EXPECT_EQ(q.body["code"], "INVALID_FIELD");
}

TEST_F(InputTest, NamesAreCountedAndCutInCharacters) {
  json longest{{"name", repeat("ã", 120)}};  // 240 bytes
  Answer ok = call("PATCH", "/api/auth/me", &longest, bearer(owner.idToken));
  ASSERT_EQ(ok.status, 200) << ok.body.dump();
  EXPECT_EQ(ok.body["name"], repeat("ã", 120));
  json tooLong{{"name", repeat("ã", 121)}};
  EXPECT_EQ(call("PATCH", "/api/auth/me", &tooLong, bearer(owner.idToken)).body["code"], "INVALID_NAME");

  // The provider's display name is cut to 120 letters, never inside one.
  makeUser({{"email", "longo@input.ao"}, {"name", ""}});
  const std::string token = signIn("longo@input.ao")["idToken"];
  Answer synced = post("/api/auth/sync", {{"name", "a" + repeat("ç", 130)}}, bearer(token));
  ASSERT_EQ(synced.status, 200) << synced.body.dump();
  EXPECT_EQ(synced.body["name"], "a" + repeat("ç", 119));
}

TEST_F(InputTest, ControlCharactersAreRefusedInNames) {
  for (const std::string& name : {std::string("Ana\nINFO forjado"), std::string("Ana\tBela"), std::string("Ana\0", 4),
                                  std::string("Ana \xE2\x80\xAE"
                                              "aleB")}) {
    json body{{"name", name}};
    Answer a = call("PATCH", "/api/auth/me", &body, bearer(owner.idToken));
    EXPECT_EQ(a.status, 400) << name;
    EXPECT_EQ(a.body["code"], "INVALID_NAME") << name;
    Answer p = post("/api/team/postos", {{"storeId", storeId}, {"name", name}}, bearer(owner.idToken));
    EXPECT_EQ(p.body["code"], "INVALID_NAME") << name;
    Answer c = createCompany(newcomer, {{"nif", "5417000123"}, {"company", company({{"name", name}})}});
    EXPECT_EQ(c.body["code"], "INVALID_NAME") << name;
  }
  EXPECT_EQ(get("/api/auth/me", bearer(owner.idToken)).body["name"], "");
}

TEST_F(InputTest, PasswordMinimumIsCountedInCharacters) {
  Answer five = post("/api/auth/proxy/signup", {{"email", "curta@input.ao"}, {"password", "ããããã"}});  // 10 bytes
  EXPECT_EQ(five.status, 400);
  EXPECT_EQ(five.body["code"], "WEAK_PASSWORD");
  Answer eight = post("/api/auth/proxy/signup", {{"email", "longa@input.ao"}, {"password", "ãããããããã"}});
  EXPECT_EQ(eight.status, 201) << eight.body.dump();
}

struct CompanyCase {
  const char* name;
  json body;
  const char* code;
};

class CompanyData : public InputTest, public ::testing::WithParamInterface<CompanyCase> {};

TEST_P(CompanyData, IsRefusedAsTheCompanyFormRefusesIt) {
  Answer a = createCompany(newcomer, GetParam().body);
  EXPECT_EQ(a.status, 400) << a.body.dump();
  EXPECT_EQ(a.body["code"], GetParam().code) << a.body.dump();
  EXPECT_TRUE(get("/api/tenant", bearer(newcomer)).body["tenant"].is_null());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CompanyData,
    ::testing::Values(
        CompanyCase{"UnknownTaxpayerType",
                    {{"nif", "5417000123"}, {"taxpayerType", "empresa"}, {"company", company()}},
                    "INVALID_TAXPAYER_TYPE"},
        CompanyCase{"NifShortForColectiva", {{"nif", "541700012"}, {"company", company()}}, "INVALID_NIF"},
        CompanyCase{"NifOfAnotherShapeForSingular",
                    {{"nif", "5417000123"}, {"taxpayerType", "singular"}, {"company", company()}},
                    "INVALID_NIF"},
        CompanyCase{
            "NameOfOneLetter", {{"nif", "5417000123"}, {"company", company({{"name", " J "}})}}, "INVALID_NAME"},
        CompanyCase{"NameOver160Letters",
                    {{"nif", "5417000123"}, {"company", company({{"name", repeat("é", 161)}})}},
                    "INVALID_NAME"},
        CompanyCase{"NoAddress", {{"nif", "5417000123"}, {"company", company({{"address", ""}})}}, "INVALID_ADDRESS"},
        CompanyCase{"AddressOver240Letters",
                    {{"nif", "5417000123"}, {"company", company({{"address", repeat("ú", 241)}})}},
                    "INVALID_ADDRESS"},
        CompanyCase{"PhoneNotStartingWith9",
                    {{"nif", "5417000123"}, {"company", company({{"phone", "823000000"}})}},
                    "INVALID_PHONE"},
        CompanyCase{
            "PhoneTooLong", {{"nif", "5417000123"}, {"company", company({{"phone", "9230000001"}})}}, "INVALID_PHONE"},
        CompanyCase{"IbanWithABadCheck",
                    {{"nif", "5417000123"}, {"company", company({{"iban", "AO06004000001234567890071"}})}},
                    "INVALID_IBAN"},
        CompanyCase{"IbanOfAnotherCountry",
                    {{"nif", "5417000123"}, {"company", company({{"iban", "PT50000201231234567890154"}})}},
                    "INVALID_IBAN"},
        CompanyCase{"BankOver80Letters",
                    {{"nif", "5417000123"}, {"company", company({{"bankName", repeat("b", 81)}})}},
                    "INVALID_BANK"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(InputTest, CompanyDataTheFormAcceptsAreKept) {
  Answer a = createCompany(newcomer, {{"nif", "000000000la000"},
                                      {"taxpayerType", "singular"},
                                      {"company", company({{"name", "  " + repeat("é", 160) + " "},
                                                           {"phone", "+244 923 000 000"},
                                                           {"iban", kGoodIban},
                                                           {"bankName", "BFA"}})}});
  ASSERT_EQ(a.status, 201) << a.body.dump();
  EXPECT_EQ(a.body["tenant"]["nif"], "000000000LA000");
  EXPECT_EQ(a.body["tenant"]["taxpayerType"], "singular");
  EXPECT_EQ(a.body["tenant"]["company"]["name"], repeat("é", 160));
  EXPECT_EQ(a.body["tenant"]["company"]["iban"], kGoodIban);
}

TEST_F(InputTest, ATaxIdIsRegisteredOnceWhateverItsSpelling) {
  ASSERT_EQ(createCompany(newcomer, {{"nif", "5417000123"}, {"company", company()}}).status, 201);
  makeUser({{"email", "segunda@input.ao"}});
  const std::string second = signIn("segunda@input.ao")["idToken"];
  for (const char* spelling : {"5417000123", " 5417000123 ", "5417 000 123"}) {
    Answer a = createCompany(second, {{"nif", spelling}, {"company", company({{"name", "Outra, Lda"}})}});
    EXPECT_EQ(a.status, 409) << spelling << " " << a.body.dump();
    EXPECT_EQ(a.body["code"], "NIF_TAKEN");
    EXPECT_EQ(a.body["error"], "Já existe uma empresa registada com este NIF.");
  }
  EXPECT_TRUE(get("/api/tenant", bearer(second)).body["tenant"].is_null());
  EXPECT_EQ(get("/api/auth/me", bearer(second)).body["tenantId"], "");
}

TEST_F(InputTest, ManyCreationsAtOnceRegisterATaxIdOnce) {
  constexpr int kAccounts = 16;
  std::vector<std::string> tokens;
  for (int i = 0; i < kAccounts; ++i) {
    const std::string email = "corrida" + std::to_string(i) + "@input.ao";
    makeUser({{"email", email}});
    tokens.push_back(signIn(email)["idToken"]);
  }
  std::vector<std::future<int>> answers;
  for (const auto& t : tokens)
    answers.push_back(std::async(std::launch::async, [this, t] {
      return createCompany(t, {{"nif", "5417999999"}, {"company", company()}}).status;
    }));
  int created = 0, refused = 0;
  for (auto& f : answers) {
    const int s = f.get();
    created += s == 201;
    refused += s == 409;
  }
  EXPECT_EQ(created, 1);
  EXPECT_EQ(refused, kAccounts - 1);
}

// The base64 between a PEM text's markers, on one line.
std::string bareBase64(const std::string& pem) {
  std::string out;
  std::istringstream in(pem);
  for (std::string line; std::getline(in, line);)
    if (line.rfind("-----", 0) != 0) out += line;
  return out;
}

TEST_F(InputTest, OnlyAUsablePrivateKeyIsAcceptedAndEachRefusalSaysWhatWasPasted) {
  const TestKeys& k = testKeys();
  const std::string notAKey =
      "Esta não é uma chave privada utilizável. Cole a chave privada completa, de -----BEGIN a -----END, ou o seu "
      "texto base64.";
  const std::string publicKey =
      "Esta é uma chave pública. Cole a Chave Privada que o portal da AGT mostra, não a Pública.";
  const std::string encrypted =
      "Esta chave privada está protegida por uma palavra-passe. Cole a chave sem palavra-passe, como o portal da AGT a "
      "dá.";
  const std::string certificate =
      "Isto é um certificado, não a chave privada. Cole a Chave Privada que o portal da AGT mostra.";
  struct {
    const char* name;
    std::string text;
    std::string message;
  } refused[] = {
      {"public key", k.publicPem, publicKey},
      {"bare public key", bareBase64(k.publicPem), publicKey},
      {"certificate", k.certificatePem, certificate},
      {"expired certificate", k.expiredCertificatePem,
       "Isto é um certificado, e já expirou a 02/01/2021; não é a chave privada. Cole a Chave Privada que o portal da "
       "AGT mostra."},
      {"bare expired certificate", bareBase64(k.expiredCertificatePem),
       "Isto é um certificado, e já expirou a 02/01/2021; não é a chave privada. Cole a Chave Privada que o portal da "
       "AGT mostra."},
      {"key behind a pass phrase", k.encryptedPem, encrypted},
      {"bare key behind a pass phrase", bareBase64(k.encryptedPem), encrypted},
      {"garbage between the markers",
       "-----BEGIN PRIVATE KEY-----\nAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA\n-----END PRIVATE KEY-----\n",
       notAKey},
      {"cut key", k.privatePem.substr(0, k.privatePem.size() / 2) + "\n-----END PRIVATE KEY-----\n", notAKey},
      {"cut bare key", bareBase64(k.privatePem).substr(0, 400), notAKey},
      {"bare garbage", "QUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFB", notAKey},
      {"plain text", "não é uma chave", notAKey},
  };
  for (const auto& r : refused) {
    Answer a = post("/api/tenant/fe-key", {{"privateKey", r.text}}, bearer(owner.idToken));
    EXPECT_EQ(a.status, 400) << r.name;
    EXPECT_EQ(a.body["code"], "INVALID_KEY") << r.name;
    EXPECT_EQ(a.body["error"], r.message) << r.name;
  }
  EXPECT_EQ(get("/api/tenant", bearer(owner.idToken)).body["tenant"]["fe"]["configured"], false);
  for (const std::string& text : {"\n" + k.privatePem + "\n", bareBase64(k.privatePem)}) {
    Answer ok = post("/api/tenant/fe-key", {{"privateKey", text}}, bearer(owner.idToken));
    EXPECT_EQ(ok.status, 200) << ok.body.dump();
  }
  EXPECT_EQ(get("/api/tenant", bearer(owner.idToken)).body["tenant"]["fe"]["configured"], true);
}

TEST_F(InputTest, TheCompanyPermissionChangesLogoKeyAndMode) {
  makeUser({{"email", "gestora@input.ao"}, {"owner", false}, {"tenantId", tenantId}, {"permissions", {"company"}}});
  const std::string manager = signIn("gestora@input.ao")["idToken"];
  json mode{{"mode", "interno"}};
  const auto uploadAs = [&](const std::string& token) {
    httplib::Client cli("127.0.0.1", port);
    auto r = cli.Post("/api/tenant/logo", bearer(token), logoBytes("image/png"), "image/png");
    return r ? r->status : 0;
  };
  // Without `company`, refused; with it, done, as by the owner.
  EXPECT_EQ(uploadAs(memberToken), 403);
  EXPECT_EQ(post("/api/tenant/fe-key", {{"privateKey", testKeys().privatePem}}, bearer(memberToken)).status, 403);
  EXPECT_EQ(call("PATCH", "/api/tenant/fe-mode", &mode, bearer(memberToken)).status, 403);

  EXPECT_EQ(uploadAs(manager), 200);
  {
    // A logo is what its bytes are, not what its type says.
    httplib::Client cli("127.0.0.1", port);
    auto fake = cli.Post("/api/tenant/logo", bearer(manager), std::string(64, '\x89'), "image/png");
    ASSERT_TRUE(fake);
    EXPECT_EQ(fake->status, 400);
    EXPECT_EQ(json::parse(fake->body)["code"], "INVALID_FILE_TYPE");
    // A PNG signature before HTML is no picture.
    const std::string html = std::string("\x89PNG\r\n\x1A\n", 8) + "<html><body>ola</body></html>";
    auto page = cli.Post("/api/tenant/logo", bearer(manager), html, "image/png");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 400);
    // A real PNG sent as the ".jpg" it was named is kept, and served, as the PNG it is.
    auto named = cli.Post("/api/tenant/logo", bearer(manager), logoBytes("image/png"), "image/jpeg");
    ASSERT_TRUE(named);
    ASSERT_EQ(named->status, 200) << named->body;
    const std::string url = json::parse(named->body)["logoUrl"];
    auto served = cli.Get(url.substr(url.find("/api/")));
    ASSERT_TRUE(served);
    EXPECT_EQ(served->get_header_value("Content-Type"), "image/png");
  }
  EXPECT_EQ(post("/api/tenant/fe-key", {{"privateKey", testKeys().privatePem}}, bearer(manager)).status, 200);
  EXPECT_EQ(call("PATCH", "/api/tenant/fe-mode", &mode, bearer(manager)).status, 200);
  json t = get("/api/tenant", bearer(owner.idToken)).body["tenant"];
  EXPECT_EQ(t["hasLogo"], true);
  EXPECT_EQ(t["fe"]["configured"], true);
  EXPECT_EQ(t["feMode"], "interno");
  EXPECT_EQ(call("DELETE", "/api/tenant/fe-key", nullptr, bearer(manager)).status, 200);
  EXPECT_EQ(call("DELETE", "/api/tenant/logo", nullptr, bearer(manager)).status, 200);
  // Creating a company stays for an account without one.
  EXPECT_EQ(createCompany(manager, {{"nif", "5417000777"}, {"company", company()}}).status, 403);
}

}  // namespace
}  // namespace zcloud::testing
