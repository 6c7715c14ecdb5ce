// The part of a backup a person opens: one list per thing the company keeps (documents and their
// lines, customers, products, stock, moves, purchases and their lines, suppliers, expenses,
// tills, staff without secrets, stores, categories), with Portuguese headings and no internal
// keys; the product pictures and the logo named after what they show; the products' digital
// files named after their product. The restore's data (every table as JSON, its files by row)
// is written apart, under dados/.
#pragma once
#include <sqlite3.h>

#include <string>
#include <vector>

#include "domain/zip_writer.h"

namespace zcloud {

// A product's digital file: where the files folder keeps it and where the ZIP puts it.
struct BackupFile {
  std::string key, zipName;
};

// A name a ZIP entry and every file system take: no path separators, controls or characters
// Windows refuses, no leading dot, at most 120 bytes (cut on a letter's edge); "ficheiro" when
// nothing is left.
std::string safeFileName(const std::string& text);

// Writes listas/*.csv, imagens/ and the logo for the tenant from the copy's connection `raw`;
// `files` receives the digital files to add under ficheiros/. false when the ZIP failed.
bool writeReadableCopy(ZipWriter& zip, sqlite3* raw, const std::string& tenantId, std::vector<BackupFile>& files);

}  // namespace zcloud
