// ListPage answers from its in-memory list; these tests hold it to the SQL it stands for, run directly on
// the same database: the same rows, in the same order, and the same total.
#include <random>
#include <string>
#include <vector>

#include "catalog/latin_fold.h"
#include "store_fixture.h"
#include "util/text.h"

namespace catalog_test {
namespace {

// The search as its SQL states it, with the same trimming and escaping of the query.
catalog::ProductList plainPage(catalog::sqlite::Database& db, std::string_view query, int64_t limit, int64_t offset) {
  catalog::ProductList list;
  std::string search(util::trimSpace(query));
  auto read = [&list](util::Result<catalog::sqlite::Query> q) {
    EXPECT_TRUE(q) << q.error().text();
    while (q && q->next()) {
      list.Products.push_back({std::string(q->text(0)), std::string(q->text(1)), q->real(2), std::string(q->text(3)),
                               util::parseTime(q->text(4))});
    }
  };
  auto count = [&list](util::Result<catalog::sqlite::Query> q) {
    if (q && q->next()) list.Total = q->integer(0);
  };
  offset = std::max<int64_t>(offset, 0);
  if (search.empty()) {
    count(db.query("SELECT COUNT(*) FROM products"));
    read(db.query("SELECT barcode, name, price, unit, updated_at FROM products"
                  " ORDER BY name COLLATE NOCASE, barcode LIMIT ? OFFSET ?",
                  limit, offset));
    return list;
  }
  std::string pattern = "%";
  for (char c : search) {
    if (c == '\\' || c == '%' || c == '_') pattern += '\\';
    pattern += c;
  }
  pattern += '%';
  count(db.query("SELECT COUNT(*) FROM products WHERE barcode LIKE ? ESCAPE '\\' OR name LIKE ? ESCAPE '\\'", pattern,
                 pattern));
  read(db.query("SELECT barcode, name, price, unit, updated_at FROM products"
                " WHERE barcode LIKE ? ESCAPE '\\' OR name LIKE ? ESCAPE '\\'"
                " ORDER BY name COLLATE NOCASE, barcode LIMIT ? OFFSET ?",
                pattern, pattern, limit, offset));
  return list;
}

// The search without accents stated plainly: every product in list order, kept when its barcode or name
// folded contains the query folded.
catalog::ProductList foldedPage(catalog::sqlite::Database& db, std::string_view query, int64_t limit, int64_t offset) {
  catalog::ProductList list;
  const std::string needle = catalog::foldLatin(util::trimSpace(query));
  offset = std::max<int64_t>(offset, 0);
  auto q = db.query("SELECT barcode, name, price, unit, updated_at FROM products ORDER BY name COLLATE NOCASE, barcode");
  EXPECT_TRUE(q) << q.error().text();
  while (q && q->next()) {
    catalog::Product p{std::string(q->text(0)), std::string(q->text(1)), q->real(2), std::string(q->text(3)),
                       util::parseTime(q->text(4))};
    if (catalog::foldLatin(p.Barcode).find(needle) == std::string::npos &&
        catalog::foldLatin(p.Name).find(needle) == std::string::npos) {
      continue;
    }
    if (list.Total >= offset && (limit < 0 || list.Total - offset < limit)) list.Products.push_back(std::move(p));
    ++list.Total;
  }
  return list;
}

std::string describe(const catalog::ProductList& list) {
  std::string out = "total " + std::to_string(list.Total) + ":";
  for (const auto& p : list.Products) {
    out += " [" + p.Barcode + "|" + p.Name + "|" + std::to_string(p.Price) + "|" + p.Unit + "|" +
           util::formatTime(p.UpdatedAt) + "]";
  }
  return out;
}

class ProductSearchTest : public StoreTest {
protected:
  void expectSameAsSQL(std::string_view query, int64_t limit, int64_t offset) {
    std::string got = describe(store->ListPage(query, limit, offset));
    std::string want = describe(plainPage(raw(), query, limit, offset));
    EXPECT_EQ(got, want) << "query \"" << query << "\" limit " << limit << " offset " << offset;
  }
  void expectSameAsFolded(std::string_view query, int64_t limit, int64_t offset) {
    std::string got = describe(store->ListPage(query, limit, offset, true));
    std::string want = describe(foldedPage(raw(), query, limit, offset));
    EXPECT_EQ(got, want) << "without accents: query \"" << query << "\" limit " << limit << " offset " << offset;
  }
};

// Pieces of names and barcodes: accents in both cases (and one written as a letter and a combining
// accent), the LIKE wildcards and escape, digits, letters that differ only in ASCII case, and spaces.
const std::vector<std::string> pieces = {"a", "A", "b", "B", "ab", "Ab", "é", "É", "e\xCC\x81", "ç", "Ç", "ã", "Ã", "café", "CAFÉ",
                                         "cafe", "%", "_", "\\", "50%", "a_b", "axb", "1", "7", "78", "789", " ",
                                         "leite", "LEITE", "Leite", "Ω", "ω", "ß", "k", "K"};

struct Random {
  std::mt19937 rng;
  explicit Random(uint32_t seed) : rng(seed) {}
  size_t below(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); }
  std::string text(size_t minPieces, size_t maxPieces) {
    std::string out;
    size_t n = minPieces + below(maxPieces - minPieces + 1);
    for (size_t i = 0; i < n; ++i) out += pieces[below(pieces.size())];
    return out;
  }
  // A query as people type them: part of a stored text, with its letters' case changed at random, or
  // pieces of their own; sometimes padded with spaces, sometimes empty.
  std::string query(const std::vector<catalog::Product>& products) {
    switch (below(6)) {
      case 0: return below(2) ? "" : "  \t";
      case 1: return pieces[below(pieces.size())];
      case 2: return text(2, 3);
      default: {
        const catalog::Product& p = products[below(products.size())];
        const std::string& source = below(3) == 0 ? p.Barcode : p.Name;
        size_t from = below(source.size() + 1);
        std::string q = source.substr(from, 1 + below(6));
        for (char& c : q) {
          if (below(2) && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        }
        return below(5) == 0 ? " " + q + " " : q;
      }
    }
  }
};

TEST_F(ProductSearchTest, RandomCataloguesAndQueriesGiveTheSQLAnswer) {
  const int64_t limits[] = {0, 1, 3, 50, 200};
  for (uint32_t seed = 1; seed <= 8; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    exec("DELETE FROM products");
    Random r(seed);
    std::vector<catalog::Product> products;
    for (size_t i = 0, n = 40 + r.below(260); i < n; ++i) {
      // Few names and barcodes repeat often: ties by name and by name without case come up.
      std::string barcode = std::to_string(789000 + r.below(100000)) + (r.below(4) == 0 ? r.text(1, 2) : "");
      std::string name = r.below(5) == 0 ? pieces[r.below(pieces.size())] : r.text(1, 5);
      products.push_back(product(barcode, name, static_cast<double>(r.below(10000)) / 100));
    }
    ASSERT_TRUE(store->Import(catalog::PackedProducts(products)));
    for (int round = 0; round < 5; ++round) {
      for (int i = 0; i < 30; ++i) {
        std::string q = r.query(products);
        int64_t limit = limits[r.below(std::size(limits))];
        int64_t total = store->ListPage(q, 1, 0).Total;
        // The first page, one inside, the last, and one beyond it.
        for (int64_t offset : {int64_t{0}, static_cast<int64_t>(r.below(static_cast<size_t>(total) + 1)),
                               std::max<int64_t>(total - limit, 0), total + 1}) {
          expectSameAsSQL(q, limit, offset);
        }
        // Without accents, the first page and the last.
        int64_t looseTotal = store->ListPage(q, 1, 0, true).Total;
        expectSameAsFolded(q, limit, 0);
        expectSameAsFolded(q, limit, std::max<int64_t>(looseTotal - limit, 0));
      }
      // Between rounds the catalogue changes one way at a time: through the store, then behind its back.
      switch (round) {
        case 0:  // renames, often to a name another product has in some case
          for (int n = 0; n < 5; ++n) {
            put(products[r.below(products.size())].Barcode, r.below(2) ? pieces[r.below(pieces.size())] : r.text(1, 3));
          }
          break;
        case 1: ASSERT_TRUE(store->Delete(products[r.below(products.size())].Barcode)); break;
        case 2:  // new products, one of them deleted and created again
          for (int n = 0; n < 3; ++n) {
            products.push_back(product("9" + r.text(1, 2), r.text(1, 4)));
            put(products.back().Barcode, products.back().Name);
          }
          static_cast<void>(store->Delete(products.back().Barcode));
          put(products.back().Barcode, pieces[r.below(pieces.size())]);
          break;
        default:
          exec("UPDATE products SET name = 'Leite ' || name WHERE rowid % 7 = 1");
          exec("INSERT OR REPLACE INTO products VALUES ('behind', 'LEITE de fora', 3, 'un', '2025-01-01T00:00:00Z')");
      }
    }
  }
}

// Names equal without ASCII case are ordered by the stored barcode, in which case counts: when the list
// is built and when single writes are put in place.
TEST_F(ProductSearchTest, NamesEqualWithoutCaseGoByTheStoredBarcode) {
  for (const char* b : {"x1a", "X1a", "x1B", "X1A"}) put(b, std::string(b).back() == 'a' ? "arroz" : "ARROZ");
  put("0", "Arroz integral");
  expectSameAsSQL("", 50, 0);
  put("X1b", "aRRoz");
  put("x1A", "Arroz");
  expectSameAsSQL("", 50, 0);
  expectSameAsSQL("x1", 3, 1);
}

// Texts on which a character is not always the same bytes for LIKE: a NUL, which ends the text for
// LIKE; invalid bytes and U+FFFF, which it reads as U+FFFD. Searches on such a catalogue, and for such
// queries, are answered as SQL answers them.
TEST_F(ProductSearchTest, TextsThatLikeReadsOtherwiseGiveTheSQLAnswer) {
  using namespace std::string_literals;
  put("1", "caf\xC3\xA9 \xEF\xBF\xBD");  // café U+FFFD
  put("2", "leite\xEF\xBF\xBF");        // U+FFFF
  put("3", "p\xFF\xFEo");                 // invalid bytes
  put("4", "antes\0depois"s);
  put("5", "Leite comum");
  const std::string queries[] = {"leite", "\xEF\xBF\xBD", "\xEF\xBF\xBF", "\xFF", "depois", "antes", "s\0d"s, "",
                                 "p"};
  for (const std::string& q : queries) {
    expectSameAsSQL(q, 50, 0);
    expectSameAsSQL(q, 1, 1);
    expectSameAsFolded(q, 50, 0);
  }
  // Once the odd rows are gone, the list answers alone again, still with the SQL answer.
  for (const char* b : {"1", "2", "3", "4"}) ASSERT_TRUE(store->Delete(b));
  for (const std::string& q : queries) expectSameAsSQL(q, 50, 0);
}

// Pages beyond what the list reads row by row, unlimited ones included, come from SQL, with the same
// answer.
TEST_F(ProductSearchTest, LongAndUnlimitedPages) {
  catalog::PackedProducts products;
  for (int i = 0; i < 1500; ++i) products.add(product(std::to_string(100000 + i), "item " + std::to_string(i % 97)));
  ASSERT_TRUE(store->Import(products));
  for (int64_t limit : {int64_t{-1}, int64_t{1000}, int64_t{1001}}) {
    expectSameAsSQL("", limit, 10);
    expectSameAsSQL("item 1", limit, 3);
    expectSameAsFolded("ITEM 1", limit, 3);
  }
}

}  // namespace
}  // namespace catalog_test
