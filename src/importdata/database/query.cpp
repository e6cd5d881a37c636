/*
 * Runs an administrator's SELECT against an external database and passes the result, as text
 * cells, to a TableSink. QueryInto holds the whole sequence: check the text, derive the
 * parameters, connect, begin a read-only transaction where the kind has one, scan the rows, then
 * close and commit. Query and scanRows collect the same scan into a Table. The sink is fed while
 * rows arrive, so after an error it may already hold a header and some rows, which its owner has
 * to discard.
 */
#include "importdata/database/query.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>

#include <fmt/format.h>

#include "importdata/limits.h"
#include "util/text.h"

namespace importdata {
namespace {

// Failures in the parameters, the choice of engine and the connection all give this text, so the
// caller cannot tell which it was.
const char* const msgConnect = "nao foi possivel conectar a base de dados; verifique a origem e as credenciais";

// Go's %v of a float64: the shortest digits that read back the same, in exponent form when the decimal
// exponent is below -4 or at least 6.
std::string formatFloat(double v) {
  std::array<char, 64> buf;
  auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::scientific);
  std::string_view sci(buf.data(), static_cast<size_t>(end - buf.data()));
  if (ec != std::errc() || sci.find('e') == std::string_view::npos) return std::string(sci);  // inf, nan
  size_t e = sci.find('e');
  std::string_view mantissa = sci.substr(0, e);
  int exponent = std::atoi(std::string(sci.substr(e + 1)).c_str());
  // 1234567 has exponent 6 and gives 1.234567e+06, while 123456.5 has exponent 5 and stays plain.
  // At the lower end 0.0001 stays plain and 0.00001 gives 1e-05.
  if (exponent < -4 || exponent >= 6) {
    std::string exp = fmt::format("{:02d}", exponent < 0 ? -exponent : exponent);
    return fmt::format("{}e{}{}", mantissa, exponent < 0 ? '-' : '+', exp);
  }
  auto [plainEnd, plainEc] = std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::fixed);
  return std::string(buf.data(), static_cast<size_t>(plainEnd - buf.data()));
}

std::string formatDateTime(const database::DateTime& t) {
  std::string out = fmt::format("{:04d}-{:02d}-{:02d}T{:02d}:{:02d}:{:02d}", t.year, t.month, t.day, t.hour,
                                t.minute, t.second);
  if (t.offsetSeconds == 0) return out + "Z";
  // The sign is taken off before dividing and written separately: -12600 seconds is 210 minutes,
  // hence -03:30. Seconds within an offset are dropped.
  int minutes = (t.offsetSeconds < 0 ? -t.offsetSeconds : t.offsetSeconds) / 60;
  return out + fmt::format("{}{:02d}:{:02d}", t.offsetSeconds < 0 ? '-' : '+', minutes / 60, minutes % 60);
}

util::Error cellTooLong() {
  return util::Error(fmt::format("uma celula excede o limite de {} bytes", MaxCellTextBytes));
}

// Reads rows into sink under the limit rule; true when a preview stopped at its limit with rows unread.
util::Result<bool> scan(database::Rows& rows, size_t limit, TableSink& sink) {
  auto columns = rows.columns();
  if (!columns) return util::Error("nao foi possivel ler as colunas do resultado");
  if (columns->empty() || columns->size() > MaxColumns) {
    return util::Error(fmt::format("a consulta deve retornar de 1 a {} colunas", MaxColumns));
  }
  sink.header(*columns, 0);
  const size_t width = columns->size();
  std::vector<database::Value> values;
  std::vector<std::string> cells(width);
  size_t held = 0;
  for (;;) {
    auto more = rows.next(values);
    if (!more) {
      if (more.error().is(database::ErrUnreadableValue)) return util::Error("nao foi possivel ler uma linha da consulta");
      return util::Error("ocorreu um erro ao ler o resultado da consulta");
    }
    if (!*more) return false;
    // The limit is tested only once a further row has arrived. With a limit of 5, a result of
    // exactly 5 rows ends normally above, and a sixth row shows that more exist. Below MaxRows
    // that is a preview and stops quietly; at MaxRows or higher it is an error, so a full import
    // is not cut short unnoticed.
    if (held >= limit) {
      if (limit < MaxRows) return true;
      return util::Error(fmt::format("a consulta excede o limite de {} linhas", limit));
    }
    if (values.size() != width) return util::Error("nao foi possivel ler uma linha da consulta");
    for (size_t i = 0; i < width; ++i) {
      auto text = cellText(values[i]);
      if (!text) return text.error();
      cells[i] = std::move(*text);
    }
    sink.row(cells);
    ++held;
  }
}

}  // namespace

// Length is measured after trimming. The word must end after SELECT, so "SELECTED" is refused,
// though a bare "SELECT" passes and is left to the server.
util::Status ValidateQuery(std::string_view query) {
  std::string_view q = util::trimSpace(query);
  if (q.empty() || q.size() > MaxQueryLength) return util::Error("informe uma consulta SELECT de ate 64 KB");
  // Only the first word matters, so folding ASCII letters is the whole of upper-casing here.
  bool select = util::startsWithFoldASCII(q, "SELECT") &&
                (q.size() == 6 || q[6] == ' ' || q[6] == '\n' || q[6] == '\t');
  if (!select) return util::Error("somente consultas SELECT sao permitidas");
  // This is a plain text search that does not look at quoting, so a literal such as 'a;b' is
  // refused as well, and so is a closing semicolon.
  for (std::string_view bad : {";", "--", "/*", "*/", "#"}) {
    if (q.find(bad) != std::string_view::npos) {
      return util::Error("a consulta deve conter apenas um SELECT sem comentarios");
    }
  }
  return {};
}

bool isSQLIdentifierByte(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '$';
}

// Finds keyword as a whole word outside quotes and brackets, ignoring ASCII case: "SELECT a INTO
// b" matches INTO, but [into], 'into' and into_log do not. Comments are not recognised, so
// QueryInto runs ValidateQuery first, which refuses them.
bool containsSQLKeyword(std::string_view query, std::string_view keyword) {
  size_t i = 0;
  const size_t n = query.size();
  // Skips a section opened at i that runs to close; a doubled close stands for one and does not end it.
  auto skipSection = [&](char close) {
    ++i;
    while (i < n) {
      if (query[i] == close) {
        // In 'it''s into' the doubled quote is stepped over as a pair, so the section ends at the
        // last quote and the word inside stays hidden. A section that is not closed runs to the
        // end of the text.
        if (i + 1 < n && query[i + 1] == close) {
          i += 2;
          continue;
        }
        ++i;
        return;
      }
      ++i;
    }
  };
  while (i < n) {
    char c = query[i];
    if (c == '\'' || c == '"') {
      skipSection(c);
    } else if (c == '[') {
      skipSection(']');
    } else if (isSQLIdentifierByte(static_cast<unsigned char>(c))) {
      size_t start = i;
      while (i < n && isSQLIdentifierByte(static_cast<unsigned char>(query[i]))) ++i;
      if (util::equalFoldASCII(query.substr(start, i - start), keyword)) return true;
    } else {
      ++i;
    }
  }
  return false;
}

util::Result<std::string> cellText(const database::Value& value) {
  std::string text;
  if (std::holds_alternative<std::monostate>(value)) {
    // A database null becomes an empty cell, the same as an empty string.
    return text;
  } else if (const auto* i = std::get_if<int64_t>(&value)) {
    text = fmt::format("{}", *i);
  } else if (const auto* d = std::get_if<double>(&value)) {
    text = formatFloat(*d);
  } else if (const auto* b = std::get_if<bool>(&value)) {
    text = *b ? "true" : "false";
  } else if (const auto* t = std::get_if<database::DateTime>(&value)) {
    text = formatDateTime(*t);
  } else {
    const auto& s = std::get<std::string>(value);
    // Checked before the return copies the string, so an oversized value is not duplicated first.
    if (s.size() > MaxCellTextBytes) return cellTooLong();
    return s;
  }
  if (text.size() > MaxCellTextBytes) return cellTooLong();
  return text;
}

// Whether rows were left unread is not passed on; the caller gets at most limit rows.
util::Result<Table> scanRows(database::Rows& rows, size_t limit) {
  TableCollector collector;
  if (auto scanned = scan(rows, limit, collector); !scanned) return scanned.error();
  return std::move(collector.table);
}

util::Result<Table> Query(const util::Context& ctx, const DatabaseConfig& config, size_t limit,
                          const database::Engines& engines, const QueryLimits& limits) {
  TableCollector collector;
  if (auto ok = QueryInto(ctx, config, limit, collector, engines, limits); !ok) return ok.error();
  // The move is needed because a member of a local object is not moved implicitly on return;
  // without it the table would be copied.
  return std::move(collector.table);
}

util::Status QueryInto(const util::Context& ctx, const DatabaseConfig& config, size_t limit, TableSink& sink,
                       const database::Engines& engines, const QueryLimits& limits) {
  if (auto ok = ValidateQuery(config.Query); !ok) return ok.error();
  // SQL Server gets no read-only transaction below, and its SELECT INTO creates a table, so the
  // query text is checked for INTO instead.
  if (isSQLServerType(config.Type) && containsSQLKeyword(config.Query, "INTO")) {
    return util::Error("consultas SELECT INTO nao sao permitidas no SQL Server");
  }
  auto parameters = openDatabase(config);
  if (!parameters) return util::Error(msgConnect);
  const database::Engine* engine = engines.forKind(parameters->kind);
  if (engine == nullptr) return util::Error(msgConnect);

  auto connection = engine->connect(ctx.withTimeout(limits.connect), *parameters);
  if (!connection) return util::Error(msgConnect);
  database::Connection& conn = **connection;

  // Connecting has its own time limit; this one is shared by everything after it, from the
  // transaction's start through reading to the commit.
  const util::Context queryCtx = ctx.withTimeout(limits.query);
  const bool transaction = parameters->kind != DatabaseKind::SQLServer;
  if (transaction) {
    if (!conn.beginReadOnly(queryCtx)) return util::Error("nao foi possivel iniciar uma consulta somente leitura");
  }
  // Declared after the connection, so it is destroyed first on every return; rows may still point
  // into their connection.
  auto rows = conn.query(queryCtx, config.Query);
  if (!rows) return util::Error("a consulta SELECT falhou; confira os nomes das tabelas e colunas");
  auto stoppedEarly = scan(**rows, limit, sink);
  if (!stoppedEarly) return stoppedEarly.error();
  // A preview that stopped early leaves the rest of the result unread: closing the connection ends it
  // (and rolls back a transaction that read only) without fetching rows nobody will see.
  if (*stoppedEarly) return {};
  // The result must be read out and its rows released before COMMIT can use the same connection.
  if (!(*rows)->close()) return util::Error("nao foi possivel ler completamente o resultado da consulta");
  rows->reset();
  if (transaction && !conn.commit(queryCtx)) return util::Error("nao foi possivel concluir a consulta somente leitura");
  return {};
}

}  // namespace importdata
