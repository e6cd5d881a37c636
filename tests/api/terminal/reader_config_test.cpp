// The terminals' configuration: defaults, the server's clock and zone, and every check of an update.
#include <string>

#include "api/api_fixture.h"
#include "catalog/sqlite.h"
#include "httpapi/terminal/reader_config.h"
#include "platform/local_time.h"

namespace api_test {
namespace {

// A JSON fragment without braces, in the order the server writes the keys, so a test can append
// the date and zone and compare the whole body.
const std::string defaults =
    "\"store_opening_time\":\"08:00\",\"store_closing_time\":\"22:00\",\"illumination_led_color\":\"blue\","
    "\"product_background_color\":\"#FFFF00\",\"price_background_color\":\"#FFFFFF\"";

// Runs the test in a zone given as a POSIX TZ rule (no zone database needed), then restores the
// machine's zone. A test skips where the process cannot switch zones.
class ZoneGuard {
public:
  // The result of the switch is kept, because both the test and the destructor depend on whether
  // it took effect.
  explicit ZoneGuard(const char* tz) : switched(platform::setLocalZone(tz)) {}
  // The zone belongs to the whole process and would otherwise leak into later tests. After a
  // failed switch there is nothing to undo.
  ~ZoneGuard() {
    if (switched) platform::setLocalZone("");
  }
  const bool switched;
};

// The tests send updates through put() and then read the store directly, so they check what was
// saved and not just what was answered.
class ReaderConfigTest : public ApiTest {
protected:
  void SetUp() override { start(); }

  Reply put(const std::string& body, const HeaderList& headers = {}) {
    return call("PUT", "/api/v1/reader/config", body, headers);
  }
};

// The hour may have one or two digits and goes up to 23; the minutes need exactly two and stop at
// 59. Nothing is trimmed here, so a space at either end is refused, as is a sign.
TEST(ReaderRules, TimeOfDay) {
  for (auto ok : {"08:00", "7:30", "0:00", "23:59", "00:00"}) EXPECT_TRUE(httpapi::isTimeOfDay(ok)) << ok;
  for (auto bad : {"24:00", "08:60", "08:5", " 08:00", "08:00 ", "08h00", "123:00", ":00", "8:000", "", "-1:00", "+8:00"}) {
    EXPECT_FALSE(httpapi::isTimeOfDay(bad)) << bad;
  }
}

// White space around the colour is trimmed and the letters are raised to upper case. What remains
// must be # and exactly six hexadecimal digits; otherwise the result is empty, as for the
// three-digit short form.
TEST(ReaderRules, HexColour) {
  EXPECT_EQ(httpapi::normalizeHexColor(" #ff8800\n"), std::optional<std::string>("#FF8800"));
  EXPECT_EQ(httpapi::normalizeHexColor("#00ff00"), std::optional<std::string>("#00FF00"));
  for (auto bad : {"#GGGGGG", "FFFF00", "#FFF", "#FFFF000", "Blue", "", "# FFFF0"}) {
    EXPECT_FALSE(httpapi::normalizeHexColor(bad)) << bad;
  }
}

TEST(ReaderRules, OffsetName) {
  EXPECT_EQ(httpapi::utcOffsetName(-3 * 3600), "UTC-03:00");
  EXPECT_EQ(httpapi::utcOffsetName(5 * 3600 + 1800), "UTC+05:30");
  EXPECT_EQ(httpapi::utcOffsetName(0), "UTC+00:00");
  // The sign covers the whole offset, and hours and minutes come from its magnitude: -34200
  // seconds is 9 h 30 min west, not -10 h plus 30 min.
  EXPECT_EQ(httpapi::utcOffsetName(-(9 * 3600 + 30 * 60)), "UTC-09:30");
}

TEST_F(ReaderConfigTest, FreshDatabaseAnswersTheDefaultsAndTheZone) {
  struct Case {
    const char* tz;
    int64_t unix;
    std::string datetime;
    std::string timezone;
  };
  // POSIX rules count hours west of Greenwich as positive, so "<-03>3" is UTC-3: 1740848709 is
  // 17:05:09 UTC and reads 14:05:09 there. A zero offset is written as Z in the date but as
  // UTC+00:00 in the zone name.
  const Case cases[] = {
      {"<-03>3", 1740848709, "2025-03-01T14:05:09-03:00", "UTC-03:00"},
      {"UTC0", 1740848709, "2025-03-01T17:05:09Z", "UTC+00:00"},
      {"<+0530>-5:30", 1740848709, "2025-03-01T22:35:09+05:30", "UTC+05:30"},
      // Daylight saving is followed: the offset is the one in force at that instant.
      {"EST5EDT,M3.2.0,M11.1.0", 1751371200, "2025-07-01T08:00:00-04:00", "UTC-04:00"},
      {"EST5EDT,M3.2.0,M11.1.0", 1736942400, "2025-01-15T07:00:00-05:00", "UTC-05:00"},
  };
  for (const auto& c : cases) {
    // The guard lives for one pass of the loop, so the machine's zone is back before the next
    // case, and also when the skip below leaves the test.
    ZoneGuard zone(c.tz);
    if (!zone.switched) {
      GTEST_SKIP() << "this system cannot switch the process's time zone (Windows keeps the machine's)";
    }
    // The fraction of the second is not written.
    app.server->clock = [&] { return util::Time{c.unix, 987654321, 0}; };
    // The clock hands over a time with offset 0, so the local date and the zone name in the answer
    // come from the server's own conversion.
    Reply reply = get("/api/v1/reader/config");
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, "{" + defaults + ",\"current_datetime\":\"" + c.datetime + "\",\"timezone\":\"" +
                              c.timezone + "\"}\n")
        << c.tz;
  }
}

// In the cases built by body(), the fields after the faulty one are mostly wrong as well. The
// message therefore shows which check ran first: opening time, closing time, LED colour, product
// background, price background.
TEST_F(ReaderConfigTest, UpdateChecksInOrder) {
  struct Case {
    std::string body;
    std::string error;
  };
  // The values are pasted in without escaping, so a case must not contain quotes or backslashes.
  auto body = [](std::string open, std::string close, std::string led, std::string product, std::string price) {
    return "{\"store_opening_time\":\"" + open + "\",\"store_closing_time\":\"" + close +
           "\",\"illumination_led_color\":\"" + led + "\",\"product_background_color\":\"" + product +
           "\",\"price_background_color\":\"" + price + "\"}";
  };
  // An unknown key and a number in place of a string get the same message as broken JSON, while a
  // second object after the first has its own. An empty object is valid JSON and fails at the
  // first field.
  const Case cases[] = {
      {"{", "JSON invalido ou maior que 1 MB"},
      {"{\"store_opening_time\":\"08:00\",\"timezone\":\"UTC+00:00\"}", "JSON invalido ou maior que 1 MB"},
      {"{\"store_opening_time\":8}", "JSON invalido ou maior que 1 MB"},
      {"{} {}", "envie apenas um objeto JSON"},
      {"{}", "informe um horario de abertura valido no formato HH:MM"},
      {body("24:00", "x", "x", "x", "x"), "informe um horario de abertura valido no formato HH:MM"},
      {body("8:00", "22:60", "x", "x", "x"), "informe um horario de fechamento valido no formato HH:MM"},
      {body("8:00", "22:00", "Blue", "x", "x"), "selecione uma cor de LED valida"},
      {body("8:00", "22:00", "", "x", "x"), "selecione uma cor de LED valida"},
      {body("8:00", "22:00", "red", "#GGGGGG", "x"), "informe a cor de fundo do produto no formato #RRGGBB"},
      {body("8:00", "22:00", "red", "FFFF00", "x"), "informe a cor de fundo do produto no formato #RRGGBB"},
      {body("8:00", "22:00", "red", "#FFFF00", "#12345"), "informe a cor de fundo do preco no formato #RRGGBB"},
  };
  // No request here may succeed: the final check relies on the store still holding its default
  // opening time.
  for (const auto& c : cases) {
    Reply reply = put(c.body);
    EXPECT_EQ(reply.status, 400) << c.body;
    EXPECT_EQ(errorOf(reply), c.error) << c.body;
  }
  EXPECT_EQ(store->ReaderSettings().StoreOpeningTime, "08:00");  // nothing was written
}

TEST_F(ReaderConfigTest, UpdateNormalisesAndKeepsBlankBackgrounds) {
  // Surrounding spaces and lower-case letters are put right in the colours, but a time is stored
  // as it was typed: 7:30 does not become 07:30.
  Reply first = put(
      "{\"store_opening_time\":\"7:30\",\"store_closing_time\":\"06:00\",\"illumination_led_color\":\" #00ff00 \","
      "\"product_background_color\":\"#aabbcc\",\"price_background_color\":\"#010203\"}");
  EXPECT_EQ(first.status, 200);
  EXPECT_EQ(first.body, "{\"saved\":true}\n");
  auto s = store->ReaderSettings();
  EXPECT_EQ(s.StoreOpeningTime, "7:30");
  EXPECT_EQ(s.StoreClosingTime, "06:00");  // earlier than the opening: allowed
  EXPECT_EQ(s.IlluminationLEDColor, "#00FF00");
  EXPECT_EQ(s.ProductBackgroundColor, "#AABBCC");

  // Keys match whatever their case. The product background is blank and the price background is
  // absent, and both keep the colours saved by the first update.
  Reply second = put(
      "{\"STORE_OPENING_TIME\":\"9:00\",\"store_closing_time\":\"18:00\",\"illumination_led_color\":\"rainbow\","
      "\"product_background_color\":\"  \"}");
  EXPECT_EQ(second.status, 200);
  s = store->ReaderSettings();
  EXPECT_EQ(s.StoreOpeningTime, "9:00");
  // The LED field takes either a named choice or a hexadecimal colour. Names stay in lower case,
  // and the check of updates refuses "Blue".
  EXPECT_EQ(s.IlluminationLEDColor, "rainbow");
  EXPECT_EQ(s.ProductBackgroundColor, "#AABBCC");
  EXPECT_EQ(s.PriceBackgroundColor, "#010203");
}

TEST_F(ReaderConfigTest, FailedSaveWritesNothing) {
  // The trigger goes in through a separate connection to the same file and then applies to the
  // application's writes as well.
  auto raw = catalog::sqlite::Database::open((dir / "tessalvine.db").string());
  ASSERT_TRUE(raw);
  // The fourth of the five rows fails: the three before it must not stay.
  ASSERT_TRUE(raw->execScript("CREATE TRIGGER refuse BEFORE INSERT ON settings "
                              "WHEN NEW.key = 'reader.product_background_color' "
                              "BEGIN SELECT RAISE(ABORT, 'bloqueado'); END;"));
  // Every field is valid, so the request passes all the checks and can fail only while the rows
  // are being written.
  Reply reply = put(
      "{\"store_opening_time\":\"7:30\",\"store_closing_time\":\"20:00\",\"illumination_led_color\":\"red\","
      "\"product_background_color\":\"#000000\",\"price_background_color\":\"#000000\"}");
  EXPECT_EQ(reply.status, 500);
  EXPECT_EQ(errorOf(reply), "nao foi possivel salvar as configuracoes da leitora");
  // The opening time is written before the failing row. Reading the default instead of 7:30 shows
  // that the update is saved as a whole or not at all.
  EXPECT_EQ(store->ReaderSettings().StoreOpeningTime, "08:00");
  bool logged = false;
  for (const auto& line : logs()) logged |= line.find("save reader settings: ") != std::string::npos;
  EXPECT_TRUE(logged);
}

TEST_F(ReaderConfigTest, WritingNeedsTheAdministratorWhenProtected) {
  const std::string valid =
      "{\"store_opening_time\":\"7:30\",\"store_closing_time\":\"20:00\",\"illumination_led_color\":\"red\","
      "\"product_background_color\":\"\",\"price_background_color\":\"\"}";
  httpapi::Config config;
  config.ProtectAdmin = true;
  // The restart brings the application up again with protection on; the request below carries no
  // credentials.
  restart(config);
  Reply refused = put(valid);
  EXPECT_EQ(refused.status, 401);
  // The refusal is plain text and not the JSON error object of the other answers, so the body is
  // compared directly instead of through errorOf().
  EXPECT_EQ(refused.body, "autenticacao administrativa necessaria\n");
  EXPECT_EQ(refused.header("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_EQ(get("/api/v1/reader/config").status, 200);  // reading stays public

  // Without an argument the protection is off again, so the same body is accepted and the DELETE
  // gets as far as the check of the method.
  restart();
  EXPECT_EQ(put(valid).status, 200);
  Reply wrong = call("DELETE", "/api/v1/reader/config");
  EXPECT_EQ(wrong.status, 405);
  EXPECT_EQ(wrong.header("Allow"), "GET, PUT");
}

}  // namespace
}  // namespace api_test
