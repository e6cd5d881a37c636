/*
 * Fetches the products of a Bling account over its REST API and keeps the OAuth tokens this needs.
 * FetchProducts walks the listing pages through get, which decodes the body that getBody returns.
 * getBody renews tokens that are about to expire or were refused, spaces its requests with pace
 * and repeats those worth repeating. New tokens enter Config only in token, which then hands
 * Config to Save. These methods share Config and last without a lock.
 */
#include "bling/client.h"

#include <fmt/format.h>

#include "util/base64.h"
#include "util/text.h"

namespace bling {
namespace {

struct tokenResponse {
  std::string access_token;
  std::string refresh_token;
  int64_t expires_in = 0;
};

struct listItem {
  int64_t id = 0;
  std::string codigo;
  std::string nome;
  double preco = 0;
  std::string situacao;
  std::string unidade;
};

struct listResponse {
  std::vector<listItem> data;
};

struct detailData {
  std::string gtin;
  std::string gtinEan;
  std::string unidade;
};

struct detailResponse {
  detailData data;
};

const char* const contactFailed = "nao foi possivel contatar o Bling";

std::string trimmed(std::string_view s) { return std::string(util::trimSpace(s)); }

}  // namespace
}  // namespace bling

// The specialisations stand outside bling because C++ wants them in a namespace that encloses
// json; hence bling is closed above and reopened below. They must come before the first decode of
// these types.
template <>
struct json::Record<bling::tokenResponse> {
  using R = bling::tokenResponse;
  static constexpr auto fields =
      std::make_tuple(json::field("access_token", &R::access_token), json::field("refresh_token", &R::refresh_token),
                      json::field("expires_in", &R::expires_in));
};
template <>
struct json::Record<bling::listItem> {
  using R = bling::listItem;
  static constexpr auto fields =
      std::make_tuple(json::field("id", &R::id), json::field("codigo", &R::codigo), json::field("nome", &R::nome),
                      json::field("preco", &R::preco), json::field("situacao", &R::situacao),
                      json::field("unidade", &R::unidade));
};
template <>
struct json::Record<bling::listResponse> {
  static constexpr auto fields = std::make_tuple(json::field("data", &bling::listResponse::data));
};
template <>
struct json::Record<bling::detailData> {
  using R = bling::detailData;
  static constexpr auto fields = std::make_tuple(json::field("gtin", &R::gtin), json::field("gtinEan", &R::gtinEan),
                                                 json::field("unidade", &R::unidade));
};
template <>
struct json::Record<bling::detailResponse> {
  static constexpr auto fields = std::make_tuple(json::field("data", &bling::detailResponse::data));
};

namespace bling {

std::string AuthorizeURL(std::string_view webOrigin, std::string_view clientID, std::string_view state) {
  Form query{{"client_id", std::string(clientID)}, {"response_type", "code"}, {"state", std::string(state)}};
  return fmt::format("{}{}?{}", webOrigin, authorizePath, encodeForm(query));
}

Client::Client(bling::Config config, std::string_view apiOrigin, std::chrono::milliseconds requestTimeout)
    : Config(std::move(config)),
      HTTP(requestTimeout),
      BaseURL(fmt::format("{}{}", apiOrigin, basePath)),
      TokenURL(fmt::format("{}{}", apiOrigin, tokenPath)) {}

// Config changes only after a 200 answer that decodes and holds both tokens, so a failed exchange
// leaves the earlier tokens in place.
util::Status Client::token(const util::Context& ctx, const Form& form) {
  HttpRequest request;
  request.method = "POST";
  request.url = TokenURL;
  request.body = encodeForm(form);
  request.maxBodyBytes = maxTokenAnswerBytes;
  request.headers = {"Content-Type: application/x-www-form-urlencoded", "Accept: 1.0",
                     "Authorization: Basic " + util::base64Encode(Config.ClientID + ":" + Config.ClientSecret)};
  auto answer = HTTP.send(ctx, request);
  if (!answer) {
    // An ended context gives its own error, passed on unwrapped so that callers can still
    // recognise a stop. Other failures get the contact message.
    if (!ctx.err()) return answer.error();
    return answer.error().wrap(contactFailed);
  }
  if (answer->status != 200) {
    return util::Error(fmt::format(
        "o Bling recusou a autorizacao (HTTP {}); confira o Client ID, o Client Secret e a conexao", answer->status));
  }
  tokenResponse tokens;
  if (!json::decode(answer->body, tokens, json::DecodeOptions{.refuseUnknownMembers = false}) ||
      tokens.access_token.empty() || tokens.refresh_token.empty()) {
    return util::Error("resposta de autorizacao do Bling invalida");
  }
  Config.AccessToken = std::move(tokens.access_token);
  Config.RefreshToken = std::move(tokens.refresh_token);
  // The answer gives a lifetime, not a date: with expires_in 3600 the token ends an hour from now
  // by the wall clock.
  Config.ExpiresAt = timing.wallNow().addSeconds(tokens.expires_in);
  // Config already holds the new tokens here, so when Save fails its error is returned while the
  // tokens stay in memory.
  if (Save) return Save(Config);
  return {};
}

util::Status Client::refresh(const util::Context& ctx) {
  if (Config.RefreshToken.empty()) return util::Error("conecte-se ao Bling antes de importar");
  // The form takes a copy of the refresh token, so token can overwrite Config.RefreshToken while
  // the form still exists.
  return token(ctx, Form{{"grant_type", "refresh_token"}, {"refresh_token", Config.RefreshToken}});
}

// Spacing runs from the start of one request to the start of the next. If the previous one was
// stamped 100 ms ago, this sleeps the remaining 250 ms.
util::Status Client::pace(const util::Context& ctx) {
  auto now = timing.steadyNow();
  // A default time point means that nothing was sent yet, so the first request goes out without a
  // wait.
  if (last != std::chrono::steady_clock::time_point{} && now - last < requestSpacing) {
    if (auto s = timing.sleep(ctx, requestSpacing - (now - last)); !s) return s;
  }
  // Read the clock again, since the sleep has made now stale.
  last = timing.steadyNow();
  return {};
}

util::Result<std::string> Client::getBody(const util::Context& ctx, std::string_view path, const Form& query) {
  // Renewing 60 seconds early keeps a token from expiring on the way: one valid for 3600 seconds
  // is renewed once 3540 have passed. An empty access token takes the same path.
  if (Config.AccessToken.empty() || timing.wallNow() > Config.ExpiresAt.addSeconds(-60)) {
    if (auto s = refresh(ctx); !s) return s.error();
  }
  // Allows one renewal after a 401 per call; a second 401 is then a real denial and ends the call
  // instead of looping.
  bool refreshed = false;
  for (int attempts = 0; attempts < maxAttempts;) {
    if (auto s = pace(ctx); !s) return s.error();
    HttpRequest request;
    request.url = fmt::format("{}{}?{}", BaseURL, path, encodeForm(query));
    request.maxBodyBytes = maxAPIAnswerBytes;
    // Built anew in each round, because a refresh in the round before may have changed the access
    // token.
    request.headers = {"Authorization: Bearer " + Config.AccessToken, "Accept: application/json"};
    auto answer = HTTP.send(ctx, request);
    if (!answer) {
      if (!ctx.err()) return answer.error();
      return answer.error().wrap(contactFailed);
    }
    if (answer->status == 200) return std::move(answer->body);
    ++attempts;
    const int status = answer->status;
    if (status == 401 && !refreshed) {
      if (auto s = refresh(ctx); !s) return s.error();
      refreshed = true;
      continue;
    }
    // The wait grows with the attempts already answered: 1 second after the first, 2 after the
    // second. A 401 that led to a refresh counts as one of them.
    if (status == 429 || status >= 500) {
      if (auto s = timing.sleep(ctx, std::chrono::seconds(attempts)); !s) return s.error();
      continue;
    }
    if (status == 401 || status == 403) {
      return util::Error("o Bling negou o acesso; reconecte a conta e confira as permissoes de produtos do aplicativo");
    }
    return util::Error(fmt::format("o Bling respondeu HTTP {}", status));
  }
  return util::Error("o Bling nao respondeu apos varias tentativas; tente novamente em instantes");
}

util::Result<Fetched> Client::FetchProducts(const util::Context& ctx, int max,
                                             const std::function<void(int)>& progress) {
  // Any value other than "codigo", an empty one included, takes barcodes from the GTIN fields and
  // so costs one more request per active product.
  const bool gtinMode = Config.BarcodeSource != "codigo";
  Fetched out;
  for (int page = 1;; ++page) {
    listResponse list;
    Form query{{"criterio", "2"}, {"limite", "100"}, {"pagina", std::to_string(page)}, {"tipo", "P"}};
    if (auto s = get(ctx, "/produtos", query, list); !s) return s.error();
    for (const listItem& entry : list.data) {
      // A product without a status is treated as active.
      if (!entry.situacao.empty() && entry.situacao != "A") continue;
      Item item{trimmed(entry.codigo), trimmed(entry.nome), entry.preco, trimmed(entry.unidade)};
      if (gtinMode) {
        detailResponse detail;
        if (auto s = get(ctx, fmt::format("/produtos/{}", entry.id), Form{}, detail); !s) return s.error();
        item.Barcode = trimmed(detail.data.gtin);
        if (item.Barcode.empty()) item.Barcode = trimmed(detail.data.gtinEan);
        item.Unit = trimmed(detail.data.unidade);
      }
      if (!item.Barcode.empty() && !item.Name.empty()) {
        out.items.push_back(std::move(item));
      } else {
        ++out.skipped;
      }
      // Checked after each product, so an account that is too large fails at item max + 1 rather
      // than after all its pages. Skipped products do not count towards max.
      if (static_cast<int64_t>(out.items.size()) > max) {
        return util::Error(fmt::format("a importacao excede o limite de {} produtos", max));
      }
      if (progress) progress(static_cast<int>(out.items.size()) + out.skipped);
    }
    // A page shorter than the "limite" sent above is the last, so the two numbers must change
    // together. With exactly 200 products, page 3 comes back empty and ends the loop.
    if (list.data.size() < 100) break;
  }
  return out;
}

}  // namespace bling
