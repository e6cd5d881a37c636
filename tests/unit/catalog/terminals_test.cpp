/*
 * Checks how the store keeps the terminals that report to it, and the display settings sent under
 * reader. keys. RecordTerminal takes the id a terminal had before, or an empty string, and the
 * terminal as it is now; the tests follow it through insert, change of id, update and the cap on
 * rows. The settings tests cover the default for each member and a save that takes effect whole or
 * not at all.
 */
#include <vector>

#include "store_fixture.h"

namespace catalog_test {
namespace {

// Only one time is passed and the fifth member keeps its default, so the store itself must keep
// FirstSeen apart from LastSeen.
catalog::Terminal terminal(std::string id, std::string name, std::string ip, std::string firmware, util::Time seen) {
  return catalog::Terminal{std::move(id), std::move(name), std::move(ip), std::move(firmware), {}, seen};
}

TEST_F(StoreTest, RecordTerminalInsertsThenUpdatesKeepingFirstSeen) {
  util::Time first = clock;
  ASSERT_TRUE(store->RecordTerminal("", terminal("ip-10.0.0.5", "Terminal 10.0.0.5", "10.0.0.5", "", first)));
  util::Time later = first.addSeconds(90);
  ASSERT_TRUE(store->RecordTerminal("ip-10.0.0.5", terminal("caixa-1", "Caixa 1", "10.0.0.5", "1.2.0", first)));
  // The former id went with the call before, yet this still updates caixa-1 by its own id and adds
  // no second row. The empty firmware replaces 1.2.0: blanks are written, not skipped.
  ASSERT_TRUE(store->RecordTerminal("ip-10.0.0.5", terminal("caixa-1", "Caixa", "10.0.0.6", "", later)));

  auto terminals = store->Terminals();
  ASSERT_TRUE(terminals);
  ASSERT_EQ(terminals->size(), 1u);
  const auto& t = terminals->at(0);
  EXPECT_EQ(t.ID, "caixa-1");
  EXPECT_EQ(t.Name, "Caixa");
  EXPECT_EQ(t.IP, "10.0.0.6");
  EXPECT_EQ(t.Firmware, "");
  EXPECT_EQ(t.FirstSeen, first);
  EXPECT_EQ(t.LastSeen, later);
}

TEST_F(StoreTest, TerminalsCappedAt500) {
  // One transaction around the 500 inserts saves a commit for each row.
  exec("BEGIN");
  for (int i = 0; i < catalog::maxTerminals; ++i) {
    std::string id = "t" + std::to_string(i);
    exec("INSERT INTO terminals VALUES ('" + id + "', '" + id + "', '10.0.0.1', '', '" + at(0) + "', '" + at(0) + "')");
  }
  exec("COMMIT");
  // Moves the clock so that the last_seen written for t7 below differs from the inserted one.
  advance(30);
  // At the cap a new id is dropped without an error: the call succeeds and the count shows no row.
  // An id already present, like t7, is still updated.
  EXPECT_TRUE(store->RecordTerminal("", terminal("newcomer", "N", "10.0.0.2", "", clock)));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM terminals WHERE id = 'newcomer'"), "0");
  EXPECT_TRUE(store->RecordTerminal("", terminal("t7", "Renamed", "10.0.0.3", "2.0", clock)));
  EXPECT_EQ(scalar("SELECT name || ' ' || ip || ' ' || last_seen FROM terminals WHERE id = 't7'"),
            "Renamed 10.0.0.3 " + at(0));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM terminals"), "500");

  // Removing one row makes room again.
  ASSERT_TRUE(store->RecordTerminal("t0", terminal("newcomer", "N", "10.0.0.2", "", clock)));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM terminals WHERE id IN ('t0', 'newcomer')"), "1");
}

TEST_F(StoreTest, TerminalsOrderedByNameThenIdInByteOrder) {
  for (const auto& [id, name] : std::vector<std::pair<std::string, std::string>>{
           {"3", "balcao"}, {"2", "Caixa"}, {"1", "Caixa"}, {"4", "Adega"}}) {
    ASSERT_TRUE(store->RecordTerminal("", terminal(id, name, "10.0.0.1", "", clock)));
  }
  auto terminals = store->Terminals();
  ASSERT_TRUE(terminals);
  std::vector<std::string> ids;
  for (const auto& t : *terminals) ids.push_back(t.ID);
  // In byte order capitals come before small letters, so Adega and both Caixa rows precede balcao,
  // and the two equal names fall back to id: 4, 1, 2, 3.
  EXPECT_EQ(ids, (std::vector<std::string>{"4", "1", "2", "3"}));
}

TEST_F(StoreTest, DeleteTerminalSaysWhetherARowWent) {
  ASSERT_TRUE(store->RecordTerminal("", terminal("caixa-1", "Caixa", "10.0.0.1", "", clock)));
  EXPECT_EQ(store->DeleteTerminal("caixa-1").value(), true);
  // Deleting a missing id is a success that holds false. value() is needed because the result's
  // own truth only says whether the call worked.
  EXPECT_EQ(store->DeleteTerminal("caixa-1").value(), false);
  EXPECT_TRUE(store->Terminals()->empty());
}

TEST_F(StoreTest, ReaderSettingsDefaultPerMember) {
  auto fresh = store->ReaderSettings();
  EXPECT_EQ(fresh.StoreOpeningTime, "08:00");
  EXPECT_EQ(fresh.StoreClosingTime, "22:00");
  EXPECT_EQ(fresh.IlluminationLEDColor, "blue");
  EXPECT_EQ(fresh.ProductBackgroundColor, "#FFFF00");
  EXPECT_EQ(fresh.PriceBackgroundColor, "#FFFFFF");

  ASSERT_TRUE(store->PutSetting("reader.store_opening_time", "7:30"));
  // An empty stored value counts as unset here and gives the default, although Setting would
  // return it as an empty string.
  ASSERT_TRUE(store->PutSetting("reader.illumination_led_color", ""));
  auto mixed = store->ReaderSettings();
  EXPECT_EQ(mixed.StoreOpeningTime, "7:30");
  EXPECT_EQ(mixed.IlluminationLEDColor, "blue");
}

TEST_F(StoreTest, SaveReaderSettingsWritesAllFiveOrNone) {
  catalog::ReaderSettings wanted{"7:30", "21:00", "rainbow", "#00FF00", "#000000"};
  ASSERT_TRUE(store->SaveReaderSettings(wanted));
  auto saved = store->ReaderSettings();
  EXPECT_EQ(saved.StoreOpeningTime, "7:30");
  EXPECT_EQ(saved.StoreClosingTime, "21:00");
  EXPECT_EQ(saved.IlluminationLEDColor, "rainbow");
  EXPECT_EQ(saved.ProductBackgroundColor, "#00FF00");
  EXPECT_EQ(saved.PriceBackgroundColor, "#000000");
  EXPECT_EQ(store->Setting("reader.price_background_color"), std::optional<std::string>("#000000"));

  // The trigger fires on UPDATE alone, so it needs the rows saved above, and a save that updates
  // them in place; a REPLACE would delete and insert without firing it.
  exec("CREATE TRIGGER refuse_price BEFORE UPDATE ON settings WHEN NEW.key = 'reader.price_background_color'"
       " BEGIN SELECT RAISE(ABORT, 'refused'); END");
  EXPECT_FALSE(store->SaveReaderSettings(catalog::ReaderSettings{}));
  // The old opening time shows that the refusal of one key undid the writes to the others.
  EXPECT_EQ(store->ReaderSettings().StoreOpeningTime, "7:30");
}

}  // namespace
}  // namespace catalog_test
