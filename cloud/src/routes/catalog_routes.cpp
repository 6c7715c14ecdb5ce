// Categories and products: lists for everyone who sells or keeps the catalogue, writes for the
// permission catalog; pictures, digital files with their upload slots, and the public addresses
// that pictures and downloads are read from.
#include "core/fields.h"
#include "domain/product_files.h"
#include "routes/routes.h"
#include "routes/modules.h"

namespace zcloud {

using nlohmann::json;

// Exposes the catalogue as thin handlers: each one takes the caller's reach or a key from the
// path, calls the categories, products or productFiles module and wraps the result in a reply.
// Pictures and digital files involve two modules, productFiles for the stored content and products
// for the version or file recorded on the product, so those handlers must keep both in step. A
// digital file arrives in three calls: one issues a slot, one sends the bytes to the slot's token,
// and one completes the upload and attaches it. Product answers are read through a view made for
// the caller.
static const std::vector<std::string> kCatalogReaders{"sell", "catalog", "stock", "purchases", "reports"};
// This permission is also in the readers' list, so whoever may write can read back what was
// written.
static const std::vector<std::string> kCatalogWriters{"catalog"};

// Built from the caller's reach on each request. Pass it to every products call that returns a
// product, since it decides which fields this caller may see.
static ProductView viewOf(const Ctx& ctx) { return ProductView::of(ctx.reach()); }

static void addCategoryRoutes(Router& r) {
  r.add({.method = "GET",
         .pattern = "/api/categories",
         .auth = AuthMode::Tenant,
         .perms = kCatalogReaders,
         .handler = [](Ctx& ctx) -> Result<Reply> {
           auto page = parsePage(ctx.query("page"), ctx.query("pageSize"));
           return Reply{200, ctx.mods.categories.list(ctx.reach(), ctx.query("q"), page)};
         }});
  r.add({.method = "GET",
         .pattern = "/api/categories/suggestions",
         .auth = AuthMode::Tenant,
         .perms = kCatalogReaders,
         .handler = [](Ctx& ctx) -> Result<Reply> {
           return Reply{200, ctx.mods.categories.suggestions(ctx.reach())};
         }});
  r.add({.method = "POST",
         .pattern = "/api/categories/defaults",
         .auth = AuthMode::Tenant,
         .perms = kCatalogWriters,
         .idempotent = true,
         .handler = [](Ctx& ctx) -> Result<Reply> {
           auto names = ZUV_TRY(Fields(ctx.body).optTextList("names"));
           // Only a missing list is refused here; an empty one goes on to addDefaults.
           if (!names) return ApiError::badRequest("Indique as categorias a juntar.", "MISSING_FIELDS");
           // Checked before anything is created: 100 names pass, 101 are refused as a whole.
           if (names->size() > 100) return ApiError::badRequest("Demasiadas categorias num pedido.", "INVALID_VALUE");
           auto created = ZUV_TRY(ctx.mods.categories.addDefaults(ctx.reach(), *names));
           return Reply{200, {{"created", created}}};
         },
         .activity = logs("catalog", "category.defaults", "Criou as categorias sugeridas", nullptr)});
  r.add({.method = "POST",
         .pattern = "/api/categories",
         .auth = AuthMode::Tenant,
         .perms = kCatalogWriters,
         .idempotent = true,
         .handler = [](Ctx& ctx) -> Result<Reply> {
           auto c = ZUV_TRY(ctx.mods.categories.create(ctx.reach(), ctx.body));
           return createdReply(c);
         },
         .activity = logs("catalog", "category.create", "Criou a categoria")});
  r.add({.method = "PUT",
         .pattern = "/api/categories/:id",
         .auth = AuthMode::Tenant,
         .perms = kCatalogWriters,
         .idempotent = true,
         .handler = [](Ctx& ctx) -> Result<Reply> {
           auto c = ZUV_TRY(ctx.mods.categories.update(ctx.reach(), ctx.params["id"], ctx.body, baseUpdatedAt(ctx)));
           return Reply{200, {{"item", c}}};
         },
         .activity = logs("catalog", "category.update", "Alterou a categoria")});
  r.add({.method = "DELETE",
         .pattern = "/api/categories/:id",
         .auth = AuthMode::Tenant,
         .perms = kCatalogWriters,
         .idempotent = true,
         .handler = [](Ctx& ctx) -> Result<Reply> {
           // The result carries no value the reply needs, but ZUV_TRY must stay: it turns a
           // refused removal into the error answer instead of success.
           ZUV_TRY(ctx.mods.categories.remove(ctx.reach(), ctx.params["id"]));
           return Reply{200, {{"success", true}}};
         },
         .activity = logs("catalog", "category.delete", "Apagou uma categoria", nullptr)});
}

// The product of the path, for the routes that change its picture or file.
static Result<std::string> productOfPath(Ctx& ctx) {
  const std::string id = ctx.params["id"];
  // Asked within the caller's reach and before any picture or file work, so an unknown id ends in
  // a 404 with nothing stored or removed.
  if (!ctx.mods.products.exists(ctx.reach(), id)) return ApiError::notFound("Produto não encontrado.");
  return id;
}

// Reads the product anew, so handlers call it after their last write; called earlier, it would
// answer the old picture or file.
static Result<Reply> productAnswer(Ctx& ctx, const std::string& id) {
  auto p = ZUV_TRY(ctx.mods.products.get(ctx.reach(), id, viewOf(ctx)));
  return Reply{200, {{"item", p}}};
}

// A replay answers the product as it stands now, seen as this caller may see it (cost only with
// seeCost), never the first caller's copy.
static Result<Reply> replayProduct(Ctx& ctx, Reply stored) {
  // Only the id is taken from the stored answer. If the path /item/id is missing, the id is empty
  // and the outcome is whatever productAnswer gives for it; a product deleted since then gives an
  // error, not the old copy.
  auto again = productAnswer(ctx, stored.body.value(json::json_pointer("/item/id"), std::string()));
  // productAnswer sets 200, so the first answer's status is put back and a repeated creation
  // reports the same status as the original. An error keeps its own status.
  if (again) again->status = stored.status;
  return again;
}

static void addProductRoutes(Router& r) {
  r.add({.method = "GET",
         .pattern = "/api/products",
         .auth = AuthMode::Tenant,
         .perms = kCatalogReaders,
         .handler = [](Ctx& ctx) -> Result<Reply> {
           // Filled by position, so the values must follow the order of ProductQuery's fields: the
           // page comes before the "after" cursor text.
           ProductQuery q{ctx.query("q"), ctx.query("type"), ctx.query("categoryId"),
                          parsePage(ctx.query("page"), ctx.query("pageSize")), ctx.query("after")};
           return Reply{200, ctx.mods.products.list(ctx.reach(), q, viewOf(ctx))};
         }});
  // The fixed path is registered ahead of /api/products/:id, whose pattern would also fit
  // "by-code" as an id.
  r.add({.method = "GET",
         .pattern = "/api/products/by-code",
         .auth = AuthMode::Tenant,
         .perms = kCatalogReaders,
         .handler = [](Ctx& ctx) -> Result<Reply> {
           auto p = ZUV_TRY(ctx.mods.products.byCode(ctx.reach(), ctx.query("code"), viewOf(ctx)));
           return Reply{200, {{"item", p}}};
         }});
  r.add({.method = "GET",
         .pattern = "/api/products/:id",
         .auth = AuthMode::Tenant,
         .perms = kCatalogReaders,
         .handler = [](Ctx& ctx) -> Result<Reply> { return productAnswer(ctx, ctx.params["id"]); }});
  r.add({.method = "POST",
         .pattern = "/api/products",
         .auth = AuthMode::Tenant,
         .perms = kCatalogWriters,
         .storeScoped = true,  // the opening stock enters the warehouse of the store in use
         .idempotent = true,
         .handler = [](Ctx& ctx) -> Result<Reply> {
           // Resolved from the store in use, which is why the route is store scoped; the product
           // itself is created for the caller's reach.
           const std::string warehouse = ctx.mods.stock.warehouseOfStore(ctx.reach(), ctx.storeId);
           auto c = ZUV_TRY(
               ctx.mods.products.create(ctx.reach(), ctx.body, viewOf(ctx), warehouse, personName(ctx.me())));
           return createdReply(c);
         },
         .replay = replayProduct,
         .activity = logs("catalog", "product.create", "Criou o produto")});
  r.add({.method = "PUT",
         .pattern = "/api/products/:id",
         .auth = AuthMode::Tenant,
         .perms = kCatalogWriters,
         .idempotent = true,
         .handler = [](Ctx& ctx) -> Result<Reply> {
           // A refused update returns here, so the timed jobs below are woken only after a change
           // was accepted.
           auto p = ZUV_TRY(
               ctx.mods.products.update(ctx.reach(), ctx.params["id"], ctx.body, baseUpdatedAt(ctx), viewOf(ctx)));
           // A product that changed category has its sales filed again under the new one.
           ctx.mods.wakeTimedJobs();
           return Reply{200, {{"item", p}}};
         },
         .replay = replayProduct,
         .activity = logs("catalog", "product.update", "Alterou o produto")});
  r.add({.method = "DELETE",
         .pattern = "/api/products/:id",
         .auth = AuthMode::Tenant,
         .perms = kCatalogWriters,
         .idempotent = true,
         .handler = [](Ctx& ctx) -> Result<Reply> {
           // The product goes first and hands back the keys of its stored files. If the removal is
           // refused, the handler ends here and the files stay.
           auto keys = ZUV_TRY(ctx.mods.products.remove(ctx.reach(), ctx.params["id"], personName(ctx.me())));
           ctx.mods.productFiles.removeStored(keys);
           ctx.mods.wakeTimedJobs();
           // A fixed answer, and no replayProduct on this route: after the deletion there is no
           // product left to read, so a replay through it would fail.
           return Reply{200, {{"success", true}}};
         },
         .activity = logs("catalog", "product.delete", "Apagou um produto", nullptr)});

  r.add({.method = "POST",
         .pattern = "/api/products/:id/image",
         .auth = AuthMode::Tenant,
         .perms = kCatalogWriters,
         .idempotent = true,
         .handler = [](Ctx& ctx) -> Result<Reply> {
           // Settles that the product exists before the request body is handed over for storage.
           auto id = ZUV_TRY(productOfPath(ctx));
           // The body is the picture itself, not JSON, so its type comes from the Content-Type
           // header. A refused picture leaves the product's recorded version untouched.
           auto version = ZUV_TRY(
               ctx.mods.productFiles.setImage(ctx.reach(), id, ctx.header("Content-Type"), ctx.req.body));
           // Recorded only once the picture is stored, and before the answer is read, so the reply
           // already shows the new version.
           ctx.mods.products.setImageVersion(ctx.reach(), id, version);
           return productAnswer(ctx, id);
         },
         .maxBody = kMaxProductImageBytes,
         .rawBody = true,
         .replay = replayProduct,
         .activity = logs("catalog", "product.image", "Mudou a imagem do produto")});
  r.add({.method = "DELETE",
         .pattern = "/api/products/:id/image",
         .auth = AuthMode::Tenant,
         .perms = kCatalogWriters,
         .idempotent = true,
         .handler = [](Ctx& ctx) -> Result<Reply> {
           auto id = ZUV_TRY(productOfPath(ctx));
           ctx.mods.productFiles.removeImage(ctx.reach(), id);
           // An empty version marks the product as having no picture; without this step it would
           // still advertise the one just removed.
           ctx.mods.products.setImageVersion(ctx.reach(), id, std::nullopt);
           return Reply{200, {{"success", true}}};
         },
         .activity = logs("catalog", "product.image", "Retirou a imagem de um produto", nullptr)});
  r.add({.method = "POST",
         .pattern = "/api/products/:id/file/upload-url",
         .auth = AuthMode::Tenant,
         .perms = kCatalogWriters,
         .handler = [](Ctx& ctx) -> Result<Reply> {
           auto id = ZUV_TRY(productOfPath(ctx));
           // The type is looked up before a slot is issued, so a product of another type is
           // refused before the client sends any file.
           if (ctx.mods.products.type(ctx.reach(), id) != "digital")
             return ApiError::badRequest("Só um produto digital tem arquivo.", "INVALID_VALUE");
           auto slot = ZUV_TRY(ctx.mods.productFiles.issueSlot(ctx.reach(), id, ctx.body, ctx.mods.siteOrigin()));
           return Reply{200, slot};
         }});
  r.add({.method = "POST",
         .pattern = "/api/products/:id/file/complete",
         .auth = AuthMode::Tenant,
         .perms = kCatalogWriters,
         .idempotent = true,
         .handler = [](Ctx& ctx) -> Result<Reply> {
           auto id = ZUV_TRY(productOfPath(ctx));
           // Yields both the new file to record on the product and the keys of the stored files it
           // replaces.
           auto done = ZUV_TRY(ctx.mods.productFiles.complete(ctx.reach(), id, ctx.body));
           // The order matters: the product points to the new file before the replaced ones are
           // deleted. Reversed, a failure in between would leave the product naming a file that is
           // gone.
           ctx.mods.products.setFile(ctx.reach(), id, done.file);
           ctx.mods.productFiles.removeStored(done.replaced);
           return productAnswer(ctx, id);
         },
         .replay = replayProduct,
         .activity = logs("catalog", "product.file", "Anexou um ficheiro ao produto")});
  r.add({.method = "DELETE",
         .pattern = "/api/products/:id/file",
         .auth = AuthMode::Tenant,
         .perms = kCatalogWriters,
         .idempotent = true,
         .handler = [](Ctx& ctx) -> Result<Reply> {
           auto id = ZUV_TRY(productOfPath(ctx));
           // The keys are collected first because they are needed for the last step, after the
           // product has let go of the file.
           auto keys = ctx.mods.productFiles.detach(ctx.reach(), id);
           // A null file clears the product's record before the stored content is deleted, so the
           // product does not point to content already removed.
           ctx.mods.products.setFile(ctx.reach(), id, nullptr);
           ctx.mods.productFiles.removeStored(keys);
           return Reply{200, {{"success", true}}};
         },
         .activity = logs("catalog", "product.file", "Retirou o ficheiro de um produto", nullptr)});

  // The signed upload address: the token is the credential, checked before a byte is read; the
  // bytes go to disk as they come.
  r.add({.method = "PUT",
         .pattern = "/api/uploads/:token",
         .auth = AuthMode::Public,
         .serialised = false,
         .handler = [](Ctx& ctx) -> Result<Reply> {
           // The length was checked against the slot before the handler (digits only).
           const size_t length = std::strtoull(ctx.header("Content-Length").c_str(), nullptr, 10);
           // Reads the body through ctx.readBody in pieces, since the route streams, instead of
           // taking ctx.req.body as the picture route does. There is no session here, so the token
           // stands in for the caller's reach and the product id.
           ZUV_TRY(
               ctx.mods.productFiles.receive(ctx.params["token"], ctx.header("Content-Type"), length, ctx.readBody));
           return Reply{200, {{"success", true}}};
         },
         .maxBody = kMaxDigitalFileBytes,
         .rawBody = true,
         .streamBody = true,
         .precheck = [](const httplib::Request& req, const std::map<std::string, std::string>& params,
                        Modules& mods) -> std::optional<ApiError> {
           // Asked first, so a busy server turns the upload away without looking at the slot.
           // Either check refuses by returning an error; an empty result lets the upload go on.
           if (auto busy = mods.productFiles.checkBusy()) return busy;
           // The map is const, so at() is needed; the route's pattern supplies the token. A header
           // the client left out arrives as an empty string, which checkSlot has to judge.
           return mods.productFiles.checkSlot(params.at("token"), req.get_header_value("Content-Length"),
                                              req.get_header_value("Content-Type"));
         }});
  // Pictures and downloads are read by the page's <img> and links, without a session: the
  // addresses carry ids nobody can guess.
  r.add({.method = "GET",
         .pattern = "/api/public/product-images/:tenantId/:productId",
         .auth = AuthMode::Public,
         .handler = [](Ctx& ctx) -> Result<Reply> {
           // With no session there is no reach to search within, so the tenant comes from the
           // address along with the product.
           auto img = ctx.mods.productFiles.image(ctx.params["tenantId"], ctx.params["productId"]);
           if (!img) return ApiError::notFound("Imagem não encontrada.");
           Reply out;
           out.rawType = img->contentType;
           // Moved rather than copied, as the picture is held whole in memory and img is not used
           // afterwards.
           out.raw = std::move(img->bytes);
           return out;
         }});
  r.add({.method = "GET",
         .pattern = "/api/public/files/:key",
         .auth = AuthMode::Public,
         .handler = [](Ctx& ctx) -> Result<Reply> {
           auto f = ctx.mods.productFiles.file(ctx.params["key"]);
           if (!f) return ApiError::notFound("Arquivo não encontrado.");
           Reply out;
           out.rawType = f->contentType;
           // Hands over a path where the picture route hands over bytes, so this handler does not
           // load a large download into memory.
           out.rawFile = f->path;
           // Sends the file's own name along, so the browser can save it under that name and not
           // under the key in the address.
           out.disposition = attachmentDisposition(f->name);
           return out;
         }});
}

void addCatalogRoutes(Router& r) {
  addCategoryRoutes(r);
  addProductRoutes(r);
}

}  // namespace zcloud
