// The service's API contract (cloud/openapi.json) as the tests read it: the operation of a route,
// and whether an answer (status, type, JSON body) is one the contract describes, checked with a
// JSON Schema validator.
#pragma once
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <valijson/adapters/nlohmann_json_adapter.hpp>
#include <valijson/schema.hpp>
#include <valijson/schema_parser.hpp>
#include <valijson/validation_results.hpp>
#include <valijson/validator.hpp>

namespace zcloud::testing {

// Compares real HTTP answers with an OpenAPI document. check() finds the operation for a route,
// picks the response entry for the status, compares the media type and, for JSON, hands the body
// to validate(), which compiles each schema once and keeps it. Problems come back as text, with an
// empty string for a match. loaded() should be true before anything else is asked, because the
// look-ups assume that "paths" is there.
class Contract {
 public:
  // Parsed on first use and then shared by the whole process, along with the schemas compiled so
  // far.
  static const Contract& instance() {
    static const Contract c(std::string(ZUV_SOURCE_DIR) + "/cloud/openapi.json");
    return c;
  }

  explicit Contract(const std::string& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    // A missing or malformed file does not throw; it leaves a discarded value, and loaded() then
    // returns false.
    doc_ = nlohmann::json::parse(text.str(), nullptr, false);
  }

  bool loaded() const { return doc_.is_object() && doc_.contains("paths"); }
  const nlohmann::json& document() const { return doc_; }

  // "/api/invoices/:id" → "/invoices/{id}": the contract's paths are relative to its server, /api.
  static std::string pathOf(const std::string& pattern) {
    // Only the leading "/api" is cut, so "/api" alone becomes empty and is returned as "/".
    std::string p = pattern.rfind("/api", 0) == 0 ? pattern.substr(4) : pattern;
    std::string out;
    for (size_t i = 0; i < p.size(); ++i) {
      if (p[i] != ':') {
        out.push_back(p[i]);
        continue;
      }
      // In "/invoices/:id/x" the colon is at 10 and the next slash at 13, so "{id}" is added.
      // Setting i to 12 lets the loop's increment land on the slash, which is then copied as
      // usual.
      size_t end = p.find('/', i);
      if (end == std::string::npos) end = p.size();
      out += "{" + p.substr(i + 1, end - i - 1) + "}";
      i = end - 1;
    }
    return out.empty() ? "/" : out;
  }
  static std::string lower(std::string s) {
    // tolower is undefined for negative values, hence the cast to unsigned char first.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  }

  // The operation of a route; null when the contract has none.
  const nlohmann::json* operation(const std::string& method, const std::string& pattern) const {
    const auto& paths = doc_["paths"];
    auto p = paths.find(pathOf(pattern));
    if (p == paths.end()) return nullptr;
    auto op = p->find(lower(method));
    // Points into the parsed document, so it stays valid as long as this Contract does.
    return op == p->end() ? nullptr : &*op;
  }

  // What is wrong with the answer by the contract; empty when it is one the contract describes.
  std::string check(const std::string& method, const std::string& pattern, int status, const std::string& type,
                    const std::string& raw) const {
    const nlohmann::json* op = operation(method, pattern);
    if (!op) return "no contract entry for " + method + " " + pattern;
    const auto& responses = (*op)["responses"];
    const std::string exact = std::to_string(status);
    const std::string range = exact.substr(0, 1) + "XX";
    // The most specific entry wins: a 404 looks for "404", then "4XX", then "default".
    std::string key = responses.contains(exact) ? exact : responses.contains(range) ? range : "default";
    if (!responses.contains(key)) return "status " + exact + " is not in the contract";
    // A response may be just a reference to a shared one, so it is followed before its content is
    // read.
    nlohmann::json response = resolve(responses[key]);
    const auto& content = response.value("content", nlohmann::json::object());
    if (content.empty()) return raw.empty() ? "" : "an answer with a body where the contract has none";
    // Parameters are dropped: "application/json; charset=utf-8" is looked up as
    // "application/json".
    const std::string media = type.substr(0, type.find(';'));
    if (!content.contains(media)) return "type " + media + " is not in the contract for " + exact;
    // For other media types the match of the type is the whole check.
    if (media != "application/json") return "";
    nlohmann::json body = nlohmann::json::parse(raw, nullptr, false);
    if (body.is_discarded()) return "the body is not JSON";
    // The cache key uses the entry chosen, not the status, so a 404 and a 409 that both fall under
    // "4XX" share one compiled schema.
    return validate(method + " " + pattern + " " + key, content[media].value("schema", nlohmann::json::object()), body);
  }

  // What is wrong with `body` by `schema` (references into the contract's components allowed).
  std::string validate(const std::string& cacheKey, const nlohmann::json& schema, const nlohmann::json& body) const {
    // A new key yields a null pointer and triggers compilation. The key must stand for one schema
    // only: a later call with the same key ignores the schema it passes.
    auto& compiled = cache_[cacheKey];
    if (!compiled) {
      nlohmann::json root = schema;
      // Components can only be attached to an object; an empty one accepts any body.
      if (!root.is_object()) root = nlohmann::json::object();
      // References such as "#/components/schemas/X" are resolved from the root of the schema, so
      // the contract's components are copied in there.
      root["components"] = doc_["components"];
      compiled = std::make_shared<Compiled>();
      compiled->root = root;
      valijson::SchemaParser parser(valijson::SchemaParser::kDraft7);
      valijson::adapters::NlohmannJsonAdapter adapter(compiled->root);
      parser.populateSchema(adapter, compiled->schema);
    }
    valijson::Validator validator;
    valijson::ValidationResults results;
    valijson::adapters::NlohmannJsonAdapter target(body);
    if (validator.validate(compiled->schema, target, &results)) return "";
    std::string out;
    valijson::ValidationResults::Error e;
    int shown = 0;
    // At most six errors are listed, to keep a failure message readable.
    while (results.popError(e) && shown++ < 6) {
      std::string where;
      for (const auto& c : e.context) where += c;
      out += "\n  " + where + ": " + e.description;
    }
    return out;
  }

 private:
  struct Compiled {
    nlohmann::json root;
    valijson::Schema schema;
  };

  nlohmann::json resolve(const nlohmann::json& node) const {
    if (!node.is_object() || !node.contains("$ref")) return node;
    const std::string ref = node["$ref"].get<std::string>();
    // Dropping the "#" leaves a JSON pointer. The call repeats until a node has no reference, and
    // at() throws if the target does not exist.
    return resolve(doc_.at(nlohmann::json::json_pointer(ref.substr(1))));
  }

  nlohmann::json doc_;
  // Mutable because check() and validate() are const yet fill it as they go.
  mutable std::map<std::string, std::shared_ptr<Compiled>> cache_;
};

}  // namespace zcloud::testing
