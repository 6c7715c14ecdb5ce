// Starts the service in-process on a free port (in-memory database, test mode, cheapest password
// hashing) and talks to it over HTTP, as the page does.
#pragma once
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "service.h"

namespace zcloud::testing {

using nlohmann::json;

struct Answer {
  int status = 0;  // 0: no answer at all
  json body;
  httplib::Headers headers;
  std::string header(const std::string& k) const {
    auto it = headers.find(k);
    return it == headers.end() ? "" : it->second;
  }
};

inline Settings testSettings() {
  Settings s;
  s.port = 0;
  s.testMode = true;
  s.passwordCost = HashCost::minimum();
  s.logRequests = false;
  return s;
}

class ServiceTest : public ::testing::Test {
 protected:
  void SetUp() override { start(testSettings()); }
  void TearDown() override { svc = nullptr; }

  void start(Settings s) {
    if (svc) svc->stop();
    svc = std::make_unique<Service>(std::move(s));
    port = svc->startInBackground();
    ASSERT_GT(port, 0);
  }

  Answer call(const std::string& method, const std::string& path, const json* body = nullptr,
              httplib::Headers headers = {}) {
    httplib::Client cli("127.0.0.1", port);
    cli.set_connection_timeout(10, 0);
    cli.set_read_timeout(30, 0);
    const std::string text = body ? body->dump() : "";
    httplib::Result r = [&] {
      if (method == "GET") return cli.Get(path, headers);
      if (method == "DELETE")
        return body ? cli.Delete(path, headers, text, "application/json") : cli.Delete(path, headers);
      if (method == "OPTIONS") return cli.Options(path, headers);
      if (method == "POST") return cli.Post(path, headers, text, "application/json");
      if (method == "PUT") return cli.Put(path, headers, text, "application/json");
      return cli.Patch(path, headers, text, "application/json");
    }();
    Answer a;
    if (!r) {
      a.body = json{{"clientError", httplib::to_string(r.error())}};
      return a;
    }
    a.status = r->status;
    a.headers = r->headers;
    a.body = json::parse(r->body, nullptr, false);
    return a;
  }
  Answer get(const std::string& path, httplib::Headers h = {}) { return call("GET", path, nullptr, std::move(h)); }
  Answer post(const std::string& path, const json& body, httplib::Headers h = {}) {
    return call("POST", path, &body, std::move(h));
  }

  static httplib::Headers bearer(const std::string& token, httplib::Headers more = {}) {
    more.emplace("Authorization", "Bearer " + token);
    return more;
  }

  // A verified account through the test control; returns its answer (uid, tenantId, stores...).
  json makeUser(json spec) {
    if (!spec.contains("password")) spec["password"] = "segredo-123";
    if (!spec.contains("verified")) spec["verified"] = true;
    Answer a = post("/api/test/users", spec);
    EXPECT_EQ(a.status, 201) << a.body.dump();
    return a.body;
  }
  json signIn(const std::string& email, const std::string& password = "segredo-123") {
    Answer a = post("/api/auth/proxy/signin", {{"email", email}, {"password", password}});
    EXPECT_EQ(a.status, 200) << a.body.dump();
    return a.body;
  }
  // An owner with a company (main store plus the named extra stores), signed in.
  struct Owner {
    json user;
    std::string idToken, refreshToken;
  };
  Owner makeOwner(const std::string& email, json extraStores = json::array()) {
    Owner o;
    o.user = makeUser({{"email", email}, {"tenant", {{"name", "Empresa " + email}, {"stores", extraStores}}}});
    json t = signIn(email);
    o.idToken = t.value("idToken", "");
    o.refreshToken = t.value("refreshToken", "");
    return o;
  }

  // Sends every body to the path at once (each on its own connection, released together).
  std::vector<Answer> postAtOnce(const std::string& path, const std::vector<json>& bodies) {
    std::vector<Answer> out(bodies.size());
    std::atomic<size_t> ready{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (size_t i = 0; i < bodies.size(); ++i)
      threads.emplace_back([&, i] {
        ++ready;
        while (!go) std::this_thread::yield();
        // A burst can lose a connection before its request is read (no answer at all); the
        // client then sends it again, as a real one would.
        for (int attempt = 0; attempt < 5 && out[i].status == 0; ++attempt) out[i] = post(path, bodies[i]);
      });
    while (ready < bodies.size()) std::this_thread::yield();
    go = true;
    for (auto& t : threads) t.join();
    return out;
  }

  std::unique_ptr<Service> svc;
  int port = 0;
};

}  // namespace zcloud::testing
