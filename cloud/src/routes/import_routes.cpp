// The product import: the CSV's text checked, tried (a dry run writes nothing) or imported, for
// the permission catalog; opening stock enters the warehouse of the store in use.
#include "core/fields.h"
#include "domain/product_import.h"
#include "routes/routes.h"
#include "routes/modules.h"

namespace zcloud {

void addImportRoutes(Router& r) {
  r.add({.method = "POST",
         .pattern = "/api/products/import",
         .auth = AuthMode::Tenant,
         .perms = {"catalog"},
         .storeScoped = true,
         .idempotent = true,
         .handler = [](Ctx& ctx) -> Result<Reply> {
           Fields f(ctx.body);
           auto csv = ZUV_TRY(f.text("csv"));
           auto dryRun = ZUV_TRY(f.boolean("dryRun"));
           const ImportContext ic{ctx.mods.stock.warehouseOfStore(ctx.reach(), ctx.storeId),
                                  personName(ctx.me()),
                                  {ctx.reach().may("seeCost")}};
           auto report = ZUV_TRY(ctx.mods.productImport.run(ctx.reach(), csv, dryRun, ic));
           return Reply{200, report};
         },
         .maxBody = kMaxImportBytes + 64 * 1024,
         .activity = logs("catalog", "product.import", "Importou produtos de um ficheiro", nullptr)});
}

}  // namespace zcloud
