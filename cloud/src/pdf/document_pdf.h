// The A4 PDF of a sales document, drawn with cairo and pango: the company's header and logo, the
// customer, the lines, the VAT by rate after the discount, the totals, the tax-authority state
// and its QR code once there is one. Pages follow as the lines need.
#pragma once
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "domain/tenants.h"

namespace zcloud {

// `record` is the stored Invoice, `tenant` the company as GET /tenant answers it. A logo that cannot
// be read (PNG, JPEG or WebP) is left out. Answers the PDF's bytes.
std::string renderDocumentPdf(const nlohmann::json& record, const nlohmann::json& tenant,
                              const std::optional<Logo>& logo);

}  // namespace zcloud
