// Import schedules: the endpoints, and the scheduler's claims and runs driven with the server's clock.
#include <boost/json/serialize.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "api/api_fixture.h"
#include "httpapi/imports/schedules.h"
#include "httpapi/imports/state.h"
#include "util/context.h"

namespace api_test {
namespace {

using namespace std::chrono_literals;

// These tests drive import schedules through HTTP requests and through direct calls to
// claimDueImports and runScheduledImport, while the server reads a clock that the test sets. The
// usual path is to save a profile or use the id "bling", PUT a rule, move the clock to or past the
// next run, claim, run, and read the entry back with GET. The order matters: a claim marks the id
// as running and moves its next run forward, and the mark holds off further claims until
// runScheduledImport ends. The last test leaves both steps to RunScheduler on its own thread.
const util::Error blingBusy = util::Error::sentinel("importacao ja em andamento");

// The instant at which the local clock reads text ("2025-03-04T06:00:00"): the tests hold in any zone.
util::Time wall(const std::string& text) { return util::fromLocalWall(util::parseTime(text + "Z").unixSeconds); }

// Waits for cond, checking often, up to a deadline generous enough for a busy machine.
template <class F>
bool eventually(F cond) {
  // The steady clock keeps this deadline independent of the instant that setNow gives the server.
  auto deadline = std::chrono::steady_clock::now() + 30s;
  while (std::chrono::steady_clock::now() < deadline) {
    if (cond()) return true;
    std::this_thread::sleep_for(5ms);
  }
  // A last look after the deadline, since the condition may have become true during the final
  // sleep.
  return cond();
}

class SchedulesTest : public ApiTest {
protected:
  // The hooks belong to the server that start() brings up, so they are set after it.
  void SetUp() override {
    start();
    // Reads the shared instant under clockMu, because runs and the scheduler loop may ask for the
    // time on other threads while a test moves it.
    server().clock = [this] {
      std::lock_guard lock(clockMu);
      return now;
    };
    server().imports->bling.busy = blingBusy;
    // Asked anew on each call, so a test can connect Bling between two requests by setting
    // blingConnected.
    server().imports->bling.connected = [this](httpapi::Server&) { return blingConnected.load(); };
  }

  httpapi::Server& server() { return *app.server; }
  void setNow(const char* text) {
    std::lock_guard lock(clockMu);
    now = wall(text);
  }

  // Saving a profile through the API also imports its list at once, so the products are in the
  // store before any scheduled run. The profile keeps the file's path, not its content: a test
  // that rewrites lista.csv changes what the next run reads.
  std::string profile(const std::string& csv) {
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // POST makes the server read it.
    std::ofstream(dir / "lista.csv", std::ios::binary) << csv;
    // serialize quotes and escapes the path, which may hold backslashes. The mapping counts
    // columns from 0, matching codigo, nome and preco; the list has no unit column, hence -1.
    std::string body = R"({"profile":{"name":"Fornecedor","source":"csv","file_path":)" +
                       boost::json::serialize(boost::json::value((dir / "lista.csv").string())) +
                       R"(,"database":{"type":"","query":""},"mapping":{"barcode":0,"name":1,"price":2,"unit":-1}}})";
    Reply reply = call("POST", "/api/import/profiles", body);
    EXPECT_EQ(reply.status, 200) << reply.body;
    return std::string(parsed(reply).as_object().at("id").as_string());
  }
  Reply put(const std::string& id, const std::string& rule) { return call("PUT", "/api/import/schedules/" + id, rule); }
  // Log lines whose message (after the date and time) is message.
  int logged(const std::string& message) {
    int n = 0;
    for (const auto& line : logs()) n += line.ends_with(" " + message + "\n");
    return n;
  }
  // Gives an empty object when the id has no schedule, so contains() is then false for every key
  // while at() throws. A check that a key is absent therefore passes for a removed schedule too.
  boost::json::object entry(const std::string& id) {
    auto all = parsed(get("/api/import/schedules")).as_object();
    return all.contains(id) ? all.at(id).as_object() : boost::json::object{};
  }

  std::mutex clockMu;
  // Guarded by clockMu. At 10:00 a daily 06:00 rule has already passed for the day, so its next
  // run falls on the 4th.
  util::Time now = wall("2025-03-03T10:00:00");
  std::atomic<bool> blingConnected{false};
};

const std::string list = "codigo;nome;preco\n1;Arroz;10,00\n2;Feijao;8,50\n";

TEST_F(SchedulesTest, PutStoresTheRuleWithItsNextRun) {
  std::string id = profile(list);
  struct Case {
    std::string id, body;
    int status;
    std::string message;
  };
  // Each refused PUT must leave no entry behind, which the GET after the loop confirms. Bling is
  // refused here because blingConnected is still false; the same id is accepted later in the test.
  const std::vector<Case> cases = {
      {id, "{", 400, "JSON invalido ou maior que 1 MB"},
      {id, R"({"frequency":"daily","time":"24:00"})", 400, "informe um horario valido no formato HH:MM"},
      {id, R"({"frequency":"hourly","time":"10:00","interval_hours":5})", 400, "selecione um intervalo de horas valido"},
      {"nao-existe", R"({"frequency":"daily","time":"06:00"})", 404, "importacao salva nao encontrada"},
      {"bling", R"({"frequency":"daily","time":"06:00"})", 400, "conecte-se ao Bling antes de agendar"},
  };
  for (const auto& c : cases) {
    Reply reply = put(c.id, c.body);
    EXPECT_EQ(reply.status, c.status) << c.body;
    EXPECT_EQ(errorOf(reply), c.message) << c.body;
  }
  EXPECT_EQ(get("/api/import/schedules").body, "{}\n");

  // Weekday 9 does not exist, yet a daily rule is accepted with it and gives it back unchanged.
  Reply stored = put(id, R"({"frequency":"daily","time":"06:00","weekdays":[9]})");
  ASSERT_EQ(stored.status, 200) << stored.body;
  auto answer = parsed(stored).as_object();
  EXPECT_EQ(answer.at("schedule"), boost::json::parse(R"({"frequency":"daily","time":"06:00","weekdays":[9]})"));
  EXPECT_EQ(util::parseTime(answer.at("next_run").as_string()), wall("2025-03-04T06:00:00"));
  EXPECT_EQ(answer.at("last_imported"), 0);
  EXPECT_FALSE(answer.contains("last_run"));
  // The PUT answer and the entry in the GET list have the same content.
  EXPECT_EQ(entry(id), answer);

  blingConnected = true;
  EXPECT_EQ(put("bling", R"({"frequency":"hourly","time":"00:15","interval_hours":1})").status, 200);
  EXPECT_EQ(parsed(get("/api/import/schedules")).as_object().size(), 2u);

  EXPECT_EQ(call("DELETE", "/api/import/schedules/bling").status, 204);
  EXPECT_EQ(call("DELETE", "/api/import/schedules/bling").status, 204);  // also when there is none
  EXPECT_EQ(parsed(get("/api/import/schedules")).as_object().size(), 1u);

  EXPECT_EQ(call("GET", "/api/import/schedules/" + id).header("Allow"), "PUT, DELETE");
  EXPECT_EQ(call("POST", "/api/import/schedules").header("Allow"), "GET");
  // An empty id and an id containing a slash match no route, so the answer is the plain-text 404
  // and not a JSON error.
  EXPECT_EQ(call("PUT", "/api/import/schedules/").body, "404 page not found\n");
  EXPECT_EQ(call("PUT", "/api/import/schedules/a/b").body, "404 page not found\n");
}

// An entry two days overdue runs once at the first claim; its next run is the next occurrence after
// that claim, and a claim while it runs does not start it again.
TEST_F(SchedulesTest, ClaimRunAndRecord) {
  std::string id = profile(list);
  // Set at 05:00 on the 1st, the rule is first due at 06:00 that same day. Moving the clock to the
  // 3rd then leaves it two days overdue.
  setNow("2025-03-01T05:00:00");
  ASSERT_EQ(put(id, R"({"frequency":"daily","time":"06:00"})").status, 200);

  setNow("2025-03-03T10:00:00");
  const util::Time claimedAt = util::toLocal(server().clock());
  EXPECT_EQ(httpapi::claimDueImports(server(), claimedAt), std::vector<std::string>{id});
  EXPECT_EQ(util::parseTime(entry(id).at("next_run").as_string()), wall("2025-03-04T06:00:00"));
  // By the 5th the next run of the 4th at 06:00 has passed, so only the running mark keeps this
  // claim empty.
  EXPECT_TRUE(httpapi::claimDueImports(server(), wall("2025-03-05T10:00:00")).empty());  // running

  // Five seconds after the claim, so that last_run can be told apart from the claim's instant: it
  // takes the clock of the run.
  setNow("2025-03-03T10:00:05");
  httpapi::runScheduledImport(server(), id, util::Context());
  auto recorded = entry(id);
  EXPECT_EQ(util::parseTime(recorded.at("last_run").as_string()), wall("2025-03-03T10:00:05"));
  EXPECT_EQ(recorded.at("last_imported"), 2);
  EXPECT_FALSE(recorded.contains("last_error"));
  EXPECT_EQ(store->Count(), 2);
  EXPECT_TRUE(httpapi::claimDueImports(server(), wall("2025-03-03T10:00:25")).empty());  // not due
  // Succeeds only because the run above cleared the running mark. It also claims the entry for the
  // failing run that follows.
  EXPECT_EQ(httpapi::claimDueImports(server(), wall("2025-03-04T12:00:00")), std::vector<std::string>{id});

  // A failure is recorded in place of the last outcome; PUT keeps it.
  std::ofstream(dir / "lista.csv", std::ios::binary) << "codigo;nome;preco\n1;Arroz;x\n";
  httpapi::runScheduledImport(server(), id, util::Context());
  recorded = entry(id);
  EXPECT_EQ(recorded.at("last_error"), "preco invalido na linha 2");
  EXPECT_EQ(recorded.at("last_imported"), 0);
  ASSERT_EQ(put(id, R"({"frequency":"weekly","time":"07:00","weekdays":[1]})").status, 200);
  EXPECT_EQ(entry(id).at("last_error"), "preco invalido na linha 2");
  EXPECT_EQ(entry(id).at("last_run"), recorded.at("last_run"));

  EXPECT_EQ(logged("scheduled import \"" + id + "\": 2 products"), 1);
  EXPECT_EQ(logged("scheduled import \"" + id + "\": preco invalido na linha 2"), 1);
}

TEST_F(SchedulesTest, ABusyBlingImportIsRetriedWithItsLastOutcomeKept) {
  blingConnected = true;
  std::atomic<int> calls{0};
  // The first call imports 7 products; later calls report busy. The error comes wrapped, so it has
  // to be recognised by the sentinel inside it and not by its text.
  server().imports->bling.run = [&](httpapi::Server&, const util::Context&) -> util::Result<size_t> {
    if (++calls == 1) return size_t{7};
    return blingBusy.wrap("bling");
  };
  ASSERT_EQ(put("bling", R"({"frequency":"daily","time":"09:00"})").status, 200);
  setNow("2025-03-04T09:00:01");
  ASSERT_EQ(httpapi::claimDueImports(server(), server().clock()).size(), 1u);
  httpapi::runScheduledImport(server(), "bling", util::Context());
  auto first = entry("bling");
  EXPECT_EQ(first.at("last_imported"), 7);

  setNow("2025-03-05T09:00:03");
  ASSERT_EQ(httpapi::claimDueImports(server(), server().clock()).size(), 1u);
  setNow("2025-03-05T09:00:04");
  httpapi::runScheduledImport(server(), "bling", util::Context());
  auto busy = entry("bling");
  // The claim had moved the next run to the 6th at 09:00. The busy result brings it back to the
  // clock of the run, 09:00:04 on the 5th, so the import does not wait a whole day.
  EXPECT_EQ(util::parseTime(busy.at("next_run").as_string()), wall("2025-03-05T09:00:04"));
  EXPECT_EQ(busy.at("last_run"), first.at("last_run"));
  EXPECT_EQ(busy.at("last_imported"), 7);
  EXPECT_FALSE(busy.contains("last_error"));
  // Due again at the next tick.
  EXPECT_EQ(httpapi::claimDueImports(server(), wall("2025-03-05T09:00:24")).size(), 1u);
}

TEST_F(SchedulesTest, AScheduleRemovedDuringItsRunRecordsNothing) {
  blingConnected = true;
  // These four hold the import inside its hook until the test releases it. The run's thread uses
  // them by reference, so it must be joined before they go out of scope.
  std::mutex mu;
  std::condition_variable cv;
  bool entered = false, release = false;
  server().imports->bling.run = [&](httpapi::Server&, const util::Context&) -> util::Result<size_t> {
    std::unique_lock lock(mu);
    entered = true;
    cv.notify_all();
    cv.wait(lock, [&] { return release; });
    return size_t{3};
  };
  ASSERT_EQ(put("bling", R"({"frequency":"daily","time":"09:00"})").status, 200);
  setNow("2025-03-04T09:00:01");
  ASSERT_EQ(httpapi::claimDueImports(server(), server().clock()).size(), 1u);
  std::thread run([&] { httpapi::runScheduledImport(server(), "bling", util::Context()); });
  {
    std::unique_lock lock(mu);
    // Waits until the run is inside the import; without this the DELETE could come before the run
    // had begun.
    ASSERT_TRUE(cv.wait_for(lock, 30s, [&] { return entered; }));
  }
  // The schedules stay usable while an import runs.
  EXPECT_EQ(call("DELETE", "/api/import/schedules/bling").status, 204);
  {
    std::lock_guard lock(mu);
    release = true;
  }
  cv.notify_all();
  run.join();
  // The finished run returned 3, but recording it must not bring the deleted entry back.
  EXPECT_EQ(get("/api/import/schedules").body, "{}\n");
  // The mark goes even though the schedule is gone; left behind, it would block claims of a new
  // "bling" schedule.
  EXPECT_TRUE(server().imports->schedules.running.empty());
}

// A stop during a run leaves the catalogue and the profile as they were, and records no outcome.
TEST_F(SchedulesTest, AStoppedRunWritesNothing) {
  std::string id = profile(list);
  // Taken after the save, so it includes the run data of the import that the save made.
  auto before = parsed(get("/api/import/profiles"));
  // A new price makes a write visible: 99,00 would replace the 10,00 already in the store.
  std::ofstream(dir / "lista.csv", std::ios::binary) << "codigo;nome;preco\n1;Arroz;99,00\n";
  ASSERT_EQ(put(id, R"({"frequency":"daily","time":"06:00"})").status, 200);
  setNow("2025-03-05T07:00:00");
  ASSERT_EQ(httpapi::claimDueImports(server(), server().clock()).size(), 1u);
  std::stop_source stop;
  // Stop is requested before the run starts, so the run receives a context that is already
  // stopped.
  stop.request_stop();
  httpapi::runScheduledImport(server(), id, util::Context(stop.get_token()));
  EXPECT_EQ(parsed(get("/api/import/profiles")), before);
  EXPECT_EQ(store->ListPage("1", 1, 0).Products.at(0).Price, 10.0);
  EXPECT_FALSE(entry(id).contains("last_run"));
  EXPECT_TRUE(server().imports->schedules.running.empty());
}

// A scheduled run and manual runs of one profile at once: every commit writes its products and its run
// data together, so whichever commits last, the products carry the profile's last run.
TEST_F(SchedulesTest, ScheduledAndManualRunsAtOnceLeaveOneConsistentLastRun) {
  // A list of 2000 rows makes each import long enough for the two runs to overlap.
  std::string csv = "codigo;nome;preco\n";
  for (int i = 0; i < 2000; ++i) csv += std::to_string(i) + ";Produto " + std::to_string(i) + ";1,50\n";
  std::string id = profile(csv);
  ASSERT_EQ(put(id, R"({"frequency":"hourly","time":"00:00","interval_hours":1})").status, 200);
  for (int round = 0; round < 3; ++round) {
    storeSkew = 10 * (round + 1);
    // Each round moves one hour on. The claim at 07:00 sets the next run to 08:00, which is due
    // exactly when the second round claims.
    setNow(round == 0 ? "2025-03-05T07:00:00" : round == 1 ? "2025-03-05T08:00:00" : "2025-03-05T09:00:00");
    ASSERT_EQ(httpapi::claimDueImports(server(), server().clock()).size(), 1u);
    std::thread scheduled([&] { httpapi::runScheduledImport(server(), id, util::Context()); });
    Reply manual = call("POST", "/api/import/profiles/" + id + "/execute");
    // Both runs must have ended before the store is read, or the products and the profile could
    // come from different commits.
    scheduled.join();
    EXPECT_EQ(manual.status, 200) << manual.body;
    auto stored = store->ImportProfile(id);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->LastImported, 2000);
    auto products = store->ListPage("", -1, 0).Products;
    ASSERT_EQ(products.size(), 2000u);
    // A mix of two commits would show as a product whose time differs from the profile's last run.
    // ASSERT stops at the first one instead of reporting up to 2000.
    for (const auto& p : products) ASSERT_EQ(p.UpdatedAt, stored->LastRun) << p.Barcode;
    EXPECT_EQ(entry(id).at("last_imported"), 2000);
  }
}

// The real loop: a due import runs once, and stopping ends the loop.
TEST_F(SchedulesTest, TheSchedulerRunsADueImportOnce) {
  std::string id = profile(list);
  ASSERT_EQ(put(id, R"({"frequency":"daily","time":"06:00"})").status, 200);
  std::ofstream(dir / "lista.csv", std::ios::binary) << "codigo;nome;preco\n1;Arroz;12,00\n2;Feijao;8,50\n3;Sal;1,00\n";
  // Exactly the due instant, which already counts as due. The clock then stands still, so once the
  // claim has moved the next run to the 5th, later ticks find nothing.
  setNow("2025-03-04T06:00:00");
  // Shortened before the loop starts, so the test does not wait for the normal tick.
  server().imports->schedulerTick = 10ms;
  std::stop_source stop;
  std::thread loop([&] { app.RunScheduler(stop.get_token()); });
  EXPECT_TRUE(eventually([&] { return entry(id).contains("last_run"); }));
  stop.request_stop();
  loop.join();
  // The third product was added to the file after the profile was saved, so it can only come from
  // the scheduled run.
  EXPECT_EQ(store->Count(), 3);
  EXPECT_EQ(entry(id).at("last_imported"), 3);
  EXPECT_EQ(util::parseTime(entry(id).at("next_run").as_string()), wall("2025-03-05T06:00:00"));
  EXPECT_EQ(logged("scheduled import \"" + id + "\": 3 products"), 1);
}

}  // namespace
}  // namespace api_test
