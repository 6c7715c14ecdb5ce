// Service hosts and release settings of this build, in one place. The page's own build uses
// the same values (cloud endpoint, hosting domains, identity and App Check hosts).
#pragma once

namespace zuv::config::build {

// Names the per-user folders, the single-instance guard and the keyring entries.
inline constexpr const char* kAppIdentifier = "com.zuvarento.desktop";

// The cloud project's two hosting domains (the first is the identity platform's auth domain).
inline constexpr const char* kHostingWebApp = "zuvarento-app.web.app";
inline constexpr const char* kHostingFirebaseApp = "zuvarento-app.firebaseapp.com";
inline constexpr const char* kStorageBucket = "zuvarento-app.appspot.com";
inline constexpr const char* kWebSiteHost = "zuvarento.com";

// The REST interface; the local cloud service answers here during development and tests.
inline constexpr const char* kCloudFunctionsOrigin = "http://127.0.0.1:7001";
inline constexpr const char* kFunctionsEmulatorOrigin = "http://127.0.0.1:7001";
inline constexpr const char* kStorageEmulatorOrigin = "http://127.0.0.1:7004";

inline constexpr const char* kIdentitySignInHost = "identitytoolkit.googleapis.com";
inline constexpr const char* kIdentityTokenHost = "securetoken.googleapis.com";
inline constexpr const char* kGoogleApisHost = "www.googleapis.com";
inline constexpr const char* kAppCheckHost = "firebaseappcheck.googleapis.com";
inline constexpr const char* kAppCheckContentHost = "content-firebaseappcheck.googleapis.com";
inline constexpr const char* kGoogleWebHost = "www.google.com";
inline constexpr const char* kGoogleScriptHost = "apis.google.com";
inline constexpr const char* kGoogleStaticHost = "www.gstatic.com";
inline constexpr const char* kGoogleAccountsHost = "accounts.google.com";
inline constexpr const char* kGoogleVideoAccountsHost = "accounts.youtube.com";
inline constexpr const char* kCaptchaHost = "recaptcha.google.com";
inline constexpr const char* kCaptchaAltHost = "www.recaptcha.net";
inline constexpr const char* kIdentityStorageHost = "firebasestorage.googleapis.com";
inline constexpr const char* kCloudStorageHost = "storage.googleapis.com";

// Base64 of the two-line minisign public key text; the private half never enters the repository.
// Test builds of the host let ZUV_UPDATER_PUBKEY override it (a key of the tests' own).
inline constexpr const char* kUpdaterPubkey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgMjIxRDEzQ0QzOUIwQTVGQgpSV1Q3cGJBNXpSTWRJ"
    "bWxxSXhzNGJDNjBmQ0ZaYnp1K1I3WVNIYVZuNjZMRm8wMmtiOFlTRllOeQo=";

}  // namespace zuv::config::build
