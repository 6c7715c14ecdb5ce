// The public web site on the service's own origin: sign-up page, texts, the page's /auth/* screens
// from the built page folder, and the e-mailed links that lead there.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "raw_http.h"
#include "service_fixture.h"
#include "web/public_pages.h"

namespace zcloud::testing {
namespace {

namespace fs = std::filesystem;

// Checks the public pages in two ways: siteFile and withServiceMeta are called directly, while the
// rest asks a running service over HTTP. Both the path tests and the HTTP tests build a small site
// folder through this helper, with decoys in and beside it. The HTTP fixture hands that folder to
// the service settings before start, so a test that needs other settings must call start again.
// Answers are compared as raw text and headers, because the pages are HTML and their policy header
// matters as much as their body.
void write(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// A built page folder with one module, a link out of it and a secret beside it.
struct SiteFolder {
  // The served root is the child "site", not this folder, so that a file can lie one level above
  // the root and still be removed with it.
  fs::path dir;
  SiteFolder() {
    // mkdtemp writes the final name over the X's in place, so this must be a writable array and
    // not a pointer to a literal.
    char name[] = "/tmp/zuv-site-XXXXXX";
    dir = ::mkdtemp(name);
    // The charset tag follows <head> directly; the e-mailed link test looks for the service's own
    // tag squeezed between the two.
    write(dir / "site/index.html",
          "<!doctype html><html><head><meta charset=\"UTF-8\"></head><body><div id=\"root\"></div></body></html>");
    write(dir / "site/assets/index-abc.js", "export const x = 1;");
    write(dir / "site/img/logo.svg", "<svg/>");
    write(dir / "segredo.txt", "fora da pasta");
    // By its name this is a module inside the assets folder; only resolving the link shows that it
    // leads out.
    fs::create_symlink(dir / "segredo.txt", dir / "site/assets/ligacao.js");
    // This link points to the parent of the root, so the folder contains itself: a walk that
    // followed links would not end.
    fs::create_directory_symlink(dir, dir / "site/acima");
  }
  // remove_all deletes a symbolic link itself and not its target, so the loop made by the folder
  // link does no harm here.
  ~SiteFolder() { fs::remove_all(dir); }
  std::string root() const { return (dir / "site").string(); }
};

// The name becomes the suffix of the generated test, so it must be unique and hold only letters,
// digits and underscores.
struct FileCase {
  const char* name;
  const char* path;
  bool served;
};

class SiteFileTest : public ::testing::TestWithParam<FileCase> {};

TEST_P(SiteFileTest, ServesOnlyRegularFilesInsideTheFolder) {
  SiteFolder site;
  const auto got = siteFile(site.root(), GetParam().path);
  EXPECT_EQ(got.has_value(), GetParam().served) << (got ? *got : "");
  if (got) {
    // The root is resolved first because the temporary folder may itself sit behind a link. The
    // added slash keeps a sibling such as "site2" from passing as a prefix match.
    EXPECT_EQ(got->rfind(fs::canonical(site.root()).string() + "/", 0), 0u);
  }
}

// The two dot rows other than "dot_dot" would land on real files inside the folder and are still
// refused: such segments are rejected for their form, not for where they end. "relative" names the
// good module without its leading slash.
INSTANTIATE_TEST_SUITE_P(
    Paths, SiteFileTest,
    ::testing::Values(FileCase{"module", "/assets/index-abc.js", true}, FileCase{"image", "/img/logo.svg", true},
                      FileCase{"dot_dot", "/assets/../../segredo.txt", false},
                      FileCase{"dot_dot_inside", "/assets/../index.html", false},
                      FileCase{"dot_segment", "/./assets/index-abc.js", false},
                      FileCase{"file_link_out", "/assets/ligacao.js", false},
                      FileCase{"folder_link_out", "/acima/segredo.txt", false}, FileCase{"folder", "/assets", false},
                      FileCase{"missing", "/assets/nada.js", false}, FileCase{"double_slash", "//etc/passwd", false},
                      FileCase{"backslash", "/assets\\..\\..\\segredo.txt", false},
                      FileCase{"relative", "assets/index-abc.js", false}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(ServiceMeta, GoesRightAfterTheOpeningHead) {
  EXPECT_EQ(
      withServiceMeta("<html><head lang=\"pt\"><title>x</title></head>", "http://127.0.0.1:9"),
      "<html><head lang=\"pt\"><meta name=\"zuv-service\" content=\"http://127.0.0.1:9\"><title>x</title></head>");
  // <header></header> takes 8 + 9 = 17 characters, so offset 17 shows that <header> was not
  // mistaken for the head, and that a capital <HEAD> is matched and kept as written.
  EXPECT_EQ(withServiceMeta("<header></header><HEAD>", "o").find("<HEAD><meta name=\"zuv-service\""), 17u);
}

struct Raw {
  int status = 0;
  std::string body, type, policy;
};

class PublicPagesTest : public ServiceTest {
 protected:
  SiteFolder site;
  // Takes the place of the base SetUp instead of calling it, since the site folder has to be in
  // the settings before the service starts.
  void SetUp() override {
    Settings s = testSettings();
    s.siteDir = site.root();
    start(s);
  }
  Raw raw(const std::string& path) {
    httplib::Client cli("127.0.0.1", port);
    auto r = cli.Get(path);
    // No answer at all leaves status 0, which fails any status check made on it.
    if (!r) return {};
    return {r->status, r->body, r->get_header_value("Content-Type"), r->get_header_value("Content-Security-Policy")};
  }
  // Built from the current port at each call, so it stays right after a test starts the service
  // again.
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port); }
};

TEST_F(PublicPagesTest, SignUpTermsAndPrivacyArePortuguesePagesUnderAStrictPolicy) {
  for (const char* path : {"/registar", "/termos", "/privacidade"}) {
    const Raw r = raw(path);
    ASSERT_EQ(r.status, 200) << path;
    EXPECT_EQ(r.type.rfind("text/html", 0), 0u) << path;
    EXPECT_NE(r.body.find("lang=\"pt-AO\""), std::string::npos) << path;
    // The semicolon is part of the match: it shows that no further script source follows 'self'.
    EXPECT_NE(r.policy.find("script-src 'self';"), std::string::npos) << r.policy;
    EXPECT_EQ(r.policy.find("unsafe"), std::string::npos) << r.policy;
    // Under this policy a browser would drop inline scripts and styles without a word to the
    // server, so the markup itself is searched for them.
    EXPECT_EQ(r.body.find("<script>"), std::string::npos) << "no inline script: " << path;
    EXPECT_EQ(r.body.find("style="), std::string::npos) << "no inline style: " << path;
    EXPECT_NE(r.body.find("<span>zuvarento</span></header>"), std::string::npos) << "the product's name: " << path;
  }
  EXPECT_NE(raw("/termos").body.find("Termos de utilização"), std::string::npos);
  EXPECT_NE(raw("/privacidade").body.find("Política de privacidade"), std::string::npos);
  const Raw signUp = raw("/registar");
  EXPECT_NE(signUp.body.find("<script src=\"/site/registar.js\" defer>"), std::string::npos);
  const Raw script = raw("/site/registar.js");
  EXPECT_EQ(script.status, 200);
  EXPECT_EQ(script.type.rfind("text/javascript", 0), 0u);
  EXPECT_NE(script.body.find("/api/auth/proxy/signup"), std::string::npos);
  EXPECT_EQ(raw("/site/estilo.css").status, 200);
}

TEST_F(PublicPagesTest, TheEmailedLinkOpensThePagesOwnScreenOnThisOrigin) {
  ASSERT_EQ(post("/api/auth/proxy/signup", {{"name", "Joana"}, {"email", "joana@novo.ao"}, {"password", "segredo-123"}})
                .status,
            201);
  const json msg = get("/api/test/mailbox?email=joana@novo.ao").body["messages"][0];
  const std::string link = msg["link"];
  // The link must carry the same code as the message and start with the origin the service listens
  // on, which is what lets the next step fetch it here.
  EXPECT_EQ(link, origin() + "/auth/action?mode=verifyEmail&oobCode=" + msg["code"].get<std::string>());

  const Raw screen = raw(link.substr(origin().size()));
  ASSERT_EQ(screen.status, 200);
  EXPECT_NE(screen.body.find("<head><meta name=\"zuv-service\" content=\"" + origin() + "\"><meta charset"),
            std::string::npos)
      << screen.body;
  EXPECT_NE(screen.policy.find("connect-src 'self'"), std::string::npos);
  EXPECT_NE(screen.policy.find("script-src 'self';"), std::string::npos);
  // None of these names exists in the folder, so a 200 means the index page was given in their
  // place.
  for (const char* path : {"/auth/action", "/entrar", "/recuperar-senha"}) EXPECT_EQ(raw(path).status, 200) << path;

  const Raw module = raw("/assets/index-abc.js");
  EXPECT_EQ(module.status, 200);
  EXPECT_EQ(module.body, "export const x = 1;");
  EXPECT_EQ(module.type.rfind("text/javascript", 0), 0u);
}

TEST_F(PublicPagesTest, NothingOutsideTheFolderAndNoUnmarkedPage) {
  // index.html does exist, but asked for by name it would come without the service tag, so it is
  // refused like an unknown file.
  for (const char* path :
       {"/assets/ligacao.js", "/acima/segredo.txt", "/assets/%2e%2e/%2e%2e/segredo.txt", "/index.html", "/nada"}) {
    const Raw r = raw(path);
    EXPECT_EQ(r.status, 404) << path;
    EXPECT_EQ(r.body.find("fora da pasta"), std::string::npos) << path;
  }
  // The API keeps its own answers.
  EXPECT_EQ(get("/api/nada").status, 404);
  // The status alone would not tell the API's 404 from the HTML page's; the JSON code does.
  EXPECT_EQ(get("/api/nada").body["code"], "NOT_FOUND");
  EXPECT_EQ(get("/api/health").status, 200);
}

// Paths written so that the check before routing and the page handlers might read them apart:
// none may reach a page handler in the API's place, a route without its checks, or an error.
TEST_F(PublicPagesTest, AnApiPathInDisguiseIsRefusedAsTheApiRefuses) {
  const Owner owner = makeOwner("dona@disfarce.ao");
  // %61 is "a" and %25 is "%", so %2561 becomes %61 after one decoding and "a" only after a
  // second.
  for (const char* path : {"/%61pi/auth/me", "/%61pi/api/auth/me", "/%2561pi/auth/me", "/api/%61uth/me",
                           "//api/auth/me", "/./api/auth/me", "/x/../api/auth/me", "/API/auth/me"}) {
    // Without a token, a 404 instead of a 401 shows that the route was not reached; with a valid
    // one, it shows that a session does not open it either.
    for (const bool withToken : {false, true}) {
      // The request line is written by hand so that the path arrives exactly as spelled, with no
      // client tidying it first.
      RawConn c(port);
      ASSERT_TRUE(c.send(std::string("GET ") + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
                         (withToken ? "Authorization: Bearer " + owner.idToken + "\r\n" : "") + "\r\n"));
      const std::string a = c.readAnswer();
      EXPECT_EQ(RawConn::status(a), 404) << path << " " << a.substr(0, 200);
      EXPECT_EQ(a.find("dona@disfarce.ao"), std::string::npos) << path;
    }
  }
}

TEST_F(PublicPagesTest, WithoutTheBuiltPageTheScreensAnswerNotFound) {
  Settings s = testSettings();
  // SetUp has already started a service with a good folder; this second start replaces its
  // settings with a path that was not created.
  s.siteDir = (site.dir / "nao-existe").string();
  start(s);
  const Raw r = raw("/auth/action?mode=verifyEmail&oobCode=abcdefghijkl");
  EXPECT_EQ(r.status, 404);
  EXPECT_NE(r.body.find("Página não encontrada"), std::string::npos);
  // The sign-up page does not come from the built folder, so it has to survive its absence.
  EXPECT_EQ(raw("/registar").status, 200);
}

// Outside test mode only the listed origins pass; the service's own pages must be among them.
TEST_F(PublicPagesTest, ItsOwnOriginMaySignUpOutsideTestMode) {
  Settings s = testSettings();
  s.testMode = false;
  start(s);
  const json body = {{"name", "Rui"}, {"email", "rui@novo.ao"}, {"password", "segredo-123"}};
  EXPECT_EQ(post("/api/auth/proxy/signup", body, {{"Origin", origin()}}).status, 201);
  // Same host, other port: an origin includes its port, so this one counts as foreign.
  EXPECT_EQ(post("/api/auth/proxy/signup", body, {{"Origin", "http://127.0.0.1:1"}}).status, 403);
  EXPECT_EQ(post("/api/auth/proxy/signup", body, {{"Origin", "http://evil.example"}}).status, 403);
}

}  // namespace
}  // namespace zcloud::testing
