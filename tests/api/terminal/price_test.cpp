// The terminals' price lookup.
#include <atomic>
#include <thread>
#include <vector>

#include "api/api_fixture.h"
#include "catalog/sqlite.h"
#include "httpapi/terminal/price.h"

namespace api_test {
namespace {

// Rounding works on the stored binary value, not on the decimal text. 0.125 and 0.375 are exact
// ties and go to the even cent (0,12 and 0,38), while 2.675 is stored slightly below the tie and
// gives 2,67. Grouping comes after rounding: 999999.996 carries into a seventh digit and gains a
// second dot.
TEST(FormatPrice, BrazilianForm) {
  struct Case {
    double price;
    const char* want;
  } cases[] = {
      {0, "0,00"},           {5, "5,00"},           {12.9, "12,90"},        {999.99, "999,99"},
      {1000, "1.000,00"},    {1234.5, "1.234,50"},  {1234567.891, "1.234.567,89"},
      {-123.45, "-123,45"},  {-1234.5, "-1.234,50"}, {0.125, "0,12"},       {0.375, "0,38"},
      {2.675, "2,67"},       {999999.995, "999.999,99"}, {999999.996, "1.000.000,00"}, {1e15, "1.000.000.000.000.000,00"},
  };
  for (const auto& c : cases) EXPECT_EQ(httpapi::formatPrice(c.price), c.want) << c.price;
}

// Name and value pairs expected on a found price, on the preflight and on a 405 alike, so the
// three tests loop over this one table.
const char* const corsHeaders[][2] = {{"Access-Control-Allow-Origin", "*"},
                                      {"Access-Control-Allow-Methods", "GET, OPTIONS"},
                                      {"Access-Control-Allow-Headers", "Authorization"}};

class PriceTest : public ApiTest {
protected:
  // The name mixes a UTF-8 letter with angle brackets to exercise the JSON escaping. The time is
  // read from the product the store returns, since the one passed in has none, and the assertion
  // keeps a failed save from being dereferenced.
  void SetUp() override {
    start();
    auto saved = store->Upsert(catalog::Product{"789", "Caf\xc3\xa9 <torrado>", 1234.5, "kg", {}});
    ASSERT_TRUE(saved);
    updatedAt = util::formatRFC3339(saved->UpdatedAt);
  }
  std::string updatedAt;
};

TEST_F(PriceTest, FoundProductWithFormattedPrice) {
  Reply reply = get("/api/v1/price?barcode=789");
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.header("Content-Type"), jsonType);
  EXPECT_EQ(reply.body, "{\"found\":true,\"barcode\":\"789\",\"name\":\"Caf\xc3\xa9 \\u003ctorrado\\u003e\",\"price\":1234.5,"
                        "\"formatted_price\":\"R$ 1.234,50\",\"unit\":\"kg\",\"updated_at\":\"" +
                            updatedAt + "\"}\n");
  for (const auto& [name, value] : corsHeaders) EXPECT_EQ(reply.header(name), value) << name;
  EXPECT_EQ(store->LookupTotal(), 1);
}

TEST_F(PriceTest, NotFoundCarriesTheTrimmedBarcode) {
  // In a query string both + and %20 decode to a space, so the server sees " abc " and has to trim
  // it before the lookup and before recording the miss.
  Reply reply = get("/api/v1/price?barcode=+abc%20");
  EXPECT_EQ(reply.status, 404);
  // A miss still writes price as 0 and updated_at as the zero time, but leaves out name,
  // formatted_price and unit.
  EXPECT_EQ(reply.body,
            "{\"found\":false,\"barcode\":\"abc\",\"price\":0,\"updated_at\":\"0001-01-01T00:00:00Z\","
            "\"error\":\"produto nao encontrado\"}\n");
  ASSERT_EQ(store->MissedLookups(0).size(), 1u);
  EXPECT_EQ(store->MissedLookups(0)[0].Barcode, "abc");
  EXPECT_EQ(store->LookupTotal(), 0);
}

TEST_F(PriceTest, BarcodeParameter) {
  // 64 bytes is the longest barcode accepted: this one is looked up and missed (404), and the same
  // with one more digit is refused (400).
  const std::string bytes64(64, '7');
  struct Case {
    std::string query;
    int status;
  } cases[] = {
      {"barcode=%20789+", 200},
      {"barcode=789&barcode=000", 200},
      {"barcode=" + bytes64, 404},
      {"barcode=" + bytes64 + "7", 400},
      {"barcode=+%20+", 400},
      {"barcode=", 400},
      {"", 400},
  };
  for (const auto& c : cases) {
    Reply reply = get("/api/v1/price?" + c.query);
    EXPECT_EQ(reply.status, c.status) << c.query;
    if (c.status == 400) {
      EXPECT_EQ(errorOf(reply), "informe um codigo de barras valido") << c.query;
    }
  }
  // Refused barcodes never reach the store.
  EXPECT_EQ(store->LookupTotal(), 2);
  // Of the seven queries, two find the product, the 64-byte one is a miss, and the four answered
  // with 400 change neither counter.
  EXPECT_EQ(store->MissedCount(), 1);
}

TEST_F(PriceTest, PreflightAndWrongMethodCarryCORS) {
  Reply options = call("OPTIONS", "/api/v1/price?barcode=789");
  EXPECT_EQ(options.status, 204);
  EXPECT_EQ(options.body, "");
  for (const auto& [name, value] : corsHeaders) EXPECT_EQ(options.header(name), value) << name;

  // The CORS headers are needed on errors too: without them a browser hides the 405 and its
  // message from the calling script.
  Reply post = call("POST", "/api/v1/price?barcode=789", "{}");
  EXPECT_EQ(post.status, 405);
  EXPECT_EQ(post.header("Allow"), "GET, OPTIONS");
  EXPECT_EQ(errorOf(post), "metodo nao permitido");
  for (const auto& [name, value] : corsHeaders) EXPECT_EQ(post.header(name), value) << name;
  EXPECT_EQ(store->LookupTotal(), 0);
}

TEST_F(PriceTest, FailedRecordingAnswers500AndIsLogged) {
  // A second connection to the database file the application uses. A trigger created here is part
  // of the schema, so it also acts on the application's own writes.
  auto raw = catalog::sqlite::Database::open((dir / "tessalvine.db").string());
  ASSERT_TRUE(raw);
  // The product can still be found, but the history row cannot be inserted, so the request fails
  // after a successful lookup.
  ASSERT_TRUE(raw->execScript("CREATE TRIGGER refuse BEFORE INSERT ON lookup_history "
                              "BEGIN SELECT RAISE(ABORT, 'disk full'); END;"));
  Reply reply = get("/api/v1/price?barcode=789");
  EXPECT_EQ(reply.status, 500);
  EXPECT_EQ(errorOf(reply), "nao foi possivel registrar a consulta");
  bool logged = false;
  for (const auto& line : logs()) logged |= line.find("record price lookup for \"789\": ") != std::string::npos;
  EXPECT_TRUE(logged);
  // The total must not run ahead of the history: a lookup whose row was refused is not counted.
  EXPECT_EQ(store->LookupTotal(), 0);
}

TEST_F(PriceTest, ConcurrentLookupsAreCountedOneByOne) {
  std::atomic<int> answered{0};
  std::vector<std::thread> clients;
  // Eight clients with 25 requests each make 200 lookups of one product, so an update lost between
  // two threads would leave the total short.
  for (int t = 0; t < 8; ++t) {
    clients.emplace_back([&] {
      for (int i = 0; i < 25; ++i) {
        if (get("/api/v1/price?barcode=789").status == 200) ++answered;
      }
    });
  }
  // The threads hold references to locals of this test, and the counts are final only once every
  // client has ended.
  for (auto& c : clients) c.join();
  EXPECT_EQ(answered.load(), 200);
  EXPECT_EQ(store->LookupTotal(), answered.load());
  EXPECT_EQ(store->History(0).size(), 200u);
}

}  // namespace
}  // namespace api_test
