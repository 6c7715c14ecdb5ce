/*
 * Pins down which addresses is_auth_popup_url accepts, by running a table of addresses through one
 * test. The rows fall into three groups: sign-in hosts over https, addresses that must be refused,
 * and a local emulator over plain http with its own near misses. Many refused rows differ from an
 * accepted one in a single point, so the name of a failing row tells which rule has moved.
 */
#include "app/auth_popups.h"

#include <QString>

#include <gtest/gtest.h>

namespace zuv::app {
namespace {

// `name` labels the test, so it must be unique and made of letters, digits and underscores.
struct PopupCase {
  const char* name;
  const char* url;
  bool allowed;
};

class AuthPopupTest : public ::testing::TestWithParam<PopupCase> {};

TEST_P(AuthPopupTest, Decides) {
  // The address is added to the failure text, since a bare true or false would not show which one
  // was judged.
  EXPECT_EQ(is_auth_popup_url(QString::fromUtf8(GetParam().url)), GetParam().allowed) << GetParam().url;
}

INSTANTIATE_TEST_SUITE_P(Addresses, AuthPopupTest,
                         ::testing::Values(
                             // allowed hosts over https, whatever the rest
                             PopupCase{"accounts_any_path", "https://accounts.google.com/o/oauth2/auth?x=1#y", true},
                             PopupCase{"accounts_port_443", "https://accounts.google.com:443/signin", true},
                             PopupCase{"host_in_capitals", "https://ACCOUNTS.Google.COM/x", true},
                             PopupCase{"bare_host", "https://accounts.google.com", true},
                             PopupCase{"query_right_after_host", "https://www.google.com?q=1", true},
                             PopupCase{"project_hosting", "https://zuvarento-app.firebaseapp.com/__/auth/handler",
                                       true},
                             PopupCase{"project_web_app", "https://zuvarento-app.web.app/__/auth/handler", true},
                             PopupCase{"captcha_alt", "https://www.recaptcha.net/recaptcha/api.js", true},
                             PopupCase{"youtube_accounts", "https://accounts.youtube.com/accounts/SetSID", true},
                             // refused
                             PopupCase{"accounts_over_http", "http://accounts.google.com/", false},
                             PopupCase{"scheme_in_capitals", "HTTPS://accounts.google.com/", false},
                             PopupCase{"lookalike_suffix", "https://accounts.google.com.evil.example/", false},
                             PopupCase{"lookalike_prefix", "https://evilaccounts.google.com/", false},
                             PopupCase{"userinfo_trick", "https://accounts.google.com@evil.example/", false},
                             PopupCase{"userinfo_with_colon", "https://accounts.google.com:x@evil.example/", false},
                             PopupCase{"unlisted_host", "https://example.ao/", false},
                             PopupCase{"no_scheme_separator", "accounts.google.com/x", false},
                             PopupCase{"mailto", "mailto:ana@example.ao", false}, PopupCase{"empty", "", false},
                             // the local sign-in emulator
                             PopupCase{"emulator_localhost", "http://localhost:9099/emulator/auth/handler", true},
                             PopupCase{"emulator_loopback", "http://127.0.0.1:9099", true},
                             PopupCase{"emulator_wrong_port", "http://localhost:9098/", false},
                             PopupCase{"emulator_no_port", "http://localhost/", false},
                             PopupCase{"emulator_longer_port", "http://localhost:19099/", false},
                             PopupCase{"emulator_over_https", "https://localhost:9099/", false},
                             PopupCase{"emulator_other_host", "http://example.ao:9099/", false}),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace zuv::app
