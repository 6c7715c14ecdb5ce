#include "config/app_config.h"
#include "config/csp.h"
#include "config/service_address.h"
#include "framework/asset_lookup.h"
#include "framework/embedded_assets.h"

#include <gtest/gtest.h>

namespace zuv::tests {
const framework::EmbeddedAssets& fixture_assets();
}

namespace zuv::config {
namespace {

struct AddressCase {
  const char* name;
  const char* given;
  const char* origin;  // nullptr: refused
};

class ServiceAddressTest : public ::testing::TestWithParam<AddressCase> {};

TEST_P(ServiceAddressTest, OnlyCheckedOriginsReachThePolicy) {
  const auto got = service_origin(QString::fromUtf8(GetParam().given));
  if (!GetParam().origin) {
    EXPECT_FALSE(got) << qPrintable(*got);
  } else {
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, QString::fromUtf8(GetParam().origin));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, ServiceAddressTest,
    ::testing::Values(AddressCase{"loopback_port", "http://127.0.0.1:7123", "http://127.0.0.1:7123"},
                      AddressCase{"trailing_slash", "http://127.0.0.1:7123/", "http://127.0.0.1:7123"},
                      AddressCase{"other_loopback", "http://127.4.5.6:80", "http://127.4.5.6:80"},
                      AddressCase{"localhost", "http://localhost:9000", "http://localhost:9000"},
                      AddressCase{"ipv6_loopback", "http://[::1]:9000", "http://[::1]:9000"},
                      AddressCase{"https_remote", "https://api.zuvarento.com", "https://api.zuvarento.com"},
                      AddressCase{"upper_case_host", "https://API.Zuvarento.com:8443",
                                  "https://api.zuvarento.com:8443"},
                      AddressCase{"http_remote", "http://api.zuvarento.com", nullptr},
                      AddressCase{"http_lan", "http://192.168.1.10:7001", nullptr},
                      AddressCase{"quad_out_of_range", "http://127.0.0.256:7001", nullptr},
                      AddressCase{"decimal_address", "http://2130706433:7001", nullptr},
                      AddressCase{"short_quad", "https://127.1:7001", nullptr},
                      AddressCase{"padded_port", "http://127.0.0.1:07001", nullptr},
                      AddressCase{"loopback_prefix_name", "http://127.0.0.1.evil.example:7001", nullptr},
                      AddressCase{"user_info", "http://evil.example@127.0.0.1:7001", nullptr},
                      AddressCase{"path", "http://127.0.0.1:7001/api", nullptr},
                      AddressCase{"dot_path", "http://127.0.0.1:7001/..", nullptr},
                      AddressCase{"query", "http://127.0.0.1:7001?x=1", nullptr},
                      AddressCase{"fragment", "http://127.0.0.1:7001#x", nullptr},
                      AddressCase{"backslash", "http://127.0.0.1:7001\\@evil.example", nullptr},
                      AddressCase{"policy_injection", "https://a.example; script-src *", nullptr},
                      AddressCase{"space", "http://127.0.0.1:7001 https://evil.example", nullptr},
                      AddressCase{"encoded_host", "http://127.0.0.%31:7001", nullptr},
                      AddressCase{"wildcard", "https://*.example.com", nullptr},
                      AddressCase{"port_zero", "http://127.0.0.1:0", nullptr},
                      AddressCase{"ws_scheme", "ws://127.0.0.1:7001", nullptr},
                      AddressCase{"file_scheme", "file:///etc/passwd", nullptr},
                      AddressCase{"mapped_ipv6", "http://[::ffff:127.0.0.1]:7001", nullptr},
                      AddressCase{"no_host", "http://:7001", nullptr}),
    [](const auto& row) { return std::string(row.param.name); });

QProcessEnvironment env_of(const char* value) {
  QProcessEnvironment env;
  if (value) env.insert(kServiceUrlVariable, value);
  return env;
}

TEST(ServiceAddress, DefaultsToTheLocalServiceWhenUnsetOrEmpty) {
  EXPECT_EQ(service_origin_from(env_of(nullptr)).value(), "http://127.0.0.1:7001");
  EXPECT_EQ(service_origin_from(env_of("")).value(), "http://127.0.0.1:7001");
}

TEST(ServiceAddress, ARefusedAddressFailsTheStartWithItsName) {
  const Outcome<AppConfig> r = build_app_config({}, env_of("http://192.168.1.10:7001"));
  EXPECT_FALSE(r);
  EXPECT_TRUE(r.error().contains("ZUV_SERVICE_URL")) << qPrintable(r.error());
  EXPECT_TRUE(r.error().contains("192.168.1.10")) << qPrintable(r.error());
}

TEST(ServiceAddress, CompletesConnectAndImageSourcesOfBothVariants) {
  const Outcome<AppConfig> r = build_app_config({}, env_of("http://127.0.0.1:7123"));
  ASSERT_TRUE(r) << qPrintable(r.error());
  EXPECT_EQ(r.value().service_origin, "http://127.0.0.1:7123");
  for (const CspPolicy* p : {&r.value().csp, &r.value().dev_csp}) {
    EXPECT_TRUE(p->find("connect-src")->contains("http://127.0.0.1:7123"));
    EXPECT_TRUE(p->find("img-src")->contains("http://127.0.0.1:7123"));
    EXPECT_FALSE(p->find("script-src")->contains("http://127.0.0.1:7123"));
    EXPECT_FALSE(p->find("frame-src")->contains("http://127.0.0.1:7123"));
  }
}

TEST(ServiceAddress, DefaultServiceIsListedOnceAndImagesOfItLoad) {
  const CspPolicy p = production_csp();
  EXPECT_EQ(p.find("connect-src")->count("http://127.0.0.1:7001"), 1);
  // The company logo comes from the service over plain http on the loopback host.
  EXPECT_EQ(p.find("img-src")->count("http://127.0.0.1:7001"), 1);
}

TEST(ServiceAddress, ServedPagesCarryTheOriginAfterThePolicy) {
  const Outcome<framework::ServedAsset> r = framework::serve_asset(
      tests::fixture_assets(), production_csp("http://127.0.0.1:7123"), "/index.html", [] { return quint64(1); },
      "http://127.0.0.1:7123");
  ASSERT_TRUE(r) << qPrintable(r.error());
  const QByteArray& html = r.value().body;
  const qsizetype policy = html.indexOf("<meta http-equiv=\"Content-Security-Policy\"");
  const qsizetype service = html.indexOf("<meta name=\"zuv-service\" content=\"http://127.0.0.1:7123\">");
  ASSERT_GE(policy, 0);
  ASSERT_GE(service, 0) << html.constData();
  EXPECT_LT(policy, service) << "the policy stays the first element of <head>";
  EXPECT_EQ(html.count("zuv-service"), 1);
}

TEST(ServiceAddress, NoOriginNoMeta) {
  const Outcome<framework::ServedAsset> r = framework::serve_asset(tests::fixture_assets(), production_csp(),
                                                                   "/index.html", [] { return quint64(1); });
  ASSERT_TRUE(r);
  EXPECT_FALSE(r.value().body.contains("zuv-service"));
}

}  // namespace
}  // namespace zuv::config
