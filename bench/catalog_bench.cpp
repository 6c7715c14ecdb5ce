// Product search on a large catalogue: seeds N products (100,000 by default) into the demo company
// of a service running in this process on a file database, then times over loopback HTTP the
// product searches of the products screen, the product picker and the counter, the first page of
// the product list, the look-up by code and the first page of the stock levels: p50 and p99 of
// each, and the time the seeding took. Usage: catalog_bench [products] [requests per figure]
#include <httplib.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "service.h"

using namespace zcloud;
using nlohmann::json;
using Clk = std::chrono::steady_clock;

static const char* kNouns[] = {"Arroz",   "Feijão", "Óleo",       "Açúcar",  "Farinha", "Massa",    "Leite",  "Café",
                               "Sumo",    "Água",   "Cerveja",    "Vinho",   "Sabão",   "Lixívia",  "Papel",  "Fuba",
                               "Bolacha", "Queijo", "Manteiga",   "Iogurte", "Atum",    "Sardinha", "Tomate", "Cebola",
                               "Batata",  "Frango", "Detergente", "Champô",  "Creme",   "Pilha"};
static const char* kBrands[] = {"Kianda",  "Ginga", "Pura",   "Nocal",  "Cuca",  "Sol",     "Palanca", "Mussulo",
                                "Lubango", "Bengo", "Kwanza", "Namibe", "Huíla", "Cabinda", "Zaire",   "Moxico"};
static const char* kSizes[] = {"250 g", "500 g", "1 kg", "5 kg", "25 kg", "33 cl", "1 L", "1,5 L", "5 L", "pack 6"};

static std::string percent(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '-' || c == '_') {
      out.push_back(static_cast<char>(c));
    } else {
      char b[4];
      std::snprintf(b, sizeof b, "%%%02X", c);
      out += b;
    }
  }
  return out;
}

static double pct(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const int products = argc > 1 ? std::atoi(argv[1]) : 100000;
  const int requests = argc > 2 ? std::atoi(argv[2]) : 300;
  const auto dir = std::filesystem::temp_directory_path() / ("zuv-catalog-bench-" + std::to_string(::getpid()));
  Settings s;
  s.port = 0;
  s.demo = true;
  s.testMode = true;
  s.passwordCost = HashCost::minimum();
  s.logRequests = false;
  s.dataDir = dir.string();
  s.demoPassword = "bench-catalogo-123";
  int status = 0;
  {
    Service svc(s);
    const std::string tenant = svc.accounts().byEmail(s.demoEmail)->tenantId;
    const std::string store = *svc.tenants().mainStore(tenant);
    const std::string warehouse = svc.stock().warehouseOfStore(tenant, store);
    std::mt19937 rng(42);
    const auto t0 = Clk::now();
    for (int done = 0; done < products;) {
      Transaction tx(svc.db());
      for (int k = 0; k < 1000 && done < products; ++k, ++done) {
        const char* type = done % 10 == 9 ? "servico" : done % 25 == 3 ? "digital" : "fisico";
        char code[16], barcode[16];
        std::snprintf(code, sizeof code, "SKU-%07d", done);
        std::snprintf(barcode, sizeof barcode, "56%011d", done);
        json body{{"name", std::string(kNouns[rng() % 30]) + " " + kBrands[rng() % 16] + " " + kSizes[rng() % 10] +
                               " #" + std::to_string(done)},
                  {"type", type},
                  {"code", code},
                  {"barcode", barcode},
                  {"price", static_cast<double>(100 + rng() % 50000)},
                  {"iva", 14}};
        if (std::string(type) == "fisico") body["stock"] = static_cast<double>(rng() % 200);
        if (!svc.products().create(Reach::wholeCompany(tenant), body, {true}, warehouse, "bench")) {
          std::fprintf(stderr, "seeding failed at %d\n", done);
          return 1;
        }
      }
      tx.commit();
    }
    const double seedSeconds = std::chrono::duration<double>(Clk::now() - t0).count();
    const int port = svc.startInBackground();
    httplib::Client cli("127.0.0.1", port);
    cli.set_keep_alive(true);
    cli.set_read_timeout(30, 0);
    auto signin = cli.Post("/api/auth/proxy/signin", json{{"email", s.demoEmail}, {"password", s.demoPassword}}.dump(),
                           "application/json");
    if (!signin || signin->status != 200) {
      std::fprintf(stderr, "sign-in failed\n");
      return 1;
    }
    const httplib::Headers auth{{"Authorization", "Bearer " + json::parse(signin->body)["idToken"].get<std::string>()}};
    // The first 4 or 5 bytes of a noun, never cutting a letter's UTF-8 bytes apart.
    auto word = [&] {
      const std::string noun = kNouns[rng() % 30];
      size_t cut = std::min(noun.size(), static_cast<size_t>(4 + rng() % 2));
      while (cut < noun.size() && (static_cast<unsigned char>(noun[cut]) & 0xC0) == 0x80) ++cut;
      return percent(noun.substr(0, cut));
    };
    // The stock levels' page 2000 (the last one, in a smaller catalogue), and the product that ends
    // the page before it, which that page is also asked after.
    int deep = 2;
    std::string before;
    if (auto r = cli.Get("/api/stock?page=1&pageSize=40", auth); r && r->status == 200)
      deep = std::max(2, std::min(2000, static_cast<int>(json::parse(r->body)["pages"].get<int64_t>())));
    if (auto r = cli.Get("/api/stock?page=" + std::to_string(deep - 1) + "&pageSize=40", auth); r && r->status == 200) {
      const json items = json::parse(r->body)["items"];
      if (!items.empty()) before = items.back()["productId"].get<std::string>();
    }
    // The seeding leaves a long write-ahead log that no later write has started again: every page
    // read looks itself up in it. Timed once so, then the log is copied in and emptied, as the next
    // write of a service in use would have it, before the figures.
    {
      std::error_code ec;
      const auto wal = std::filesystem::file_size(dir / "zuvarento-cloud.db-wal", ec);
      const auto a = Clk::now();
      auto r = cli.Get("/api/stock/export", auth);
      std::printf("stock export before the log is emptied: %.0f ms (log %.0f MB)\n",
                  std::chrono::duration<double, std::milli>(Clk::now() - a).count(),
                  ec ? 0.0 : static_cast<double>(wal) / 1e6);
      auto conn = svc.db().connection();
      svc.db().exec("PRAGMA wal_checkpoint(TRUNCATE)");
    }
    const std::string deepName = "stock levels, page " + std::to_string(deep) + " (40)";
    const std::string afterName = "stock levels, page " + std::to_string(deep) + " after";
    struct Figure {
      std::string name;
      std::function<std::string()> path;
      int runs = 0;  // 0: the requests asked for
    } figures[] = {
        {"products screen search (q, 40)", [&] { return "/api/products?q=" + word() + "&page=1&pageSize=40"; }},
        {"picker search (type fisico, q, 40)",
         [&] { return "/api/products?type=fisico&q=" + word() + "&page=1&pageSize=40"; }},
        {"counter search (q, 8)", [&] { return "/api/products?q=" + word() + "&pageSize=8"; }},
        {"search by code fragment (q, 40)",
         [&] { return "/api/products?q=SKU-00" + std::to_string(1000 + rng() % 8999) + "&page=1&pageSize=40"; }},
        {"short search, 2 letters (q, 40)",
         [&] {
           const std::string noun = kNouns[rng() % 30];
           size_t cut = 2;
           while (cut < noun.size() && (static_cast<unsigned char>(noun[cut]) & 0xC0) == 0x80) ++cut;
           return "/api/products?q=" + percent(noun.substr(0, cut)) + "&page=1&pageSize=40";
         }},
        {"product list, first page (40)", [&] { return std::string("/api/products?page=1&pageSize=40"); }},
        {"look-up by barcode",
         [&] {
           char b[16];
           std::snprintf(b, sizeof b, "56%011d", static_cast<int>(rng() % products));
           return "/api/products/by-code?code=" + std::string(b);
         }},
        {"stock levels, first page (40)", [&] { return std::string("/api/stock?page=1&pageSize=40"); }},
        {deepName, [&] { return "/api/stock?page=" + std::to_string(deep) + "&pageSize=40"; }},
        {afterName,
         [&] { return "/api/stock?page=" + std::to_string(deep) + "&pageSize=40&after=" + percent(before); }},
        {"stock export (every level)", [&] { return std::string("/api/stock/export"); }, 10},
    };
    std::printf("catalogue: %d products seeded in %.1f s (%.0f per second)\n", products, seedSeconds,
                products / seedSeconds);
    for (auto& f : figures) {
      std::vector<double> ms;
      size_t bytes = 0;
      const int runs = f.runs ? std::min(f.runs, requests) : requests;
      for (int i = 0; i < runs; ++i) {
        const std::string path = f.path();
        const auto a = Clk::now();
        auto r = cli.Get(path, auth);
        ms.push_back(std::chrono::duration<double, std::milli>(Clk::now() - a).count());
        if (!r || r->status != 200) {
          std::fprintf(stderr, "%s: %s answered %d\n", f.name.c_str(), path.c_str(), r ? r->status : 0);
          status = 1;
          break;
        }
        bytes = r->body.size();
      }
      if (ms.empty()) continue;
      std::printf("%-38s p50 %7.2f ms   p99 %7.2f ms   (%d requests, %zu bytes)\n", f.name.c_str(), pct(ms, 0.5),
                  pct(ms, 0.99), runs, bytes);
    }
    svc.stop();
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return status;
}
