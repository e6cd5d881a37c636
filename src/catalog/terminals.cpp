// The registry of terminals seen on the terminal API.
#include "catalog/store.h"

namespace catalog {

util::Status Store::RecordTerminal(std::string_view removeID, const Terminal& terminal) {
  std::lock_guard lock(mu);
  // Two statements of their own, not one transaction: the delete almost never finds its row, and then
  // it commits nothing at all.
  if (!removeID.empty()) {
    if (auto done = db.exec("DELETE FROM terminals WHERE id = ?", removeID); !done) return done.error();
  }
  std::string seenAt = util::formatTime(terminal.LastSeen);
  // One statement, so the count and the write cannot be separated by another writer.
  auto done = db.exec(
      "INSERT INTO terminals (id, name, ip, firmware, first_seen, last_seen)"
      " SELECT ?, ?, ?, ?, ?, ? WHERE EXISTS (SELECT 1 FROM terminals WHERE id = ?)"
      " OR (SELECT COUNT(*) FROM terminals) < ?"
      " ON CONFLICT(id) DO UPDATE SET name = excluded.name, ip = excluded.ip, firmware = excluded.firmware,"
      " last_seen = excluded.last_seen",
      terminal.ID, terminal.Name, terminal.IP, terminal.Firmware, seenAt, seenAt, terminal.ID, maxTerminals);
  if (!done) return done.error();
  return {};
}

util::Result<std::vector<Terminal>> Store::Terminals() {
  std::lock_guard lock(mu);
  auto q = db.query("SELECT id, name, ip, firmware, first_seen, last_seen FROM terminals ORDER BY name, id");
  if (!q) return q.error();
  std::vector<Terminal> terminals;
  while (q->next()) {
    terminals.push_back(Terminal{std::string(q->text(0)), std::string(q->text(1)), std::string(q->text(2)),
                                 std::string(q->text(3)), util::parseTime(q->text(4)), util::parseTime(q->text(5))});
  }
  if (!q->status()) return q->status().error();
  return terminals;
}

util::Result<bool> Store::DeleteTerminal(std::string_view id) {
  std::lock_guard lock(mu);
  auto deleted = db.exec("DELETE FROM terminals WHERE id = ?", id);
  if (!deleted) return deleted.error();
  return *deleted > 0;
}

}  // namespace catalog
