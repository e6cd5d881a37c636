// The terminal registry (recording on the way in, listing with the online rule, removal) and the
// set-up walk-through's information.
#include <string>
#include <vector>

#include <boost/json/serialize.hpp>

#include "api/api_fixture.h"
#include "catalog/sqlite.h"
#include "httpapi/terminal/terminals.h"

namespace api_test {
namespace {

// White space at the ends goes first, then everything except printable ASCII, and the slash as
// well, and only then is the text cut to max characters. The order shows in the result: a space
// uncovered by a dropped letter stays, and dropped characters do not use up the limit.
TEST(CleanHeader, TrimsThenDropsThenCuts) {
  struct Case {
    std::string value;
    size_t max;
    std::string want;
  };
  const Case cases[] = {
      {"  leitor/01 ", 32, "leitor01"},
      {"caixa\xc3\xa9 2", 32, "caixa 2"},
      // Dropping after trimming can leave a space at either end.
      {"\xc3\xa9 x \xc3\xa9", 32, " x "},
      {"\u00a0a\tb\u3000", 32, "ab"},  // white space is trimmed as Unicode; inside, the tab is dropped
      {std::string(50, 'n'), 40, std::string(40, 'n')},
      {"a\x7f~", 32, "a~"},
      {"", 20, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(httpapi::cleanHeader(c.value, c.max), c.want) << c.value;
}

// A terminal seen exactly 300 seconds ago is still online. The comparison includes the fraction of
// the second, so one nanosecond more is enough to make it offline.
TEST(TerminalOnline, FiveMinutesIsTheBoundary) {
  const util::Time now{1740848709, 0, 0};
  EXPECT_TRUE(httpapi::terminalOnline(now.addSeconds(-300), now));
  EXPECT_FALSE(httpapi::terminalOnline(now.addSeconds(-301), now));
  EXPECT_FALSE(httpapi::terminalOnline(util::Time{now.unixSeconds - 300, 0, 0}, util::Time{now.unixSeconds, 1, 0}));
  EXPECT_TRUE(httpapi::terminalOnline(now.addSeconds(3600), now));  // a clock ahead of ours
}

// The tests send requests with terminal headers and then look at the registry through the listing.
// The server's clock is under their control, so times seen and the online rule can be checked to
// the second.
class TerminalsTest : public ApiTest {
protected:
  void SetUp() override {
    start();
    // The clock reads the member at each call, so a test moves the server's time just by adding to
    // clockSeconds.
    app.server->clock = [this] { return util::Time{clockSeconds.load(), 0, 0}; };
  }

  // The listing's terminals as parsed JSON objects.
  boost::json::array listed() {
    // This request carries no terminal headers and is outside the terminal API, so looking at the
    // registry does not change it.
    Reply reply = get("/api/terminals");
    EXPECT_EQ(reply.status, 200);
    return parsed(reply).as_object().at("terminals").as_array();
  }

  // Atomic, because the test moves the time while the server's threads may be reading it.
  std::atomic<int64_t> clockSeconds{1740848709};  // 2025-03-01T17:05:09Z
};

// The barcode is empty and the lookup is refused, yet the terminal is recorded: registration does
// not depend on the outcome. The identifier is written as two literals because a hexadecimal
// escape would otherwise take in the digit 1 that follows it.
TEST_F(TerminalsTest, IdentifiedTerminalIsRecordedWithCleanedHeaders) {
  get("/api/v1/price?barcode=", {{"X-Terminal-ID", "  caixa/0\xc3\xa9" "1  "},
                                  {"X-Terminal-Name", std::string(50, 'N')},
                                  {"X-Firmware-Version", "v1.2.3-build/2025-03-01-extra"}});
  auto terminals = listed();
  ASSERT_EQ(terminals.size(), 1u);
  // The name is cut at 40 characters and the firmware at 20. The slash is dropped before the cut,
  // which is why the firmware ends at "03-".
  EXPECT_EQ(boost::json::serialize(terminals[0]),
            "{\"id\":\"caixa01\",\"name\":\"" + std::string(40, 'N') +
                "\",\"ip\":\"127.0.0.1\",\"firmware\":\"v1.2.3-build2025-03-\","
                "\"first_seen\":\"2025-03-01T17:05:09Z\",\"last_seen\":\"2025-03-01T17:05:09Z\",\"online\":true}");
}

TEST_F(TerminalsTest, AnonymousTerminalIsReplacedByItsIdentifiedRecord) {
  // Without an identifier, this User-Agent is what marks the request as coming from a terminal,
  // and the record is named after the IP address.
  const HeaderList esp32 = {{"User-Agent", "ESP32HTTPClient/1.0"}};
  EXPECT_EQ(get("/healthz", esp32).status, 200);
  auto terminals = listed();
  ASSERT_EQ(terminals.size(), 1u);
  EXPECT_EQ(terminals[0].at("id"), "ip-127.0.0.1");
  EXPECT_EQ(terminals[0].at("name"), "Terminal 127.0.0.1");
  EXPECT_EQ(terminals[0].at("firmware"), "");

  // A minute passes so that the two records can be told apart by their first_seen.
  clockSeconds += 60;
  // A preflight counts as terminal traffic too. It comes from the same address, so the identified
  // record takes the place of the ip- one instead of standing beside it.
  call("OPTIONS", "/api/v1/price", "", {{"X-Terminal-ID", "caixa1"}, {"X-Firmware-Version", "2.0"}});
  terminals = listed();
  ASSERT_EQ(terminals.size(), 1u);
  EXPECT_EQ(terminals[0].at("id"), "caixa1");
  EXPECT_EQ(terminals[0].at("firmware"), "2.0");
  // The identified record starts its own history and does not inherit 17:05:09 from the one it
  // replaced.
  EXPECT_EQ(terminals[0].at("first_seen"), "2025-03-01T17:06:09Z");

  // Every recorded request overwrites the name and the firmware.
  get("/api/v1/unknown", {{"X-Terminal-ID", "caixa1"}, {"X-Terminal-Name", "Caixa"}});
  get("/api/v1/reader/config", {{"X-Terminal-ID", "caixa1"}});
  terminals = listed();
  ASSERT_EQ(terminals.size(), 1u);
  // The last request had no name and no firmware header, so "Caixa" gives way to the name built
  // from the address, and the firmware stays empty.
  EXPECT_EQ(terminals[0].at("name"), "Terminal 127.0.0.1");
  EXPECT_EQ(terminals[0].at("firmware"), "");
}

// Each request fails one condition: a browser without an identifier, the terminal User-Agent in
// the wrong case, and twice an identifier on a path that is not for terminals.
TEST_F(TerminalsTest, OnlyTerminalTrafficIsRecorded) {
  get("/healthz", {{"User-Agent", "Mozilla/5.0"}});
  get("/api/v1/price?barcode=1", {{"User-Agent", "esp32httpclient"}});
  get("/api/terminals", {{"X-Terminal-ID", "painel"}});  // not terminal API
  get("/", {{"X-Terminal-ID", "painel"}});
  EXPECT_TRUE(listed().empty());
}

TEST_F(TerminalsTest, FullRegistryKeepsUpdatingKnownTerminals) {
  // Fills the registry to its limit of 500 directly through the store, which spares the test 500
  // requests.
  for (int i = 0; i < 500; ++i) {
    catalog::Terminal t{"t" + std::to_string(i), "T", "10.0.0.1", "", {}, util::Time{clockSeconds.load(), 0, 0}};
    ASSERT_TRUE(store->RecordTerminal("", t));
  }
  // A terminal that finds the registry full is still served; it is just not recorded.
  EXPECT_EQ(get("/healthz", {{"X-Terminal-ID", "novo"}}).status, 200);
  EXPECT_EQ(get("/healthz", {{"X-Terminal-ID", "t7"}, {"X-Terminal-Name", "Renomeado"}}).status, 200);
  auto terminals = *store->Terminals();
  ASSERT_EQ(terminals.size(), 500u);
  // The other 499 are all named "T", and "Renomeado" sorts before it, so the renamed terminal
  // leads the list.
  EXPECT_EQ(terminals.front().ID, "t7");
  EXPECT_EQ(terminals.front().Name, "Renomeado");
  for (const auto& t : terminals) EXPECT_NE(t.ID, "novo");
}

TEST_F(TerminalsTest, FailedRecordingIsLoggedAndTheLookupStillAnswers) {
  ASSERT_TRUE(store->Upsert(catalog::Product{"789", "Cafe", 12.5, "un", {}}));
  auto raw = catalog::sqlite::Database::open((dir / "tessalvine.db").string());
  ASSERT_TRUE(raw);
  // The trigger blocks new rows in terminals alone, so the product lookup and its history still
  // work.
  ASSERT_TRUE(raw->execScript("CREATE TRIGGER refuse BEFORE INSERT ON terminals "
                              "BEGIN SELECT RAISE(ABORT, 'disco cheio'); END;"));
  // Recording the terminal is secondary to the lookup: when it fails, the price is answered as
  // usual and the error goes to the log.
  Reply reply = get("/api/v1/price?barcode=789", {{"X-Terminal-ID", "caixa1"}});
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(parsed(reply).as_object().at("formatted_price"), "R$ 12,50");
  bool logged = false;
  for (const auto& line : logs()) logged |= line.find("record terminal: ") != std::string::npos;
  EXPECT_TRUE(logged);
}

TEST_F(TerminalsTest, ListingComputesOnlineAgainstItsNow) {
  get("/healthz", {{"X-Terminal-ID", "b"}, {"X-Terminal-Name", "Caixa"}});
  // Two terminals share a name but were seen one second apart, which puts them on either side of
  // the limit after the next step.
  clockSeconds += 1;
  get("/healthz", {{"X-Terminal-ID", "a"}, {"X-Terminal-Name", "Caixa"}});
  clockSeconds += 300;  // "a" was seen exactly five minutes ago, "b" five minutes and a second

  Reply reply = get("/api/terminals");
  ASSERT_EQ(reply.status, 200);
  auto answer = parsed(reply).as_object();
  EXPECT_EQ(answer.at("offline_after_minutes"), 5);
  util::Time now;
  ASSERT_TRUE(util::parseRFC3339(answer.at("now").as_string(), now));
  EXPECT_EQ(now.unixSeconds, clockSeconds.load());
  // The clock supplies offset 0, so this checks that the listing gives its time in the machine's
  // zone.
  EXPECT_EQ(now.offsetSeconds, util::toLocal(now).offsetSeconds);
  auto terminals = answer.at("terminals").as_array();
  ASSERT_EQ(terminals.size(), 2u);
  EXPECT_EQ(terminals[0].at("id"), "a");  // same name: by id
  EXPECT_EQ(terminals[0].at("online"), true);
  EXPECT_EQ(terminals[1].at("id"), "b");
  EXPECT_EQ(terminals[1].at("online"), false);
  // Parsing loses nothing but the order of the keys, so the place of "now" is checked on the raw
  // text.
  EXPECT_EQ(reply.body.substr(0, 7), "{\"now\":");
}

TEST_F(TerminalsTest, EmptyListingIsAnEmptyArray) {
  Reply reply = get("/api/terminals");
  // With no terminals the list must be [] and not null, and the closing brace shows that it is the
  // last key.
  EXPECT_NE(reply.body.find(",\"terminals\":[]}"), std::string::npos) << reply.body;
}

TEST_F(TerminalsTest, DeletionAndItsErrors) {
  // An identifier that ends up with a leading space is used as it is, not trimmed.
  get("/healthz", {{"X-Terminal-ID", "\xc3\xa9 x"}});
  // Trimming stops at the accented letter; dropping that letter afterwards leaves the space in
  // front.
  ASSERT_EQ(listed()[0].at("id"), " x");

  // The %20 in the path is decoded to that space, and the identifier must match as it is: trimmed
  // to "x", it would name no terminal.
  Reply removed = call("DELETE", "/api/terminals/%20x");
  EXPECT_EQ(removed.status, 204);
  EXPECT_EQ(removed.body, "");
  EXPECT_TRUE(listed().empty());

  Reply again = call("DELETE", "/api/terminals/%20x");
  EXPECT_EQ(again.status, 404);
  EXPECT_EQ(errorOf(again), "terminal nao encontrado");

  // An identifier is exactly one path segment. Neither an empty one nor one with a slash reaches
  // the deletion, so the answer is the plain text 404 and not the JSON error for an unknown
  // terminal.
  for (auto target : {"/api/terminals/", "/api/terminals/a/b"}) {
    Reply reply = call("DELETE", target);
    EXPECT_EQ(reply.status, 404) << target;
    EXPECT_EQ(reply.body, "404 page not found\n") << target;
  }
  // No terminal x exists, but the method is checked first, so this is a 405 and not a 404.
  Reply wrongItemMethod = get("/api/terminals/x");
  EXPECT_EQ(wrongItemMethod.status, 405);
  EXPECT_EQ(wrongItemMethod.header("Allow"), "DELETE");
  Reply wrongListMethod = call("POST", "/api/terminals");
  EXPECT_EQ(wrongListMethod.status, 405);
  EXPECT_EQ(wrongListMethod.header("Allow"), "GET");
}

TEST_F(TerminalsTest, StoreFailuresAnswer500) {
  auto raw = catalog::sqlite::Database::open((dir / "tessalvine.db").string());
  ASSERT_TRUE(raw);
  // SQLite fires this trigger per deleted row, so a terminal has to be recorded before the DELETE;
  // without a row nothing would abort.
  ASSERT_TRUE(raw->execScript("CREATE TRIGGER refuse BEFORE DELETE ON terminals "
                              "BEGIN SELECT RAISE(ABORT, 'bloqueado'); END;"));
  get("/healthz", {{"X-Terminal-ID", "x"}});
  Reply reply = call("DELETE", "/api/terminals/x");
  EXPECT_EQ(reply.status, 500);
  EXPECT_EQ(errorOf(reply), "nao foi possivel excluir o terminal");

  // Lifts the first failure and sets up the next: with the table renamed, the listing's query
  // itself fails.
  ASSERT_TRUE(raw->execScript("DROP TRIGGER refuse; ALTER TABLE terminals RENAME TO gone;"));
  Reply listing = get("/api/terminals");
  EXPECT_EQ(listing.status, 500);
  EXPECT_EQ(errorOf(listing), "nao foi possivel listar os terminais");
  bool logged = false;
  for (const auto& line : logs()) logged |= line.find("list terminals: ") != std::string::npos;
  EXPECT_TRUE(logged);
}

TEST_F(TerminalsTest, GuardedWhenProtected) {
  httpapi::Config config;
  config.ProtectAdmin = true;
  restart(config);
  for (auto target : {"/api/terminals", "/api/tutorial"}) {
    Reply reply = get(target);
    EXPECT_EQ(reply.status, 401) << target;
    EXPECT_EQ(reply.body, "autenticacao administrativa necessaria\n") << target;
  }
  // The terminal does not exist, yet the answer is 401: the administrator check comes before any
  // look at the registry.
  EXPECT_EQ(call("DELETE", "/api/terminals/x").status, 401);
}

// Checks the set-up information against a fixed list of addresses, since the machine's real ones
// would differ from one computer to another.
class TutorialTest : public ApiTest {
protected:
  void SetUp() override {
    httpapi::Config config;
    config.localIPv4Addresses = [] { return std::vector<std::string>{"192.168.0.10", "10.1.1.1"}; };
    start(config);
  }

  // Hands the request straight to the application, so the Host header can be chosen freely. The
  // headers of the response are not copied, so the returned reply is good for its status and body
  // only.
  Reply tutorialWithHost(const std::string& host) {
    auto r = request("GET", "/api/tutorial");
    r.headers.set("Host", host);
    http::Response response;
    app.ServeHTTP(r, response);
    return Reply{response.status, {}, response.body};
  }
};

TEST_F(TutorialTest, AddressesPortAndCompletion) {
  Reply reply = get("/api/tutorial");
  EXPECT_EQ(reply.status, 200);
  // The addresses keep the order in which the configuration gives them, and the port is written as
  // a string.
  EXPECT_EQ(reply.body, "{\"addresses\":[\"192.168.0.10\",\"10.1.1.1\"],\"done\":false,\"port\":\"" +
                            std::to_string(server->port()) + "\"}\n");

  // The body is not JSON and is accepted all the same: the PUT itself marks the walk-through as
  // done.
  Reply saved = call("PUT", "/api/tutorial", "ignored");
  EXPECT_EQ(saved.status, 200);
  EXPECT_EQ(saved.body, "{\"done\":true}\n");
  // The mark is stored as a setting, which the next GET turns into true.
  EXPECT_EQ(store->Setting("tutorial_done"), std::optional<std::string>("done"));
  EXPECT_EQ(parsed(get("/api/tutorial")).as_object().at("done"), true);

  Reply wrong = call("POST", "/api/tutorial");
  EXPECT_EQ(wrong.status, 405);
  EXPECT_EQ(wrong.header("Allow"), "GET, PUT");
}

// A Host without a port gives 8080. The colons inside the brackets of an IPv6 address must not be
// taken for the start of a port, so "[::1]" gives 8080 as well and "[::1]:81" gives 81.
TEST_F(TutorialTest, PortComesFromTheHostHeader) {
  struct Case {
    std::string host;
    std::string port;
  };
  // Loopback names: the test's server listens on loopback, where any other Host is refused.
  const Case cases[] = {{"127.0.0.1", "8080"}, {"localhost:9000", "9000"}, {"[::1]:81", "81"}, {"[::1]", "8080"}};
  for (const auto& c : cases) {
    Reply reply = tutorialWithHost(c.host);
    EXPECT_EQ(parsed(reply).as_object().at("port"), c.port.c_str()) << c.host;
  }
}

TEST_F(TutorialTest, NoAddressesIsAnEmptyList) {
  // Starts again without the addresses that SetUp configured; the key must still be there, holding
  // an empty array.
  restart();
  EXPECT_EQ(parsed(get("/api/tutorial")).as_object().at("addresses").as_array().size(), 0u);
}

}  // namespace
}  // namespace api_test
