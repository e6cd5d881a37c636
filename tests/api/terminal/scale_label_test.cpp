// Scale labels at the price lookup: a "2" barcode that names no product is read by the chosen layout.
#include <optional>
#include <string>

#include "api/api_fixture.h"
#include "httpapi/terminal/price.h"

namespace api_test {
namespace {

// Appends the EAN-13 check digit: digits are weighted 1, 3, 1, 3 from the left, and the last digit
// brings the sum up to a multiple of ten. For 200123002990 the sum is 54, so the digit is 6. The
// outer remainder turns 10 into 0 when the sum is already a multiple. The input must be twelve
// decimal digits.
std::string withCheckDigit(const std::string& twelve) {
  int sum = 0;
  for (size_t i = 0; i < twelve.size(); ++i) sum += (twelve[i] - '0') * (i % 2 == 0 ? 1 : 3);
  return twelve + static_cast<char>('0' + (10 - sum % 10) % 10);
}

class ScaleLabelTest : public ApiTest {
protected:
  void SetUp() override {
    start();
    // The first three are sold by weight, one of them with leading zeros in its code. The fourth
    // has a barcode that could also be read as a label for item 123, to show which reading wins.
    for (const catalog::Product& p : {catalog::Product{"123", "Carne moida", 39.90, "kg", {}},
                                      catalog::Product{"00456", "Queijo prato", 59.90, "kg", {}},
                                      catalog::Product{"789", "Pao frances", 10.02, "kg", {}},
                                      catalog::Product{withCheckDigit("200123001990"), "Etiqueta cadastrada", 5, "un", {}}}) {
      ASSERT_TRUE(store->Upsert(p));
    }
  }
  // A failed assertion here ends this helper but not the test that called it; the layout of the
  // previous case would then still be in force.
  void chooseLayout(const std::string& layout) {
    Reply saved = call("PUT", "/api/settings/scale", "{\"layout\":\"" + layout + "\"}");
    ASSERT_EQ(saved.status, 200) << saved.body;
  }
};

TEST_F(ScaleLabelTest, LabelsAnswerTheirItemWithThePackagePrice) {
  struct Case {
    const char* layout;
    std::string barcode;
    int status;
    const char* name = "";
    double price = 0;
    // Left empty for price labels and plain products, whose answers must not contain weight_kg at
    // all.
    std::optional<double> weightKg = std::nullopt;
  };
  std::string badCheck = withCheckDigit("200123002990");
  // Moves the check digit to the next one, with 9 going round to 0, so the label stays thirteen
  // digits long and is wrong in that digit alone.
  badCheck.back() = badCheck.back() == '9' ? '0' : static_cast<char>(badCheck.back() + 1);
  const Case cases[] = {
      {"price-4", withCheckDigit("201230001990"), 200, "Carne moida", 19.90},
      {"price-5", withCheckDigit("200123002990"), 200, "Carne moida", 29.90},
      {"price-6", withCheckDigit("200012301990"), 200, "Carne moida", 19.90},
      {"price-5", withCheckDigit("200456001234"), 200, "Queijo prato", 12.34},  // the code as printed
      {"weight-4", withCheckDigit("201230000500"), 200, "Carne moida", 19.95, 0.5},
      {"weight-5", withCheckDigit("200123000347"), 200, "Carne moida", 13.85, 0.347},  // 13.8453
      {"weight-6", withCheckDigit("200012301000"), 200, "Carne moida", 39.90, 1.0},
      {"weight-5", withCheckDigit("200789000250"), 200, "Pao frances", 2.51, 0.25},  // 2.505 goes up
      {"price-5", withCheckDigit("200123001990"), 200, "Etiqueta cadastrada", 5},  // a product itself wins
      {"price-5", badCheck, 404},
      {"price-5", withCheckDigit("299999001990"), 404},  // no such item
      {"off", withCheckDigit("200123002990"), 404},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.layout) + " " + c.barcode);
    chooseLayout(c.layout);
    // The total keeps growing from case to case, so each pass compares it with the value just
    // before its own request.
    const int64_t total = store->LookupTotal();
    Reply reply = get("/api/v1/price?barcode=" + c.barcode);
    ASSERT_EQ(reply.status, c.status) << reply.body;
    if (c.status != 200) {
      // A label that leads to no product is recorded as a miss under the full scanned barcode, not
      // under the item code inside it.
      EXPECT_EQ(store->MissedLookups(1).at(0).Barcode, c.barcode);
      continue;
    }
    auto answer = parsed(reply).as_object();
    // The answer repeats the label as scanned, although the name beside it is the item's.
    EXPECT_EQ(answer.at("barcode").as_string(), c.barcode);
    EXPECT_EQ(answer.at("name").as_string(), c.name);
    EXPECT_DOUBLE_EQ(answer.at("price").to_number<double>(), c.price);
    EXPECT_EQ(answer.at("formatted_price").as_string(), "R$ " + httpapi::formatPrice(c.price));
    if (c.weightKg) {
      EXPECT_DOUBLE_EQ(answer.at("weight_kg").to_number<double>(), *c.weightKg);
    } else {
      EXPECT_FALSE(answer.contains("weight_kg"));
    }
    // Counted and recorded against the product, at the package's price.
    EXPECT_EQ(store->LookupTotal(), total + 1);
    auto recorded = store->History(1).at(0);
    EXPECT_EQ(recorded.Name, c.name);
    EXPECT_DOUBLE_EQ(recorded.Price, c.price);
  }
}

TEST_F(ScaleLabelTest, LabelAnswerCarriesThePricePerKgAndTheItemIsRecorded) {
  chooseLayout("weight-5");
  // Item 123 with 347 g: the price answered is for the package, so the price per kilogram has to
  // travel in a field of its own.
  const std::string label = withCheckDigit("200123000347");
  Reply reply = get("/api/v1/price?barcode=" + label);
  ASSERT_EQ(reply.status, 200);
  auto answer = parsed(reply).as_object();
  EXPECT_DOUBLE_EQ(answer.at("price_per_kg").to_number<double>(), 39.90);
  EXPECT_EQ(answer.at("unit").as_string(), "kg");
  // The history holds the item's own barcode, so packages of different weights count towards one
  // product.
  EXPECT_EQ(store->History(1).at(0).Barcode, "123");
  // The label is not itself a product's barcode, but once it has been read as item 123 that first
  // failure must not show up as a miss.
  EXPECT_EQ(store->MissedCount(), 0);
}

TEST_F(ScaleLabelTest, SettingOffByDefaultAndOnlyOfferedLayouts) {
  EXPECT_EQ(get("/api/settings/scale").body, "{\"layout\":\"off\"}\n");
  // The same label answers 29.90 under price-5; with the layout off it is just an unknown barcode.
  EXPECT_EQ(get("/api/v1/price?barcode=" + withCheckDigit("200123002990")).status, 404);
  Reply refused = call("PUT", "/api/settings/scale", "{\"layout\":\"price-7\"}");
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(errorOf(refused), "selecione um formato de etiqueta de balanca valido");
  chooseLayout("weight-6");
  EXPECT_EQ(get("/api/settings/scale").body, "{\"layout\":\"weight-6\"}\n");
}

}  // namespace
}  // namespace api_test
