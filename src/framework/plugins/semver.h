// Semantic versions as update manifests write them ("1.2.3", "v1.2.3-beta.1+build.5").
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace zuv::framework::plugins {

struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  QStringList prerelease;  // identifiers after "-"; build metadata is dropped
};

std::optional<SemVer> parse_semver(const QString& text);
// Precedence of the semantic-versioning rules: <0, 0 or >0.
int compare_semver(const SemVer& a, const SemVer& b);

}  // namespace zuv::framework::plugins
