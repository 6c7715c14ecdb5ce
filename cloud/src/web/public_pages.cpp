/*
 * Serves what a browser opens directly: small pages compiled in as strings with their stylesheet
 * and script, and the files of a built page folder, read from disk on each request. addPublicPages
 * ties each path to a handler; HTML leaves through sendPage, which sets the security headers, and
 * a disk path passes siteFile before readFile opens it. httplib tries handlers in the order they
 * were added, so the fixed paths must stay ahead of the wildcard at the end. The handlers that
 * read the folder keep a reference to the Service, which must outlive the server's use of them.
 */
#include "web/public_pages.h"

#include <sys/stat.h>

#include <cctype>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "service.h"

namespace zcloud {

namespace {

// Own files only; the sign-up page talks to this service alone.
const char* const kSitePolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; connect-src 'self'; img-src 'self' data:; "
    "form-action 'self'; base-uri 'none'; frame-ancestors 'none'";
// The built page: its modules, the kit's inline styles, fonts and images of its own, and the service.
const char* const kAppPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; font-src 'self' data:; "
    "img-src 'self' data: blob:; connect-src 'self'; object-src 'none'; form-action 'self'; base-uri 'none'; "
    "frame-ancestors 'none'";

// Served as a file of its own because kSitePolicy allows styles from 'self' only, so an inline
// style block would be ignored. The .erro and .feito rules set no display: the sign-up page hides
// those boxes with the hidden attribute, and a display value here would override it and show them
// from the start.
const char* const kStyle = R"CSS(
:root { color-scheme: light; --brand: #1e5b3c; --ink: #1d1d1b; --muted: #5f5d57; --line: #d9d4c7; --canvas: #f5f2ea; }
* { box-sizing: border-box; }
body { margin: 0; font: 16px/1.5 system-ui, "IBM Plex Sans", sans-serif; color: var(--ink); background: var(--canvas); }
.marca { display: flex; align-items: center; gap: 8px; max-width: 34rem; margin: 2.5rem auto 1rem; padding: 0 .25rem; color: var(--brand); font-weight: 600; font-size: 23px; line-height: 1; letter-spacing: -.01em; }
.marca svg { flex-shrink: 0; }
main { max-width: 34rem; margin: 0 auto 3rem; padding: 2rem; background: #fff; border: 1px solid var(--line); border-radius: 12px; }
h1 { font-size: 1.6rem; margin: 0 0 .5rem; }
h2 { font-size: 1.15rem; margin: 1.5rem 0 .25rem; }
.muted, .hint { color: var(--muted); }
.hint { font-size: .85rem; margin: .25rem 0 0; }
.small { font-size: .85rem; color: var(--muted); margin-top: 1.5rem; }
label { display: block; font-weight: 600; margin-top: 1rem; }
input { width: 100%; padding: .6rem .75rem; margin-top: .25rem; font: inherit; border: 1px solid var(--line); border-radius: 8px; }
input:focus { outline: 2px solid var(--brand); outline-offset: 1px; }
button { margin-top: 1.5rem; width: 100%; padding: .7rem; font: inherit; font-weight: 600; color: #fff; background: var(--brand); border: 0; border-radius: 8px; cursor: pointer; }
button:disabled { opacity: .6; cursor: default; }
.erro { color: #9b1c1c; background: #fdecec; border-radius: 8px; padding: .6rem .75rem; margin-top: 1rem; }
.feito { background: #e8f3ec; border-radius: 8px; padding: .75rem 1rem; margin-top: 1rem; }
a { color: var(--brand); }
)CSS";

// Finds its elements by the ids and field names in signUpPage, so both must change together. Name
// and e-mail are trimmed, the password is sent exactly as typed. An answer that is not JSON
// becomes {}, which still leaves the status number to show. The second function given to then()
// handles a request that never got an answer, and the last then() enables the button again after
// either outcome. Texts go in through textContent, so nothing in an answer is read as HTML.
const char* const kSignUpScript = R"JS("use strict";
(function () {
  var form = document.getElementById("registar");
  var erro = document.getElementById("erro");
  var botao = form.querySelector("button");
  function mostrar(texto) {
    erro.textContent = texto;
    erro.hidden = !texto;
  }
  form.addEventListener("submit", function (e) {
    e.preventDefault();
    mostrar("");
    var nome = form.elements.name.value.trim();
    var email = form.elements.email.value.trim();
    var senha = form.elements.password.value;
    if (senha.length < 8) return mostrar("A palavra-passe deve ter pelo menos 8 caracteres.");
    if (senha !== form.elements.confirm.value) return mostrar("As palavras-passe não coincidem.");
    botao.disabled = true;
    fetch("/api/auth/proxy/signup", {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ name: nome, email: email, password: senha })
    }).then(function (r) {
      return r.json().catch(function () { return {}; }).then(function (body) {
        if (!r.ok || body.success === false) {
          mostrar(body.error || "Erro " + r.status + ". Tente novamente.");
          return;
        }
        form.hidden = true;
        document.getElementById("feito-email").textContent = body.email || email;
        document.getElementById("feito").hidden = false;
      });
    }, function () {
      mostrar("Sem ligação. Verifique a internet e tente de novo.");
    }).then(function () { botao.disabled = false; });
  });
})();
)JS";

// The product's mark and name, as the program's own screens show them.
const char* const kBrand =
    "<header class=\"marca\"><svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 64 64\" width=\"30\" "
    "height=\"30\" aria-hidden=\"true\"><rect width=\"64\" height=\"64\" rx=\"6\" fill=\"#1e5b3c\"/><path "
    "d=\"M19 20h26L19 44h26\" fill=\"none\" stroke=\"#fbfaf6\" stroke-width=\"6\" stroke-linecap=\"square\"/>"
    "<circle cx=\"49\" cy=\"15\" r=\"4\" fill=\"#d9b44a\"/></svg><span>zuvarento</span></header>\n";

// Puts title and body into the shell unescaped, so they must be fixed text of this program, never
// request data. Pass script = true only for a page with the "registar" form, since the script uses
// that element without checking that it exists. The defer attribute makes it run after the body is
// parsed, when the form is there to be found.
std::string page(const std::string& title, const std::string& body, bool script) {
  return "<!doctype html>\n<html lang=\"pt-AO\">\n<head>\n<meta charset=\"utf-8\">\n"
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>" +
         title + " · Zuvarento</title>\n<link rel=\"stylesheet\" href=\"/site/estilo.css\">\n" +
         (script ? "<script src=\"/site/registar.js\" defer></script>\n" : "") + "</head>\n<body>\n" + kBrand +
         "<main>\n" + body + "</main>\n</body>\n</html>\n";
}

// Built on the first call and kept until the program ends; initialising a local static is
// thread-safe. The returned reference therefore stays valid, which the handlers made in
// addPublicPages depend on. The minlength of 8 matches the script's own length check.
const std::string& signUpPage() {
  static const std::string html = page("Criar conta", R"HTML(<h1>Criar conta</h1>
<p class="muted">Crie a conta da sua empresa. Enviamos um link para confirmar o email; depois entre no Zuvarento.</p>
<form id="registar">
<label for="nome">Nome</label>
<input id="nome" name="name" autocomplete="name" maxlength="120" required placeholder="O seu nome">
<label for="email">Email</label>
<input id="email" name="email" type="email" autocomplete="email" maxlength="254" required placeholder="geral@suaempresa.ao">
<label for="senha">Palavra-passe</label>
<input id="senha" name="password" type="password" autocomplete="new-password" minlength="8" maxlength="128" required>
<p class="hint">Pelo menos 8 caracteres.</p>
<label for="confirmar">Confirmar palavra-passe</label>
<input id="confirmar" name="confirm" type="password" autocomplete="new-password" minlength="8" maxlength="128" required>
<p id="erro" class="erro" role="alert" hidden></p>
<button type="submit">Criar conta</button>
</form>
<div id="feito" class="feito" role="status" hidden>
<h2>Confirme o seu email</h2>
<p>Enviámos um link para <strong id="feito-email"></strong>. Abra-o para activar a conta e depois entre no Zuvarento.</p>
</div>
<p class="small">Ao criar a conta aceita os <a href="/termos">Termos</a> e a <a href="/privacidade">Política de privacidade</a>.</p>
)HTML",
                                       true);
  return html;
}

// Plain text without a script. Its links name routes registered in addPublicPages, so a renamed
// route has to be changed here too.
const std::string& termsPage() {
  static const std::string html = page("Termos", R"HTML(<h1>Termos de utilização</h1>
<p>O Zuvarento é um programa de facturação e de venda ao balcão para empresas em Angola.</p>
<h2>A sua conta</h2>
<p>Quem cria a conta responde pela verdade dos dados da empresa e pelos documentos que emite. Guarde a palavra-passe e os PIN dos funcionários; não os partilhe.</p>
<h2>Documentos e AGT</h2>
<p>Os documentos são numerados e assinados segundo as regras da AGT. O envio à AGT depende do modo escolhido pela empresa.</p>
<h2>Uso do serviço</h2>
<p>Uma conta usada para fraude, ou que ponha o serviço em risco, pode ser suspensa.</p>
<h2>Alterações</h2>
<p>Estes termos podem mudar; a versão em vigor é a desta página.</p>
<p class="small"><a href="/privacidade">Política de privacidade</a> · <a href="/registar">Criar conta</a></p>
)HTML",
                                       false);
  return html;
}

const std::string& privacyPage() {
  static const std::string html = page("Política de privacidade", R"HTML(<h1>Política de privacidade</h1>
<h2>O que guardamos</h2>
<p>O nome e o email da conta, os dados da empresa, das lojas, dos funcionários e dos clientes, e os documentos emitidos: o que o serviço precisa para facturar.</p>
<h2>Como guardamos</h2>
<p>As palavras-passe e os PIN ficam guardados só como resumo (hash), nunca em texto. As chaves da AGT ficam cifradas e servem apenas para assinar os documentos da empresa.</p>
<h2>Com quem partilhamos</h2>
<p>Não vendemos nem cedemos os seus dados. Os documentos fiscais são comunicados à AGT quando a lei o exige.</p>
<h2>Os seus direitos</h2>
<p>Pode pedir uma cópia ou a eliminação dos seus dados escrevendo-nos a partir do email da conta.</p>
<p class="small"><a href="/termos">Termos</a> · <a href="/registar">Criar conta</a></p>
)HTML",
                                       false);
  return html;
}

// Body of the 404 answers, both for a screen whose built index.html cannot be read and for a path
// that names no file to serve. The status comes from the caller through sendPage.
const std::string& notFoundPage() {
  static const std::string html = page("Página não encontrada", R"HTML(<h1>Página não encontrada</h1>
<p class="muted">Este endereço não existe. Confirme o link ou volte a abrir o Zuvarento.</p>
)HTML",
                                       false);
  return html;
}

// Sets the headers of a whole HTML answer, error pages included. The caller picks the policy to
// suit the page: kSitePolicy for the compiled-in pages, kAppPolicy for the built one, whose inline
// styles the stricter policy would block. set_header adds a header instead of replacing it, so a
// handler should not set these itself before calling. With no-store the browser keeps no copy of
// the page.
void sendPage(httplib::Response& res, int status, const std::string& html, const char* policy) {
  res.status = status;
  res.set_header("Content-Security-Policy", policy);
  res.set_header("X-Content-Type-Options", "nosniff");
  res.set_header("Referrer-Policy", "no-referrer");
  res.set_header("Cache-Control", "no-store");
  res.set_content(html, "text/html; charset=utf-8");
}

// Picks the type from the end of the name, case-sensitively. The order of the table does not
// matter, because no entry is the ending of another: "x.woff2" does not end in ".woff", nor
// "a.json" in ".js". The wildcard handler sends nosniff, so a browser will not guess: a new kind
// of script or style file needs an entry here or it will be refused as octet-stream.
std::string typeOf(const std::string& path) {
  static const std::pair<const char*, const char*> kTypes[] = {{".js", "text/javascript; charset=utf-8"},
                                                               {".css", "text/css; charset=utf-8"},
                                                               {".html", "text/html; charset=utf-8"},
                                                               {".svg", "image/svg+xml"},
                                                               {".png", "image/png"},
                                                               {".webp", "image/webp"},
                                                               {".jpg", "image/jpeg"},
                                                               {".ico", "image/x-icon"},
                                                               {".woff2", "font/woff2"},
                                                               {".woff", "font/woff"},
                                                               {".json", "application/json"},
                                                               {".webmanifest", "application/manifest+json"},
                                                               {".txt", "text/plain; charset=utf-8"},
                                                               {".xml", "application/xml"}};
  for (const auto& [ext, type] : kTypes) {
    const std::string e(ext);
    if (path.size() > e.size() && path.compare(path.size() - e.size(), e.size(), e) == 0) return type;
  }
  return "application/octet-stream";
}

// Reads the whole file into memory, in binary so that images and fonts arrive unchanged. Only a
// failed open gives nullopt; an empty file gives an empty string, which callers serve as a normal
// answer.
std::optional<std::string> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Resolves links and relative parts to one absolute path. It fails when a part of the path does
// not exist, so a missing file already ends here. realpath needs a buffer of PATH_MAX bytes.
std::optional<std::string> realPath(const std::string& path) {
  char buf[PATH_MAX];
  if (!::realpath(path.c_str(), buf)) return std::nullopt;
  return std::string(buf);
}

// Fit for a value between double quotes only: a single quote passes unchanged. Each character is
// looked at once, so the & of an entity just written is not escaped again: a"b&c becomes
// a&quot;b&amp;c.
std::string escapeAttribute(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '&')
      out += "&amp;";
    else if (c == '"')
      out += "&quot;";
    else if (c == '<')
      out += "&lt;";
    else
      out += c;
  }
  return out;
}

}  // namespace

// Checks twice: first the text of the path, then the place it really leads to once links are
// resolved. The second check is what stops a link inside the folder from pointing outside it.
std::optional<std::string> siteFile(const std::string& root, const std::string& path) {
  // An empty root means there is no built page folder, so no path names a file.
  if (root.empty() || path.empty() || path[0] != '/') return std::nullopt;
  // The system calls below take C strings, which end at the first NUL, so a name holding one would
  // be opened as a shorter name than the one checked.
  if (path.find('\0') != std::string::npos || path.find('\\') != std::string::npos) return std::nullopt;
  size_t i = 1;
  // The bound is <= so that a trailing slash yields one last empty segment and is refused. For
  // "/a/" (size 3) the segments are "a" at 1 and "" at 3; "/a/b" gives "a" and "b" and then stops
  // at i = 5.
  while (i <= path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string::npos) j = path.size();
    const std::string seg = path.substr(i, j - i);
    if (seg.empty() || seg == "." || seg == "..") return std::nullopt;
    i = j + 1;
  }
  // The root is resolved as well, because the resolved file is compared with it; a root reached
  // through a link would otherwise never match.
  const auto base = realPath(root);
  if (!base) return std::nullopt;
  const auto file = realPath(*base + path);
  // The added slash keeps out neighbours whose names merely begin alike: with the base /srv/site,
  // the file /srv/site-old/x starts with the base but not with "/srv/site/".
  if (!file || file->rfind(*base + "/", 0) != 0) return std::nullopt;
  struct stat st {};
  // A folder also passes the checks above, so the file type is tested last; devices and pipes are
  // refused here too.
  if (::stat(file->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return file;
}

// Searches a lower-case copy, so <HEAD> is found too, but cuts the original, whose own letters
// stay as they were.
std::string withServiceMeta(const std::string& html, const std::string& origin) {
  const std::string meta = "<meta name=\"zuv-service\" content=\"" + escapeAttribute(origin) + "\">";
  std::string lower = html;
  // Works byte by byte, so the copy keeps its length and positions found in it hold in html. The
  // cast is needed because tolower is undefined for negative char values, as the bytes of accented
  // letters can be.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  size_t at = 0;
  while ((at = lower.find("<head", at)) != std::string::npos) {
    // The character after "<head" tells the tag from <header>, whose next character is 'e'; such a
    // match is skipped and the search goes on.
    const char next = at + 5 < lower.size() ? lower[at + 5] : '\0';
    if (next == '>' || next == ' ' || next == '\t' || next == '\n' || next == '\r') {
      const size_t close = lower.find('>', at);
      if (close == std::string::npos) break;
      // In "<html><head><title>" the tag starts at 6 and closes at 11, so the meta goes in at 12,
      // before the title. Attributes of the head tag stay whole.
      return html.substr(0, close + 1) + meta + html.substr(close + 1);
    }
    at += 5;
  }
  // Reached when there is no head tag or its '>' is missing; the page still carries its origin.
  return meta + html;
}

void addPublicPages(httplib::Server& server, const Service& svc) {
  // The handler keeps a reference to html, not a copy. That holds for the static strings of the
  // page functions; a temporary passed here would be gone by the first request.
  const auto fixed = [](const std::string& html) {
    return [&html](const httplib::Request&, httplib::Response& res) { sendPage(res, 200, html, kSitePolicy); };
  };
  // Paths are regular expressions matched against the whole path, so "/?" accepts one closing
  // slash and the dots below are escaped.
  server.Get("/registar/?", fixed(signUpPage()));
  server.Get("/termos/?", fixed(termsPage()));
  server.Get("/privacidade/?", fixed(privacyPage()));
  server.Get("/site/estilo\\.css", [](const httplib::Request&, httplib::Response& res) {
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_content(kStyle, "text/css; charset=utf-8");
  });
  server.Get("/site/registar\\.js", [](const httplib::Request&, httplib::Response& res) {
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_content(kSignUpScript, "text/javascript; charset=utf-8");
  });

  // The screens the e-mailed links and their buttons lead to, from the built page, which then
  // talks to this same origin.
  server.Get("/(auth(/.*)?|entrar|recuperar-senha)", [&svc](const httplib::Request&, httplib::Response& res) {
    // Looked up and read on every request, so a replaced build is served without a restart, and a
    // missing one gives a 404.
    const auto index = siteFile(svc.settings().siteDir, "/index.html");
    const auto html = index ? readFile(*index) : std::nullopt;
    if (!html) {
      sendPage(res, 404, notFoundPage(), kSitePolicy);
      return;
    }
    // The origin is asked for per request because it contains the port, which the service knows
    // only after bind().
    sendPage(res, 200, withServiceMeta(*html, svc.siteOrigin()), kAppPolicy);
  });

  // The page's own files (modules, styles, fonts, images); never the pages themselves unmarked.
  server.Get("/(?!api(/|$))(.+)", [&svc](const httplib::Request& req, httplib::Response& res) {
    // The pattern leaves /api and /api/... to the routes added later, but takes a name like
    // /apis.js. A path ending in .html, such as /index.html, gets the 404 page: only the handler
    // above sends that page, with its meta tag and policy.
    const auto file = req.path.size() > 5 && req.path.compare(req.path.size() - 5, 5, ".html") == 0
                          ? std::nullopt
                          : siteFile(svc.settings().siteDir, req.path);
    const auto bytes = file ? readFile(*file) : std::nullopt;
    if (!bytes) {
      sendPage(res, 404, notFoundPage(), kSitePolicy);
      return;
    }
    res.set_header("X-Content-Type-Options", "nosniff");
    // The browser may store the file but must ask again before using it, so a new build shows on
    // the next load.
    res.set_header("Cache-Control", "no-cache");
    // The type follows the resolved file, so a link is served by the name of its target.
    res.set_content(*bytes, typeOf(*file));
  });
}

}  // namespace zcloud
