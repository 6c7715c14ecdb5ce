// The team and company settings over HTTP: stores, stations, staff with their owner-only rules
// and reach, a member's changes seen on the next request, and the company data checks.
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>

#include "domain/backups.h"
#include "image_fixture.h"
#include "service_fixture.h"

namespace zcloud::testing {
namespace {

// The entries of a ZIP the service wrote (deflated; sizes in the central directory, since an
// entry written in pieces carries them after its data), by name.
std::map<std::string, std::string> unzipped(const std::string& b) {
  // Reads n bytes from i as a little-endian number, the order ZIP uses, for n up to 4: the bytes
  // 50 4B 01 02 give 0x02014b50. Without the cast a byte above 127 could be sign-extended and
  // spoil the bits over it. The caller keeps i + n within b.
  auto at = [&](size_t i, int n) {
    uint32_t v = 0;
    for (int k = n - 1; k >= 0; --k) v = (v << 8) | static_cast<unsigned char>(b[i + k]);
    return v;
  };
  std::map<std::string, std::string> out;
  // The record that ends a ZIP takes 22 bytes without its comment, so anything shorter has no
  // entries.
  if (b.size() < 22) return out;
  // The search goes backwards from the last place the record can start, because a comment of any
  // length may follow it.
  size_t end = b.size() - 22;
  while (end > 0 && at(end, 4) != 0x06054b50) --end;
  // The end record gives the start of the central directory at offset 16 and the number of entries
  // at offset 10. The loop also stops at a header that would pass the end or lacks the directory's
  // signature.
  size_t cd = at(end + 16, 4);
  for (uint32_t n = at(end + 10, 2); n > 0 && cd + 46 <= b.size() && at(cd, 4) == 0x02014b50; --n) {
    const uint32_t packed = at(cd + 20, 4), size = at(cd + 24, 4), nameLen = at(cd + 28, 2);
    const uint32_t extra = at(cd + 30, 2), comment = at(cd + 32, 2), local = at(cd + 42, 4);
    const std::string name = b.substr(cd + 46, nameLen);
    // The local header has its own lengths for the name and the extra field, and the extra may
    // differ from the one in the directory, so the start of the data is worked out from the local
    // ones after its 30 fixed bytes.
    const size_t data0 = local + 30 + at(local + 26, 2) + at(local + 28, 2);
    std::string data(size, '\0');
    z_stream z{};
    // Negative window bits mean raw deflate: a ZIP entry has neither the zlib header nor its
    // checksum.
    inflateInit2(&z, -15);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(b.data() + data0));
    z.avail_in = packed;
    z.next_out = reinterpret_cast<Bytef*>(data.data());
    z.avail_out = size;
    // One call is enough, since the input is whole and the output has the full size given by the
    // directory.
    inflate(&z, Z_FINISH);
    inflateEnd(&z);
    out[name] = data;
    // The next header follows the 46 fixed bytes and the three fields of variable length.
    cd += 46 + nameLen + extra + comment;
  }
  return out;
}

// The cells of a ";" list, quotes undone.
std::vector<std::string> cellsOf(const std::string& csv) {
  std::vector<std::string> cells;
  std::string cell;
  // Within quotes a ";" or a line break is part of the cell.
  bool quoted = false;
  for (size_t i = 0; i < csv.size(); ++i) {
    const char c = csv[i];
    if (quoted) {
      // A doubled quote stands for one, and the second is skipped: "a""b" in quotes gives a"b. A
      // single one closes the quoted part.
      if (c == '"' && i + 1 < csv.size() && csv[i + 1] == '"')
        cell.push_back('"'), ++i;
      else if (c == '"')
        quoted = false;
      else
        cell.push_back(c);
    } else if (c == '"') {
      quoted = true;
    } else if (c == ';' || c == '\n') {
      // A cell is added when its separator comes, so the text has to end in a line break for the
      // last one to count. Cells of all the rows end up in one flat list.
      cells.push_back(cell);
      cell.clear();
    } else if (c != '\r') {
      cell.push_back(c);
    }
  }
  return cells;
}

// A company with two stores, the main one and "Loja B", and no staff: each test adds the members
// it needs as the owner, then signs them in to act with their own token.
class TeamTest : public ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    owner = makeOwner("dona@equipa.ao", json::array({"Loja B"}));
    storeA = owner.user["stores"][0]["id"];
    storeB = owner.user["stores"][1]["id"];
    // Staff sign in with the company's NIF beside the user name, because user names are unique
    // only within a company.
    nif = get("/api/tenant", bearer(owner.idToken)).body["tenant"]["nif"];
  }
  Answer as(const std::string& token, const std::string& method, const std::string& path, const json& body = {},
            httplib::Headers more = {}) {
    // Here the method decides, not the body: a GET drops whatever it is given, so one loop can try
    // GET and POST routes with the same argument.
    return call(method, path, method == "GET" ? nullptr : &body, bearer(token, std::move(more)));
  }
  // A complete and valid member, with extra laid over it. The overlay replaces whole top-level
  // fields, so a "perms" in extra takes the place of the empty one. The PIN and the password are
  // those that the sign-ins in these tests use.
  json memberBody(const std::string& username, const std::string& role, json storeIds, json extra = json::object()) {
    json b{{"name", "Pessoa " + username}, {"username", username},     {"role", role},  {"storeIds", storeIds},
           {"perms", json::object()},      {"discountLimit", nullptr}, {"pin", "2468"}, {"password", "segredo-123"}};
    b.update(extra);
    return b;
  }
  // Creates the member as the owner; answers its id.
  std::string addMember(const json& body) {
    Answer a = as(owner.idToken, "POST", "/api/team/members", body);
    EXPECT_EQ(a.status, 201) << a.body.dump();
    return a.body["member"]["id"];
  }
  // Works for members whose password is still the one memberBody gives. A failed sign-in is
  // reported here and gives an empty token.
  std::string staffToken(const std::string& username) {
    Answer a = post("/api/auth/staff/signin", {{"nif", nif}, {"username", username}, {"password", "segredo-123"}});
    EXPECT_EQ(a.status, 200) << a.body.dump();
    return a.body.value("idToken", "");
  }
  json teamOf(const std::string& token) { return as(token, "GET", "/api/team").body; }
  // Gives a copy, or null when the id is not listed; a field read from that null is null again and
  // does not throw.
  static json byId(const json& list, const std::string& id) {
    for (const auto& x : list)
      if (x["id"] == id) return x;
    return nullptr;
  }

  Owner owner;
  std::string storeA, storeB, nif;
};

TEST_F(TeamTest, OverviewCarriesStoresStationsMembersRolesAndPermissions) {
  // Each value tests a conversion: spaces around the name, the country code in the phone, and an
  // idle time of 0, which must not be taken for a missing one and turned into the default 15.
  Answer store = as(owner.idToken, "POST", "/api/team/stores",
                    {{"name", " Loja do Kinaxixi "},
                     {"address", "Kinaxixi"},
                     {"phone", "+244 923 456 789"},
                     {"idleMinutes", 0},
                     {"scale", {{"mode", "weight"}, {"prefixes", "2, 21"}}}});
  ASSERT_EQ(store.status, 201) << store.body.dump();
  const std::string id = store.body["store"]["id"];
  Answer posto = as(owner.idToken, "POST", "/api/team/postos", {{"storeId", id}, {"name", "Caixa 1"}});
  ASSERT_EQ(posto.status, 201);
  // The role brings sell, discount and cash; the refund given here is an exception on top of them.
  const std::string member = addMember(memberBody("ana.bela", "caixa", {id}, {{"perms", {{"refund", true}}}}));

  json t = teamOf(owner.idToken);
  json s = byId(t["stores"], id);
  EXPECT_EQ(s["name"], " Loja do Kinaxixi ");  // kept as sent
  EXPECT_EQ(s["phone"], "923456789");
  EXPECT_EQ(s["idleMinutes"], 0);
  EXPECT_EQ(s["scale"], json({{"mode", "weight"}, {"prefixes", "2, 21"}}));
  // The store made at registration has the default idle time, which sets it apart from the 0
  // chosen above.
  EXPECT_EQ(byId(t["stores"], storeA)["idleMinutes"], 15);
  json p = byId(t["postos"], posto.body["posto"]["id"]);
  EXPECT_EQ(p["active"], true);
  EXPECT_EQ(p["registered"], true);
  json m = byId(t["members"], member);
  EXPECT_EQ(m["roleLabel"], "Caixa");
  // perms holds just what departs from the role, and effectivePerms what the member can do once
  // both are joined.
  EXPECT_EQ(m["perms"], json({{"refund", true}}));
  EXPECT_EQ(m["effectivePerms"], json({"sell", "discount", "refund", "cash"}));
  EXPECT_EQ(m["hasPassword"], true);
  // The member exists but has not signed in yet.
  EXPECT_EQ(m["lastLoginAt"], nullptr);
  EXPECT_FALSE(m.contains("pin") || m.contains("pinHash"));
  // Adding a role or a permission changes these two counts, and the test has to follow.
  EXPECT_EQ(t["roles"].size(), 5u);
  EXPECT_EQ(t["perms"].size(), 15u);
}

TEST_F(TeamTest, BadStoreAndMemberBodiesAreRefusedAndWriteNothing) {
  // Each case spoils one field of this sound body, so the code in the answer can be put down to
  // that field.
  const json good{
      {"name", "Loja C"}, {"address", ""}, {"idleMinutes", 15}, {"scale", {{"mode", "off"}, {"prefixes", "2"}}}};
  struct Case {
    const char* name;
    json patch;
    const char* code;
  };
  // The lengths and times lie just past what is accepted, such as 81 letters for a name of up to
  // 80. A patch replaces the whole "scale", so the last case goes without prefixes.
  for (const Case& c : {Case{"one letter and spaces", {{"name", " a  "}}, "INVALID_NAME"},
                        Case{"name over 80", {{"name", std::string(81, 'x')}}, "INVALID_NAME"},
                        Case{"eight-digit phone", {{"phone", "92345678"}}, "INVALID_PHONE"},
                        Case{"idle 481", {{"idleMinutes", 481}}, "INVALID_VALUE"},
                        Case{"idle negative", {{"idleMinutes", -1}}, "INVALID_VALUE"},
                        Case{"prefix letter", {{"scale", {{"mode", "price"}, {"prefixes", "2;a"}}}}, "INVALID_VALUE"},
                        Case{"unknown scale", {{"scale", {{"mode", "kg"}}}}, "INVALID_VALUE"}}) {
    json body = good;
    body.update(c.patch);
    Answer a = as(owner.idToken, "POST", "/api/team/stores", body);
    EXPECT_EQ(a.status, 400) << c.name;
    EXPECT_EQ(a.body["code"], c.code) << c.name;
  }
  // The name " a " has three characters but one letter, so it is measured without its spaces. The
  // user names try an accent, a length of two and a leading dot.
  for (const Case& c : {Case{"name of one letter", {{"name", " a "}}, "INVALID_NAME"},
                        Case{"username with accent", {{"username", "joão"}}, "INVALID_USERNAME"},
                        Case{"username of two", {{"username", "ab"}}, "INVALID_USERNAME"},
                        Case{"username starting with dot", {{"username", ".ana"}}, "INVALID_USERNAME"},
                        Case{"no store", {{"storeIds", json::array()}}, "INVALID_VALUE"},
                        Case{"unknown role", {{"role", "chefe"}}, "INVALID_VALUE"},
                        Case{"unknown permission", {{"perms", {{"fly", true}}}}, "INVALID_VALUE"},
                        Case{"discount 101", {{"discountLimit", 101}}, "INVALID_VALUE"},
                        Case{"three-digit PIN", {{"pin", "123"}}, "INVALID_PIN"},
                        Case{"PIN with letters", {{"pin", "12a4"}}, "INVALID_PIN"},
                        Case{"short password", {{"password", "curta"}}, "WEAK_PASSWORD"}}) {
    Answer a = as(owner.idToken, "POST", "/api/team/members", memberBody("novo", "caixa", {storeA}, c.patch));
    EXPECT_EQ(a.status, 400) << c.name << " " << a.body.dump();
    EXPECT_EQ(a.body["code"], c.code) << c.name;
  }
  // The two stores of SetUp and no member, as the owner is not listed among the members. One bad
  // body let through would raise a count.
  json t = teamOf(owner.idToken);
  EXPECT_EQ(t["stores"].size(), 2u);
  EXPECT_EQ(t["members"].size(), 0u);
}

TEST_F(TeamTest, UserNamesAreUniqueInTheCompanyWhateverTheCase) {
  addMember(memberBody("ana", "caixa", {storeA}));
  // Another store does not free the name: it is taken in the whole company.
  Answer again = as(owner.idToken, "POST", "/api/team/members", memberBody("ana", "caixa", {storeB}));
  EXPECT_EQ(again.status, 409);
  EXPECT_EQ(again.body["code"], "USERNAME_TAKEN");
  // An edit has to be checked like a creation, or a rename would be a way round the rule.
  const std::string bruno = addMember(memberBody("bruno", "caixa", {storeA}));
  json rename = memberBody("ana", "caixa", {storeA});
  EXPECT_EQ(as(owner.idToken, "PUT", "/api/team/members/" + bruno, rename).body["code"], "USERNAME_TAKEN");
  // Another company may use the same name.
  Owner other = makeOwner("outra@equipa.ao");
  json body = memberBody("ana", "caixa", {other.user["stores"][0]["id"]});
  EXPECT_EQ(as(other.idToken, "POST", "/api/team/members", body).status, 201);
}

TEST_F(TeamTest, OnlyTheOwnerChangesMembersWhoHoldTeamAndNobodyChangesHimself) {
  // The role "gerente" carries the team permission, so this member gets as far as the rules under
  // test instead of being stopped at the door.
  const std::string manager = addMember(memberBody("gerente", "gerente", {storeA, storeB}));
  const std::string peer = addMember(memberBody("outro.gerente", "gerente", {storeA}));
  const std::string cashier = addMember(memberBody("caixa", "caixa", {storeA}));
  const std::string m = staffToken("gerente");

  struct Case {
    const char* name;
    std::string id;
    json body;
    const char* code;
  };
  // Two kinds of refusal: OWNER_ONLY guards whoever holds team, himself included, and the granting
  // of team; MEMBER_OUT_OF_REACH stops him from giving a cashier more than he has. He is refused
  // on himself even for a mere change of discount limit.
  for (const Case& c :
       {Case{"himself", manager, memberBody("gerente", "gerente", {storeA, storeB}, {{"discountLimit", 5}}),
             "OWNER_ONLY"},
        Case{"a peer with team", peer, memberBody("outro.gerente", "caixa", {storeA}), "OWNER_ONLY"},
        Case{"granting team", cashier, memberBody("caixa", "caixa", {storeA}, {{"perms", {{"team", true}}}}),
             "OWNER_ONLY"},
        Case{"granting beyond his own", cashier,
             memberBody("caixa", "caixa", {storeA}, {{"perms", {{"accounting", true}}}}), "MEMBER_OUT_OF_REACH"},
        Case{"discount above his", cashier, memberBody("caixa", "caixa", {storeA}, {{"discountLimit", 50}}),
             "MEMBER_OUT_OF_REACH"}}) {
    Answer a = as(m, "PUT", "/api/team/members/" + c.id, c.body);
    EXPECT_EQ(a.status, 403) << c.name << " " << a.body.dump();
    EXPECT_EQ(a.body["code"], c.code) << c.name;
  }
  // PIN and password have routes of their own, so the rule has to hold there too and not just in
  // the edit.
  for (const auto& [path, body] :
       {std::pair{"/pin", json{{"pin", "1111"}}}, std::pair{"/password", json{{"password", nullptr}}}}) {
    EXPECT_EQ(as(m, "POST", "/api/team/members/" + peer + path, body).body["code"], "OWNER_ONLY") << path;
    EXPECT_EQ(as(m, "POST", "/api/team/members/" + manager + path, body).body["code"], "OWNER_ONLY") << path;
  }
  EXPECT_EQ(as(m, "DELETE", "/api/team/members/" + peer).body["code"], "OWNER_ONLY");
  // Nothing of the refused changes was written.
  json t = teamOf(owner.idToken);
  // What the role alone gives: neither team nor accounting stuck.
  EXPECT_EQ(byId(t["members"], cashier)["effectivePerms"], json({"sell", "discount", "cash"}));
  EXPECT_EQ(byId(t["members"], manager)["discountLimit"], nullptr);
  // Within his reach he may act.
  Answer ok = as(m, "PUT", "/api/team/members/" + cashier,
                 memberBody("caixa", "caixa", {storeA}, {{"perms", {{"discount", false}}}, {"discountLimit", 0}}));
  EXPECT_EQ(ok.status, 200) << ok.body.dump();
  EXPECT_EQ(as(m, "POST", "/api/team/members/" + cashier + "/pin", {{"pin", "1111"}}).status, 200);
  // The owner acts on everyone.
  EXPECT_EQ(as(owner.idToken, "PUT", "/api/team/members/" + manager,
               memberBody("gerente", "gerente", {storeA, storeB}, {{"discountLimit", 5}}))
                .status,
            200);
}

TEST_F(TeamTest, WithoutTeamNoRouteOfTheTeamAnswers) {
  addMember(memberBody("caixa", "caixa", {storeA}));
  const std::string c = staffToken("caixa");
  // The bodies are empty and would be invalid, yet the answer is 403: the permission is checked
  // before the content. The company's data and its backups are closed to this member as well.
  for (const auto& [method, path] :
       {std::pair{"GET", "/api/team"}, std::pair{"POST", "/api/team/stores"}, std::pair{"POST", "/api/team/members"},
        std::pair{"PATCH", "/api/tenant"}, std::pair{"GET", "/api/tenant/backups"}})
    EXPECT_EQ(as(c, method, path, json::object()).status, 403) << method << " " << path;
}

TEST_F(TeamTest, AMembersStoresAndPermissionsChangeOnHisNextRequest) {
  const std::string id = addMember(memberBody("caixa", "caixa", {storeA}));
  const std::string c = staffToken("caixa");
  // Asks as the cashier for the current till of the given store. The token is the one from his
  // first sign-in throughout, so a changed answer can come only from what is stored about him.
  auto current = [&](const std::string& store) {
    return as(c, "GET", "/api/cash/current", {}, {{"X-Store-Id", store}}).status;
  };
  EXPECT_EQ(current(storeA), 200);
  EXPECT_EQ(current(storeB), 403);
  // An edit carries the whole list of stores, so the first one is repeated to be kept.
  ASSERT_EQ(as(owner.idToken, "PUT", "/api/team/members/" + id, memberBody("caixa", "caixa", {storeA, storeB})).status,
            200);
  EXPECT_EQ(current(storeB), 200);
  EXPECT_EQ(as(c, "GET", "/api/team").status, 403);
  // Takes the second store away again and grants team, which opens the route that answered 403
  // just before.
  ASSERT_EQ(as(owner.idToken, "PUT", "/api/team/members/" + id,
               memberBody("caixa", "caixa", {storeA}, {{"perms", {{"team", true}}}}))
                .status,
            200);
  EXPECT_EQ(as(c, "GET", "/api/team").status, 200);
}

TEST_F(TeamTest, ADeactivatedOrRemovedMembersSessionIsRefused) {
  const std::string id = addMember(memberBody("caixa", "caixa", {storeA}));
  const std::string c = staffToken("caixa");
  ASSERT_EQ(get("/api/auth/me", bearer(c)).status, 200);
  json off = memberBody("caixa", "caixa", {storeA}, {{"active", false}});
  ASSERT_EQ(as(owner.idToken, "PUT", "/api/team/members/" + id, off).status, 200);
  // The token was good a moment ago; the code tells the client that access was withdrawn.
  EXPECT_EQ(get("/api/auth/me", bearer(c)).body["code"], "ACCESS_REVOKED");
  // An edit without `active` leaves the member as he was; the switch turns him back on, and he
  // signs in anew: the session that ended stays ended.
  ASSERT_EQ(as(owner.idToken, "PUT", "/api/team/members/" + id, memberBody("caixa", "caixa", {storeA})).status, 200);
  // Still refused: the edit just made did not mention `active` and so did not turn him on.
  EXPECT_EQ(post("/api/auth/staff/signin", {{"nif", nif}, {"username", "caixa"}, {"password", "segredo-123"}}).status,
            401);
  json on = memberBody("caixa", "caixa", {storeA}, {{"active", true}});
  ASSERT_EQ(as(owner.idToken, "PUT", "/api/team/members/" + id, on).status, 200);
  // Being active again does not revive the old token, which is why the test signs in once more.
  EXPECT_EQ(get("/api/auth/me", bearer(c)).status, 401);
  const std::string again = staffToken("caixa");
  ASSERT_EQ(get("/api/auth/me", bearer(again)).status, 200);

  ASSERT_EQ(as(owner.idToken, "DELETE", "/api/team/members/" + id).status, 200);
  Answer after = get("/api/auth/me", bearer(again));
  // Either status will do, as what matters is that the session is over; the next line sees to it
  // that the answer does not name the member.
  EXPECT_TRUE(after.status == 401 || after.status == 403) << after.body.dump();
  EXPECT_EQ(after.body.dump().find("caixa"), std::string::npos);
  // The same status as for a member who is switched off.
  EXPECT_EQ(post("/api/auth/staff/signin", {{"nif", nif}, {"username", "caixa"}, {"password", "segredo-123"}}).status,
            401);
  EXPECT_EQ(teamOf(owner.idToken)["members"].size(), 0u);
}

TEST_F(TeamTest, SwitchedOffStationsAndClosedStoresStopSigningIn) {
  const std::string id = addMember(memberBody("caixa", "caixa", {storeA}));
  // The registration's answer is kept whole, since the station signs in with the tenant and the
  // secret found in it.
  json reg = as(owner.idToken, "POST", "/api/team/postos", {{"storeId", storeA}, {"name", "Caixa 1"}}).body;
  const std::string posto = reg["posto"]["id"];
  // Signs the cashier in by PIN at the station. Taking the registration as an argument lets the
  // same sign-in be tried with the old secret and with the new one.
  auto pin = [&](const json& r) {
    return post(
        "/api/auth/posto/pin",
        {{"tenantId", r["tenantId"]}, {"postoId", posto}, {"secret", r["secret"]}, {"memberId", id}, {"pin", "2468"}});
  };
  ASSERT_EQ(pin(reg).status, 200);
  json t = teamOf(owner.idToken);
  // The sign-in leaves its mark on the station and on the member.
  EXPECT_TRUE(byId(t["postos"], posto).contains("lastSeenAt"));
  EXPECT_NE(byId(t["members"], id)["lastLoginAt"], nullptr);

  ASSERT_EQ(as(owner.idToken, "PATCH", "/api/team/postos/" + posto, {{"active", false}}).status, 200);
  EXPECT_EQ(pin(reg).body["code"], "POSTO_NOT_REGISTERED");
  // Switching a station off also ends its registration, so turning it on is not enough to use the
  // old secret.
  EXPECT_EQ(byId(teamOf(owner.idToken)["postos"], posto)["registered"], false);
  // Registering it again is the way back, with a new secret only.
  json again = as(owner.idToken, "POST", "/api/team/postos/" + posto + "/register", json::object()).body;
  EXPECT_EQ(pin(again).status, 200);
  EXPECT_EQ(pin(reg).body["code"], "POSTO_NOT_REGISTERED");

  // The edit of a store takes the full set of fields, so closing it sends them all with `active`
  // off.
  json closed{
      {"name", "Empresa"}, {"address", ""}, {"idleMinutes", 15}, {"scale", {{"mode", "off"}}}, {"active", false}};
  ASSERT_EQ(as(owner.idToken, "PUT", "/api/team/stores/" + storeA, closed).status, 200);
  EXPECT_EQ(pin(again).body["code"], "POSTO_NOT_REGISTERED");
  closed["active"] = true;
  ASSERT_EQ(as(owner.idToken, "PUT", "/api/team/stores/" + storeA, closed).status, 200);
  // Unlike a station switched off, one in a store that closes and reopens keeps its registration:
  // the same secret works again.
  EXPECT_EQ(pin(again).status, 200);
}

TEST_F(TeamTest, CompanyDataIsCheckedAsTheFormChecksIt) {
  // Kept whole, to show after the refusals that not even the sound fields sent beside a bad one
  // were written.
  const json before = get("/api/tenant", bearer(owner.idToken)).body["tenant"];
  const json good{{"name", "Kianda, Lda"},
                  {"address", "Rua 1, Luanda"},
                  {"phone", "923456789"},
                  {"email", "f@kianda.ao"},
                  {"iban", ""},
                  {"bankName", "BAI"}};
  struct Case {
    const char* name;
    json patch;
    const char* code;
  };
  // The IBAN with the failing checksum differs from the one accepted at the end in its last digit
  // alone, 8 for 7, so its length and its beginning cannot be what refuses it.
  for (const Case& c : {Case{"one-letter name", {{"name", " K "}}, "INVALID_NAME"},
                        Case{"two-letter address", {{"address", "Ru"}}, "INVALID_ADDRESS"},
                        Case{"name over 160", {{"name", std::string(161, 'k')}}, "INVALID_NAME"},
                        Case{"eight-digit phone", {{"phone", "92345678"}}, "INVALID_PHONE"},
                        Case{"phone not starting with 9", {{"phone", "823456789"}}, "INVALID_PHONE"},
                        Case{"24-character IBAN", {{"iban", "AO0600400000123456789012"}}, "INVALID_IBAN"},
                        Case{"check digits 07", {{"iban", "AO0700400000123456789012"}}, "INVALID_IBAN"},
                        Case{"checksum fails", {{"iban", "AO06004000001234567890168"}}, "INVALID_IBAN"},
                        Case{"bank over 80", {{"bankName", std::string(81, 'b')}}, "INVALID_BANK"}}) {
    // Starts from the sound data each time, so that one case does not carry over into the next.
    json company = good;
    company.update(c.patch);
    Answer a = as(owner.idToken, "PATCH", "/api/tenant", {{"company", company}});
    EXPECT_EQ(a.status, 400) << c.name;
    EXPECT_EQ(a.body["code"], c.code) << c.name << " " << a.body.dump();
  }
  EXPECT_EQ(get("/api/tenant", bearer(owner.idToken)).body["tenant"], before);
  json company = good;
  // The country code and the spaces are allowed in what is typed; the number still has to be nine
  // digits starting with 9.
  company["phone"] = "+244 923 456 789";
  company["iban"] = "AO06004000001234567890167";
  Answer ok = as(owner.idToken, "PATCH", "/api/tenant", {{"company", company}});
  ASSERT_EQ(ok.status, 200) << ok.body.dump();
  EXPECT_EQ(ok.body["tenant"]["company"]["name"], "Kianda, Lda");
  EXPECT_EQ(ok.body["tenant"]["company"]["iban"], "AO06004000001234567890167");
}

TEST_F(TeamTest, TheStateOfEInvoicingNeverCarriesTheKey) {
  Answer s = get("/api/tenant/fe-status", bearer(owner.idToken));
  ASSERT_EQ(s.status, 200);
  EXPECT_EQ(s.body["status"]["chaveConfigurada"], false);
  EXPECT_EQ(s.body["status"]["modo"], "agt");
  // A key in PEM form opens with a BEGIN line, so finding that word in the answer would mean that
  // a key had got into it.
  EXPECT_EQ(s.body.dump().find("BEGIN"), std::string::npos);
}

TEST_F(TeamTest, BackupsHoldTheCompanysRecordsAndOnlyTheOwnerDownloadsThem) {
  // The extra permission lets the manager see the company's backups, so what he is refused further
  // on is due to his not being the owner.
  addMember(memberBody("gerente", "gerente", {storeA}, {{"perms", {{"company", true}}}}));
  const std::string manager = staffToken("gerente");
  Answer made = as(owner.idToken, "POST", "/api/tenant/backups", json::object());
  ASSERT_EQ(made.status, 201) << made.body.dump();
  const json b = made.body["backup"];
  EXPECT_EQ(b["kind"], "manual");
  EXPECT_GT(b["size"].get<int64_t>(), 100);
  // Nothing has been sold or created yet, and a table without rows is still counted, as 0.
  EXPECT_EQ(b["counts"]["products"], 0);
  const std::string url = b["url"];
  ASSERT_EQ(url.rfind("http://127.0.0.1:", 0), 0u) << url;
  // The address is absolute; the client below already knows the host, so only the path and its
  // parameters are used.
  const std::string path = url.substr(url.find("/api/"));

  httplib::Client cli("127.0.0.1", port);
  // No token is sent: the address by itself opens the copy, which is why the checks below try to
  // alter it and to let it expire.
  auto zip = cli.Get(path);
  ASSERT_TRUE(zip);
  EXPECT_EQ(zip->status, 200);
  // The signature that a ZIP's first entry starts with.
  EXPECT_EQ(zip->body.rfind("PK\x03\x04", 0), 0u);
  // The ZIP names its tables and never carries a secret's column.
  auto entries = zip->body;
  // Names stand uncompressed in a ZIP, so they can be looked for in the raw bytes without
  // unpacking anything.
  EXPECT_NE(entries.find("dados/members.json"), std::string::npos);
  EXPECT_NE(entries.find("listas/lojas.csv"), std::string::npos);
  EXPECT_EQ(entries.find("dados/uploads.json"), std::string::npos);

  // The member who may see the list makes no copy he could not download.
  Answer refused = as(manager, "POST", "/api/tenant/backups", json::object());
  EXPECT_EQ(refused.status, 403) << refused.body.dump();
  EXPECT_FALSE(refused.body.value("error", "").empty());
  // He gets no address; a forged or stale one opens nothing.
  Answer listed = as(manager, "GET", "/api/tenant/backups");
  ASSERT_EQ(listed.status, 200);
  ASSERT_EQ(listed.body["backups"].size(), 1u);
  EXPECT_EQ(listed.body["backups"][0]["url"], "");
  std::string forged = path;
  // Changes the last character whatever it is: a 0 becomes 1 and anything else becomes 0.
  forged.back() = forged.back() == '0' ? '1' : '0';
  EXPECT_EQ(cli.Get(forged)->status, 403);
  Owner other = makeOwner("outra@copia.ao");
  const std::string otherTenant = other.user["tenantId"];
  std::string moved = path;
  // Puts another company's id into an address that is otherwise right; it must not open that
  // company's copy.
  moved.replace(moved.find("t=") + 2, std::string(owner.user["tenantId"]).size(), otherTenant);
  EXPECT_EQ(cli.Get(moved)->status, 403);
  // One second past the life of the address. This comes last, because the clock stays forward and
  // from here on the good path is refused too.
  svc->clock().advanceSeconds(kBackupLinkSeconds + 1);
  EXPECT_EQ(cli.Get(path)->status, 403);
}

TEST_F(TeamTest, TheBackupsListsKeepFormulasAsTextAndReadAsPortugueseLists) {
  // Each text that a person types here opens with a character a spreadsheet takes for the start of
  // a formula: = in this name, @ and = in the product, + in the supplier.
  ASSERT_EQ(
      as(owner.idToken, "POST", "/api/customers", {{"name", "=HYPERLINK(\"http://x\")"}, {"nif", "004512345LA041"}})
          .status,
      201);
  ASSERT_EQ(as(owner.idToken, "POST", "/api/products",
               {{"name", "@SUM(1;2)"}, {"code", "=SOMA(1;2)"}, {"type", "fisico"}, {"price", 18500}, {"iva", 14}})
                .status,
            201);
  ASSERT_EQ(as(owner.idToken, "POST", "/api/expenses",
               {{"supplierName", "+Fornecedor"},
                {"supplierNif", ""},
                {"date", "2026-12-01"},
                {"category", "agua_luz"},
                {"description", ""},
                {"documentNumber", "FT 2026/123"},
                {"total", 1000},
                {"iva", 14},
                {"paymentMethod", ""}})
                .status,
            201);
  Answer made = as(owner.idToken, "POST", "/api/tenant/backups", json::object());
  ASSERT_EQ(made.status, 201) << made.body.dump();
  const std::string url = made.body["backup"]["url"];
  httplib::Client cli("127.0.0.1", port);
  auto zip = cli.Get(url.substr(url.find("/api/")));
  ASSERT_TRUE(zip);
  const auto entries = unzipped(zip->body);
  for (const char* list :
       {"clientes", "produtos", "categorias", "documentos", "linhas-dos-documentos", "despesas", "fornecedores",
        "compras", "linhas-das-compras", "stock", "movimentos-de-stock", "caixas", "equipa", "lojas"})
    EXPECT_TRUE(entries.count(std::string("listas/") + list + ".csv")) << list;
  ASSERT_TRUE(entries.count("listas/actividade.csv"));
  int lists = 0;
  bool sawLink = false, sawPrice = false;
  for (const auto& [name, bytes] : entries) {
    if (name.rfind("listas/", 0) != 0) continue;
    ++lists;
    SCOPED_TRACE(name);
    // The UTF-8 mark at the start, by which a spreadsheet recognises the encoding and shows the
    // accents right.
    EXPECT_EQ(bytes.rfind("\xEF\xBB\xBF", 0), 0u);
    // The three bytes of the mark are skipped, or they would count as the start of the first cell.
    for (const auto& cell : cellsOf(bytes.substr(3))) {
      if (cell.empty()) continue;
      EXPECT_EQ(std::string("=+@\t\r").find(cell[0]), std::string::npos) << cell;
      // A minus sign is fine before a digit, as in a negative amount; before anything else it
      // could start a formula.
      if (cell[0] == '-') {
        EXPECT_TRUE(cell.size() > 1 && isdigit(static_cast<unsigned char>(cell[1]))) << cell;
      }
      // The apostrophe in front is what makes it text. The cell is compared with its quotes
      // undone, so the inner quotes are single again.
      sawLink = sawLink || cell == "'=HYPERLINK(\"http://x\")";
      // Two decimals after a comma and no separator for the thousands.
      sawPrice = sawPrice || cell == "18500,00";
    }
  }
  EXPECT_GT(lists, 10);
  // These flags show that the loop really met the cells it is about.
  EXPECT_TRUE(sawLink);
  EXPECT_TRUE(sawPrice);
  EXPECT_NE(entries.at("listas/produtos.csv").find("'@SUM(1;2)"), std::string::npos);
}

// The lists, pictures and read-me a person opens: named after what they hold, Portuguese
// headings and words, no internal key; what a restore needs is apart, under dados/.
TEST_F(TeamTest, TheBackupIsWhatAPersonReadsAndTheRestoresDataApart) {
  addMember(memberBody("caixa", "caixa", {storeA}));
  // The name holds a slash and a colon, which a file name cannot carry everywhere; the picture's
  // name further down shows what becomes of them.
  Answer made0 = as(owner.idToken, "POST", "/api/products",
                    {{"name", "Arroz/agulha: 25 kg"},
                     {"code", "ARZ-1"},
                     {"type", "fisico"},
                     {"price", 18500},
                     {"iva", 14},
                     {"stock", 5}});
  ASSERT_EQ(made0.status, 201) << made0.body.dump();
  const std::string rice = made0.body["item"]["id"];
  {
    httplib::Client cli("127.0.0.1", port);
    // Sent with a client of its own, since the body is the image's bytes and not JSON.
    auto up = cli.Post("/api/products/" + rice + "/image", bearer(owner.idToken), logoBytes("image/png"), "image/png");
    ASSERT_TRUE(up);
    ASSERT_EQ(up->status, 200) << up->body;
  }
  Answer made = as(owner.idToken, "POST", "/api/tenant/backups", json::object());
  ASSERT_EQ(made.status, 201) << made.body.dump();
  const std::string url = made.body["backup"]["url"];
  httplib::Client cli("127.0.0.1", port);
  auto zip = cli.Get(url.substr(url.find("/api/")));
  ASSERT_TRUE(zip);
  const auto entries = unzipped(zip->body);
  // The names of the tables in the restore's part: "dados/products.json" loses 6 characters in
  // front and 5 behind and gives "products".
  std::set<std::string> tables;
  for (const auto& [name, bytes] : entries)
    if (name.rfind("dados/", 0) == 0 && name.size() > 11 && name.compare(name.size() - 5, 5, ".json") == 0)
      tables.insert(name.substr(6, name.size() - 11));
  // Without tables in the set, the check that no list bears a table's name would pass for nothing.
  EXPECT_TRUE(tables.count("products") && tables.count("documents") && tables.count("members")) << tables.size();
  for (const auto& [name, bytes] : entries) {
    if (name.rfind("listas/", 0) != 0) continue;
    SCOPED_TRACE(name);
    // Takes off "listas/" and ".csv", 7 and 4 characters.
    const std::string list = name.substr(7, name.size() - 11);
    EXPECT_FALSE(tables.count(list)) << "a list named after a table";
    // The first line, from after the three bytes of the UTF-8 mark to the first line break.
    const std::string heading = bytes.substr(3, bytes.find("\r\n") - 3);
    // Pieces of column names, looked for anywhere in the heading, so that a new column with one of
    // these endings is caught as well.
    for (const char* internal :
         {"rowid", "tenant_id", "name_key", "code_key", "_id", "_cents", "_milli", "{", "pin", "password", "digest"})
      EXPECT_EQ(heading.find(internal), std::string::npos) << heading;
  }
  EXPECT_NE(entries.at("listas/produtos.csv").find("Código;Código de barras;Nome;Tipo"), std::string::npos);
  // The two semicolons together are the empty barcode, and the type is given in words instead of
  // the stored "fisico".
  EXPECT_NE(entries.at("listas/produtos.csv").find("ARZ-1;;Arroz/agulha: 25 kg;Produto Físico"), std::string::npos);
  EXPECT_NE(entries.at("listas/stock.csv").find("Arroz/agulha: 25 kg;ARZ-1;5"), std::string::npos);
  EXPECT_NE(entries.at("listas/movimentos-de-stock.csv").find("Stock inicial"), std::string::npos);
  const std::string staff = entries.at("listas/equipa.csv");
  EXPECT_NE(staff.find("caixa"), std::string::npos);
  // The activity says in words what was done, never the action's code.
  const std::string activity = entries.at("listas/actividade.csv");
  EXPECT_EQ(activity.find("product.create"), std::string::npos) << activity;
  EXPECT_EQ(activity.find("product.image"), std::string::npos) << activity;
  // The picture is named after its product, with characters no folder takes replaced.
  EXPECT_TRUE(entries.count("imagens/ARZ-1 - Arroz_agulha_ 25 kg.png")) << [&] {
    std::string all;
    for (const auto& [n, b] : entries) all += n + "\n";
    return all;
  }();
  // The picture comes out byte for byte as it was uploaded.
  EXPECT_EQ(entries.at("imagens/ARZ-1 - Arroz_agulha_ 25 kg.png"), logoBytes("image/png"));
  for (const auto& [name, bytes] : entries) {
    if (name.rfind("dados/", 0) != 0) {
      EXPECT_EQ(name.find("1-data"), std::string::npos) << name;
    }
  }
  // The read-me in Portuguese, with the copy's time in Luanda, naming only folders the ZIP has.
  const std::string readMe = entries.at("LEIA-ME.txt");
  EXPECT_NE(readMe.find("Cópia de segurança"), std::string::npos) << readMe;
  // Luanda is an hour ahead of UTC all year.
  const std::string at = isoFromMs(msFromIso(made.body["backup"]["createdAt"]).value() + 3600 * 1000);
  const std::string luanda = at.substr(8, 2) + "/" + at.substr(5, 2) + "/" + at.substr(0, 4) + " às " +
                             at.substr(11, 5) + " (hora de Luanda)";
  EXPECT_NE(readMe.find(luanda), std::string::npos) << readMe;
  // Checked both ways: a folder that the ZIP has must be explained, and one that it lacks must not
  // be mentioned.
  for (const char* folder : {"listas/", "imagens/", "dados/", "ficheiros/"}) {
    bool present = false;
    for (const auto& [name, bytes] : entries) present = present || name.rfind(folder, 0) == 0;
    EXPECT_EQ(readMe.find(folder) != std::string::npos, present) << folder;
  }
}

// The backup's lists opened by LibreOffice Calc with the import a person in Portuguese settings
// gets by default: prices are numbers, codes keep their leading zeros, accents survive.
TEST_F(TeamTest, TheBackupsListsReadRightInAPortugueseSpreadsheet) {
  ASSERT_EQ(as(owner.idToken, "POST", "/api/products",
               {{"name", "Açúcar mascavado"},
                {"code", "00123"},
                {"barcode", "0012345678905"},
                {"type", "fisico"},
                {"price", 18500.5},
                {"iva", 14}})
                .status,
            201);
  // A code such as 3-4 is one that a spreadsheet may turn into a date.
  ASSERT_EQ(as(owner.idToken, "POST", "/api/products",
               {{"name", "Parafuso"}, {"code", "3-4"}, {"type", "fisico"}, {"price", 25}, {"iva", 14}})
                .status,
            201);
  Answer made = as(owner.idToken, "POST", "/api/tenant/backups", json::object());
  ASSERT_EQ(made.status, 201) << made.body.dump();
  const std::string url = made.body["backup"]["url"];
  httplib::Client cli("127.0.0.1", port);
  auto zip = cli.Get(url.substr(url.find("/api/")));
  ASSERT_TRUE(zip);
  const auto entries = unzipped(zip->body);
  ASSERT_TRUE(entries.count("listas/produtos.csv"));
  // An array and not a pointer to a literal, because mkdtemp writes the real name over the X's.
  char dir[] = "/tmp/zuv-lists-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string file = std::string(dir) + "/produtos.csv";
  // The stream is a temporary and closes at the end of this statement, so the file is complete
  // before the script reads it.
  std::ofstream(file, std::ios::binary) << entries.at("listas/produtos.csv");
  std::string out;
  // The source folder is a macro holding a string literal, joined to its neighbours when compiled.
  // If the command cannot be started, out stays empty and the check on the parsed sheet stops the
  // test.
  if (FILE* p = popen(("python3 " ZUV_SOURCE_DIR "/tests/spreadsheet/sheet_cells.py --special-numbers " + file).c_str(),
                      "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  const json sheet = json::parse(out, nullptr, false);
  ASSERT_TRUE(sheet.is_object()) << out;
  const json& rows = sheet["produtos.csv"];
  // The heading and the two products.
  ASSERT_GE(rows.size(), 3u) << out;
  // Finds a column by its heading, so the test does not depend on the order of the columns.
  // ADD_FAILURE is used because the fatal assertions cannot stand in a function that returns a
  // value.
  auto column = [&](const std::string& head) {
    for (size_t i = 0; i < rows[0].size(); ++i)
      if (rows[0][i][2] == head) return i;
    ADD_FAILURE() << "no column " << head << " in " << rows[0].dump();
    return size_t{0};
  };
  const size_t name = column("Nome"), code = column("Código"), barcode = column("Código de barras"),
               price = column("Preço sem IVA (Kz)");
  bool sawSugar = false, sawScrew = false;
  for (size_t r = 1; r < rows.size(); ++r) {
    const json& row = rows[r];
    if (row[name][2] == "Açúcar mascavado") {
      sawSugar = true;
      // In each cell the first item is the type the spreadsheet gave it, the second its value and
      // the third its text.
      EXPECT_EQ(row[code][0], "string");
      // The code comes after an invisible word joiner (U+2060), which is not part of a number, so
      // the cell stays text and keeps its zeros. The literal is split because the digits after
      // \xA0 would otherwise be read as part of the escape.
      EXPECT_EQ(row[code][2],
                "\xE2\x81\xA0"
                "00123");
      EXPECT_EQ(row[barcode][0], "string");
      EXPECT_EQ(row[barcode][2],
                "\xE2\x81\xA0"
                "0012345678905");
      EXPECT_EQ(row[price][0], "float");
      // The list's decimal comma was understood: the value is a number, written here with a point.
      EXPECT_EQ(row[price][1], "18500.5");
    }
    if (row[name][2] == "Parafuso") {
      sawScrew = true;
      EXPECT_EQ(row[code][0], "string") << row.dump();
      EXPECT_EQ(row[price][1], "25");
    }
  }
  // The checks sit inside conditions, so a product missing from the sheet would go unnoticed
  // without these two.
  EXPECT_TRUE(sawSugar) << out;
  EXPECT_TRUE(sawScrew) << out;
}

TEST_F(TeamTest, OnlyTheEightNewestBackupsAreKept) {
  // Ten copies are made, two more than are kept.
  for (int i = 0; i < 10; ++i) {
    ASSERT_EQ(as(owner.idToken, "POST", "/api/tenant/backups", json::object()).status, 201);
    // Gives each copy a creation time of its own, so that it is clear which ones are the newest.
    svc->clock().advanceSeconds(1);
  }
  EXPECT_EQ(as(owner.idToken, "GET", "/api/tenant/backups").body["backups"].size(), 8u);
}

}  // namespace
}  // namespace zcloud::testing
