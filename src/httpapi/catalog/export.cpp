// The catalogue, or the products of a search, as a file to download: CSV or XLSX.
#include <fmt/format.h>

#include "catalog/store.h"
#include "exportdata/catalog_export.h"
#include "httpapi/catalog/routes.h"
#include "httpapi/jsonio.h"
#include "util/files.h"
#include "util/log.h"

namespace httpapi {
namespace {

// The export is built in memory: the products (about 200 bytes each) and then the file. This bounds both
// at a few tens of megabytes; a larger catalogue is exported a search at a time. Four times what one
// import may bring.
constexpr int64_t maxExportedProducts = 200000;

constexpr std::string_view xlsxType = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";

// The products the request asks for (the search q, as the product list reads it), in the list's order;
// nullopt when the answer has been written already.
std::optional<std::vector<catalog::Product>> exportedProducts(Server& server, const http::Request& request,
                                                              http::Response& response) {
  catalog::ProductList list = server.store.ListPage(request.queryValue("q").value_or(""), maxExportedProducts + 1, 0);
  if (list.Total > maxExportedProducts) {
    writeError(response, 400, fmt::format("a exportacao excede o limite de {} produtos; use uma busca", maxExportedProducts));
    return std::nullopt;
  }
  return std::move(list.Products);
}

void sendFile(http::Response& response, std::string_view type, std::string_view name, std::string body) {
  response.status = 200;
  response.setHeader("Content-Type", type);
  response.setHeader("Content-Disposition", fmt::format("attachment; filename=\"{}\"", name));
  response.setHeader("Cache-Control", "no-store");
  response.body = std::move(body);
}

void exportCSV(Server& server, const http::Request& request, http::Response& response) {
  auto products = exportedProducts(server, request, response);
  if (!products) return;
  sendFile(response, "text/csv; charset=utf-8", "produtos.csv", exportdata::catalogCSV(*products));
}

util::Result<std::string> workbookOf(Server& server, const std::vector<catalog::Product>& products) {
  // The writer's temporary files go beside the staged imports: a private folder of the server's own.
  const std::filesystem::path folder = server.config.ImportDirectory.empty()
                                           ? std::filesystem::path("data") / "imports"
                                           : util::pathFromUTF8(server.config.ImportDirectory);
  if (auto made = util::createPrivateDirectories(folder); !made) return made.error();
  return exportdata::catalogXLSX(products, folder);
}

void exportXLSX(Server& server, const http::Request& request, http::Response& response) {
  auto products = exportedProducts(server, request, response);
  if (!products) return;
  util::Result<std::string> workbook = workbookOf(server, *products);
  if (!workbook) {
    util::logf("export products: {}", workbook.error().text());
    writeError(response, 500, "nao foi possivel exportar os produtos");
    return;
  }
  sendFile(response, xlsxType, "produtos.xlsx", std::move(*workbook));
}

}  // namespace

void bindExportRoutes(Server&, RouteTable& routes) {
  routes.guardedRoute("/api/export/csv", {{"GET", exportCSV}});
  routes.guardedRoute("/api/export/xlsx", {{"GET", exportXLSX}});
}

}  // namespace httpapi
