// Stock moves of sales documents: a sale takes physical lines out of the store's warehouse, a
// credit note that restocks puts them back. Both run in the issuing transaction.
#include <map>

#include "domain/sales_documents.h"
#include "domain/stock.h"

namespace zcloud {

StockHooks documentStock(Stock& stock) {
  StockHooks h;
  h.sell = [&stock](const Issuer& who, const std::vector<DocLine>& lines,
                    const std::string& ref) -> Result<std::vector<std::string>> {
    const std::string warehouse = stock.warehouseOfStore(who.tenantId, who.storeId);
    // Quantities by product, in the order the lines name them, with the first line's description.
    std::vector<std::string> order;
    std::map<std::string, std::pair<double, std::string>> wanted;
    for (const auto& l : lines) {
      if (!l.productId) continue;
      auto p = stock.product(who.tenantId, *l.productId);
      if (!p || !p->tracksStock) continue;
      auto [it, fresh] = wanted.try_emplace(*l.productId, 0.0, l.description);
      if (fresh) order.push_back(*l.productId);
      it->second.first += l.quantity;
    }
    std::vector<std::string> shortages;
    if (!stock.settings(who.tenantId).allowNegative)
      for (const auto& id : order) {
        const double have = stock.level(who.tenantId, warehouse, id);
        if (wanted[id].first > have + kQtyTolerance)
          shortages.push_back("só há " + formatQty(have) + " de " +
                              (wanted[id].second.empty() ? std::string("um produto") : wanted[id].second) +
                              " nesta loja");
      }
    if (!shortages.empty()) return shortages;
    for (const auto& id : order) {
      ZUV_TRY(stock.recordMove(who.tenantId, {warehouse, id, "sale", -wanted[id].first, ref, "", who.name, ""}));
    }
    return shortages;
  };
  h.giveBack = [&stock](const Issuer& who, const std::vector<DocLine>& lines,
                        const std::string& ref) -> std::optional<ApiError> {
    const std::string warehouse = stock.warehouseOfStore(who.tenantId, who.storeId);
    for (const auto& l : lines) {
      if (!l.productId || !(l.quantity > 0)) continue;
      auto p = stock.product(who.tenantId, *l.productId);
      if (!p || !p->tracksStock) continue;
      ZUV_TRY(stock.recordMove(who.tenantId, {warehouse, *l.productId, "return", l.quantity, ref, "", who.name, ""}));
    }
    return std::nullopt;
  };
  return h;
}

}  // namespace zcloud
