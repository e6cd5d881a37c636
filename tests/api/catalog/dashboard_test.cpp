// The panel's statistics.
#include <string>

#include "api/api_fixture.h"

namespace api_test {
namespace {

// Records lookups in the store and checks what the panel's statistics, history and missed-lookup
// endpoints answer over HTTP. The lookups go straight to the store, and storeSkew shifts the time
// they are recorded at, so a test can age one without waiting. The dismissal cases share one
// missed row and depend on their order.
constexpr int64_t day = 24 * 60 * 60;

class DashboardTest : public ApiTest {
protected:
  void SetUp() override { start(); }
  // The result is dropped because only the record it leaves, a hit or a miss, matters here.
  void lookup(const std::string& barcode) { (void)store->Lookup(barcode); }
};

TEST_F(DashboardTest, EmptyDatabase) {
  EXPECT_EQ(get("/api/dashboard").body,
            "{\"product_count\":0,\"lookup_count\":0,\"top_products\":[],\"not_found\":[],\"not_found_count\":0}\n");
  EXPECT_EQ(get("/api/history").body, "[]\n");
  EXPECT_EQ(call("POST", "/api/dashboard").header("Allow"), "GET");
  EXPECT_EQ(call("POST", "/api/history").header("Allow"), "GET");
}

TEST_F(DashboardTest, LimitsAndWindow) {
  for (int i = 0; i < 60; ++i) lookup("falta-" + std::to_string(i));
  ASSERT_TRUE(store->Upsert(catalog::Product{"antigo", "Antigo", 1, "un", {}}));
  ASSERT_TRUE(store->Upsert(catalog::Product{"novo", "Novo", 2, "un", {}}));
  // Eight days back puts this lookup outside the window of the top list but not of lookup_count:
  // the total below is 2, while top_products holds only novo.
  storeSkew = -8 * day;
  lookup("antigo");
  storeSkew = 0;
  lookup("novo");

  auto view = parsed(get("/api/dashboard")).as_object();
  EXPECT_EQ(view.at("product_count").as_int64(), 2);
  EXPECT_EQ(view.at("lookup_count").as_int64(), 2);
  ASSERT_EQ(view.at("top_products").as_array().size(), 1u);
  auto top = view.at("top_products").as_array()[0].as_object();
  EXPECT_EQ(top.at("barcode").as_string(), "novo");
  EXPECT_EQ(top.at("lookups").as_int64(), 1);
  EXPECT_EQ(view.at("not_found").as_array().size(), 50u);
  // Newest miss first: the list starts at falta-59 and stops at 50 entries, while not_found_count
  // still gives all 60.
  EXPECT_EQ(view.at("not_found").as_array()[0].at("barcode").as_string(), "falta-59");
  EXPECT_EQ(view.at("not_found_count").as_int64(), 60);
}

TEST_F(DashboardTest, HistoryShowsTheNewestHundred) {
  ASSERT_TRUE(store->Upsert(catalog::Product{"1", "Arroz", 1, "un", {}}));
  for (int i = 0; i < 150; ++i) lookup("1");
  auto history = parsed(get("/api/history")).as_array();
  ASSERT_EQ(history.size(), 100u);
  auto first = history[0].as_object();
  EXPECT_EQ(first.at("barcode").as_string(), "1");
  EXPECT_TRUE(first.contains("viewed_at"));
}

TEST_F(DashboardTest, DismissMissedLookup) {
  lookup("falta");
  // Run in order against the single miss: the first DELETE trims the decoded space and removes it,
  // so the second finds nothing. An encoded slash stays inside the barcode and reaches the
  // handler; a plain one matches no route.
  struct Case {
    const char* method;
    const char* target;
    int status;
    const char* body;
  } cases[] = {
      {"GET", "/api/missed/falta", 405, "{\"error\":\"metodo nao permitido\"}\n"},
      {"DELETE", "/api/missed/%20falta", 204, ""},
      {"DELETE", "/api/missed/falta", 404, "{\"error\":\"consulta nao encontrada\"}\n"},
      {"DELETE", "/api/missed/", 404, "404 page not found\n"},
      {"DELETE", "/api/missed/a%2Fb", 404, "{\"error\":\"consulta nao encontrada\"}\n"},
      {"DELETE", "/api/missed/a/b", 404, "404 page not found\n"},
  };
  for (const auto& c : cases) {
    Reply reply = call(c.method, c.target);
    EXPECT_EQ(reply.status, c.status) << c.method << " " << c.target;
    EXPECT_EQ(reply.body, c.body) << c.method << " " << c.target;
  }
  EXPECT_EQ(call("GET", "/api/missed/x").header("Allow"), "DELETE");
  EXPECT_EQ(store->MissedCount(), 0);
}

}  // namespace
}  // namespace api_test
