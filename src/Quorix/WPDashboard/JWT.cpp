#include "Quorix/WPDashboard/JWT.hpp"

#include <jansson.h>

#include <chrono>
#include <ctime>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

extern "C" {
#include <jose/jose.h>
}

#include "Quorix/Encoder/Printable.hpp"
#include "Quorix/Exception.hpp"
#include "Quorix/HTTP/Client.hpp"
#include "Quorix/JSON.hpp"
#include "Quorix/Text.hpp"
#include "Quorix/WPDashboard/Client.hpp"

namespace Quorix::WPDashboard::JWT {

namespace {

using Quorix::Encoder::Printable::escape_controls;

// A failure of the token itself; validate_and_extract wraps it with its fixed prefix.
struct TokenError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct JsonFree {
  void operator()(json_t* j) const noexcept { json_decref(j); }
};
using JsonPtr = std::unique_ptr<json_t, JsonFree>;

// libjose reports details through the configuration's error function; keep the last one so
// that a refused signature can say why.
struct JoseCfg {
  std::string last_error;
  jose_cfg_t* cfg = nullptr;

  JoseCfg() : cfg(jose_cfg()) {
    if (cfg) jose_cfg_set_err_func(cfg, &JoseCfg::on_error, this);
  }
  ~JoseCfg() {
    if (cfg) jose_cfg_decref(cfg);
  }
  JoseCfg(const JoseCfg&) = delete;
  JoseCfg& operator=(const JoseCfg&) = delete;

  static void on_error(void* misc, const char* /*file*/, int /*line*/, uint64_t /*err*/, const char* fmt, va_list ap) {
    char buf[512];
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    static_cast<JoseCfg*>(misc)->last_error = buf;
  }
};

bool is_b64url(std::string_view s) {
  for (char c : s)
    if (!Quorix::Text::is_word(c) && c != '-') return false;
  return true;
}

// Base64url text to bytes through the library, or nullopt when it is not valid base64url.
bool b64url_decode(std::string_view in, std::string& out) {
  size_t len = jose_b64_dec_buf(in.data(), in.size(), nullptr, 0);
  if (len == SIZE_MAX) return false;
  out.assign(len, '\0');
  if (len && jose_b64_dec_buf(in.data(), in.size(), out.data(), out.size()) != len) return false;
  return true;
}

Value decode_json_part(std::string_view part, const char* what) {
  std::string bytes;
  if (!b64url_decode(part, bytes)) throw TokenError(std::string("the ") + what + " is not valid base64url");
  Value v;
  try {
    v = Quorix::JSON::Load(bytes);
  } catch (const std::exception&) {
    throw TokenError(std::string("the ") + what + " is not JSON");
  }
  if (!v.is_object()) throw TokenError(std::string("the ") + what + " is not a JSON object");
  return v;
}

JsonPtr to_jansson(const Value& v) {
  std::string text = Quorix::JSON::Dump(v);
  json_error_t err;
  JsonPtr j(json_loadb(text.data(), text.size(), 0, &err));
  if (!j) throw TokenError("the key could not be read");
  return j;
}

// Members of a private or symmetric key: never in a key set that is published.
constexpr const char* PRIVATE_KEY_MEMBERS[] = {"d", "p", "q", "dp", "dq", "qi", "oth", "k"};

// Whether the key may check signatures: a `use` other than "sig", or `key_ops` without
// "verify", reserves it for something else (RFC 7517).
bool meant_for_signatures(const Value& key) {
  const Value& use = Quorix::member(key, "use");
  if (!use.is_null() && use != "sig") return false;
  const Value& ops = Quorix::member(key, "key_ops");
  if (ops.is_null()) return true;
  if (!ops.is_array()) return false;
  for (const Value& op : ops)
    if (op == "verify") return true;
  return false;
}

// With e = 1 a "signature" is the encoded digest itself, which anyone can make; an even e, or
// e = 0 or 2, cannot be a key of RSA at all. The library checks neither.
bool usable_exponent(std::string_view e_b64url) {
  std::string e;
  if (!b64url_decode(e_b64url, e)) return false;
  auto first = e.find_first_not_of('\0');
  if (first == std::string::npos) return false;
  const auto last = static_cast<unsigned char>(e.back());
  if ((last & 1) == 0) return false;
  return first + 1 < e.size() || last >= 3;
}

// The key of the set whose kid is the token's; the one key type RS256 can use.
const Value& select_key(const Value& jwks, const std::string& kid) {
  const Value& keys = Quorix::member(jwks, "keys");
  if (!keys.is_array()) throw TokenError("the key set holds no keys");
  const std::string shown = escape_controls(kid);
  for (const Value& k : keys) {
    const Value& id = Quorix::member(k, "kid");
    if (id.is_string() && id.get_ref<const std::string&>() == kid) {
      if (Quorix::member(k, "kty") != "RSA") throw TokenError("the key “" + shown + "” is not an RSA key");
      const Value& alg = Quorix::member(k, "alg");
      if (!alg.is_null() && alg != ACCEPTED_ALGORITHM)
        throw TokenError("the key “" + shown + "” is not meant for " + std::string(ACCEPTED_ALGORITHM));
      // Checked before the key reaches the library, which is not made for keys of other shapes.
      for (const char* name : {"n", "e"}) {
        const Value& part = Quorix::member(k, name);
        if (!part.is_string() || part.get_ref<const std::string&>().empty() ||
            !is_b64url(part.get_ref<const std::string&>()))
          throw TokenError("the key “" + shown + "” has no valid “" + name + "” (a base64url text)");
      }
      if (!usable_exponent(Quorix::member(k, "e").get_ref<const std::string&>()))
        throw TokenError("the key “" + shown + "” has an exponent “e” below 3 or even, which no RSA key has");
      for (const char* name : PRIVATE_KEY_MEMBERS)
        if (k.contains(name))
          throw TokenError("the key “" + shown + "” carries the private member “" + name +
                           "”; a published key set holds public keys only");
      if (!meant_for_signatures(k)) throw TokenError("the key “" + shown + "” is not meant for verifying signatures");
      return k;
    }
  }
  throw TokenError("no key “" + shown + "” in the key set");
}

using Text::strip_line_feed;

}  // namespace

Value _decode(std::string_view token, const Value& jwks, std::int64_t now) {
  try {
    // Compact serialisation: three base64url parts joined by dots.
    auto d1 = token.find('.');
    auto d2 = d1 == std::string_view::npos ? d1 : token.find('.', d1 + 1);
    if (d2 == std::string_view::npos || token.find('.', d2 + 1) != std::string_view::npos)
      throw TokenError("the token is not a compact JWS");
    std::string_view prot = token.substr(0, d1), payload = token.substr(d1 + 1, d2 - d1 - 1),
                     sig = token.substr(d2 + 1);
    if (prot.empty() || sig.empty() || !is_b64url(prot) || !is_b64url(payload) || !is_b64url(sig))
      throw TokenError("the token is not a compact JWS");

    Value header = decode_json_part(prot, "token header");
    const Value& alg = Quorix::member(header, "alg");
    if (!alg.is_string()) throw TokenError("the token header names no algorithm");
    if (alg != ACCEPTED_ALGORITHM)
      throw TokenError("the algorithm “" + escape_controls(alg.get<std::string>()) + "” is not accepted");
    if (header.contains("crit")) throw TokenError("the token header has critical extensions");
    const Value& kid = Quorix::member(header, "kid");
    if (!kid.is_string() || kid.get_ref<const std::string&>().empty())
      throw TokenError("the token header names no key");

    JsonPtr jwk = to_jansson(select_key(jwks, kid.get<std::string>()));
    JsonPtr jws(json_pack("{s:s%,s:s%,s:s%}", "protected", prot.data(), prot.size(), "payload", payload.data(),
                          payload.size(), "signature", sig.data(), sig.size()));
    if (!jws) throw TokenError("the token could not be read");

    JoseCfg cfg;
    if (!jose_jws_ver(cfg.cfg, jws.get(), nullptr, jwk.get(), false))
      throw TokenError(cfg.last_error.empty()
                           ? std::string("the signature does not match the key")
                           : "the signature does not match the key: " + escape_controls(cfg.last_error));

    Value claims = decode_json_part(payload, "token payload");
    const Value& exp = Quorix::member(claims, "exp");
    if (!exp.is_number()) throw TokenError("the token has no expiry time (exp)");
    if (exp.get<double>() <= static_cast<double>(now)) throw TokenError("the token has expired");
    const Value& nbf = Quorix::member(claims, "nbf");
    if (!nbf.is_null()) {
      if (!nbf.is_number()) throw TokenError("the token's start time (nbf) is not a number");
      if (nbf.get<double>() > static_cast<double>(now)) throw TokenError("the token is not valid yet");
    }
    return claims;
  } catch (const TokenError& e) {
    throw std::runtime_error("The connection token failed verification (" + strip_line_feed(e.what()) + ").");
  }
}

void _check_required_claims(const Value& claims) {
  for (const char* name : {"sub", "callback_url", "challenge", "control_panel_challenge"}) {
    const Value& v = Quorix::member(claims, name);
    if (v.is_null() || Quorix::text(v).empty())
      throw std::runtime_error(std::string("The connection token lacks the required claim “") + name + "”.");
  }
}

namespace {

// The text of a claim that must be a true value, or "" when it is not one.
std::string true_text(const Value& v) { return Quorix::truth(v) ? Quorix::text(v) : std::string(); }

// One text is a list of one; anything that is not a non-empty list of non-empty texts is none.
std::vector<std::string> scope_of(const Value& scope) {
  if (scope.is_string()) {
    const std::string& right = scope.get_ref<const std::string&>();
    return right.empty() ? std::vector<std::string>{} : std::vector<std::string>{right};
  }
  std::vector<std::string> rights;
  if (!scope.is_array()) return rights;
  for (const Value& entry : scope) {
    if (!entry.is_string() || entry.get_ref<const std::string&>().empty()) return {};
    rights.push_back(entry.get<std::string>());
  }
  return rights;
}

}  // namespace

std::string _account_from_claims(const Value& claims) {
  if (!claims.is_object()) return "";
  for (std::string_view name : ACCOUNT_CLAIMS) {
    const Value& v = Quorix::member(claims, name);
    if (v.is_array() || v.is_object()) continue;
    std::string text = Quorix::text(v);
    if (!text.empty()) return text;
  }
  return "";
}

Claims _claims_of(const Value& payload) {
  _check_required_claims(payload);
  return {
      .callback_url = true_text(Quorix::member(payload, "callback_url")),
      .challenge = true_text(Quorix::member(payload, "challenge")),
      .server_guid = true_text(Quorix::member(payload, "sub")),
      .control_panel_challenge = Quorix::text(Quorix::member(payload, "control_panel_challenge")),
      .scope = scope_of(Quorix::member(payload, "scope")),
      .account = _account_from_claims(payload),
      .payload = payload,
  };
}

Claims validate_and_extract(std::string_view token) {
  if (token.empty()) throw std::runtime_error("The token text is empty.");
  Value jwks = _fetch_jwks();
  return _claims_of(_decode(token, jwks, static_cast<std::int64_t>(std::time(nullptr))));
}

}  // namespace Quorix::WPDashboard::JWT

namespace Quorix::WPDashboard::JWT {

namespace {

bool is_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// A location beginning with "/" is relative to the scheme, host and port of the request.
std::string resolve_location(const std::string& from, const std::string& location) {
  if (location.empty() || location[0] != '/' || (location.size() > 1 && location[1] == '/')) return location;
  auto authority_end = from.find('/', from.find("://") + 3);
  return from.substr(0, authority_end) + location;
}

constexpr int MAX_REDIRECTS = 5;

}  // namespace

Value _fetch_jwks() {
  // The keys decide which tokens are genuine: they are fetched over a verified connection
  // whatever the machine-wide no-verify marker says, and a redirect is followed only to another
  // https:// address of the dashboard's own (the redirect loop is ours for that reason). The
  // whole fetch, redirects included, has one deadline; each hop gets what is left of it (the
  // hops still share one kept-alive connection: the clients of a process share them).
  using Clock = std::chrono::steady_clock;
  const auto deadline =
      Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(KEY_SET_TOTAL_SECONDS));
  std::string url(JWKS_URL);
  std::optional<HTTP::Client::Response> response;
  for (int redirects = 0;; ++redirects) {
    double left =
        redirects == 0 ? KEY_SET_TOTAL_SECONDS : std::chrono::duration<double>(deadline - Clock::now()).count();
    HTTP::Client client = Client::_http_client(left > 0.001 ? left : 0.001);
    client.return_on_http_error();
    try {
      response = client.request("GET", url, {.headers = {{"Accept", "application/json"}}});
    } catch (const Quorix::Exception::Network& e) {
      throw std::runtime_error(Client::_mask_url_in(strip_line_feed(Quorix::Exception::get_string_plain(e)), url));
    }
    const Value location = response->header("location");
    if (!is_redirect(response->status()) || !location.is_string() || redirects >= MAX_REDIRECTS) break;
    std::string next = resolve_location(url, location.get<std::string>());
    if (!Client::_is_https_url(next))
      throw std::runtime_error("The key set request was redirected to “" + Client::_masked_url(next) +
                               "”, which is not an HTTPS address.");
    if (auto problem = Client::_dashboard_url_problem(next))
      throw std::runtime_error("The key set request was redirected to “" + Client::_masked_url(next) +
                               "”, which is refused: " + *problem + ".");
    url = next;
  }
  if (!response->success())
    throw std::runtime_error(
        Quorix::Exception::basic_format("The key set request failed with status [_1] “[_2]”.",
                                        {response->status(), escape_controls(response->reason())}));
  Value jwks;
  try {
    jwks = Quorix::JSON::Load(response->content());
  } catch (const std::exception&) {
    jwks = nullptr;
  }
  if (!jwks.is_object())
    throw std::runtime_error("The key set of the dashboard service is not a JSON object; no token can be verified.");
  return jwks;
}

}  // namespace Quorix::WPDashboard::JWT
