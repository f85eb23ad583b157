/*
 * Delivers a new API key to the dashboard's call-back address and turns whatever comes back into
 * either a normal return or an exception with a printable text. send_api_key leads the way: it
 * checks the fields and the address, adds the challenge to the query and hands over to _post_url,
 * which sends the request and judges the answer. The address test must come before the request,
 * since the payload holds the key. Messages are masked in two layers: _post_url hides the address
 * it called, and send_api_key hides the key in what reaches it from there.
 */
#include "Quorix/WPDashboard/Client.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>

#include <memory>
#include <stdexcept>
#include <vector>

#include "Quorix/Encoder/Printable.hpp"
#include "Quorix/Encoder/URI.hpp"
#include "Quorix/Exception.hpp"
#include "Quorix/HTTP/Client.hpp"
#include "Quorix/JSON.hpp"
#include "Quorix/PublicSuffix.hpp"
#include "Quorix/Text.hpp"
#include "Quorix/WPDashboard/Challenge.hpp"

namespace Quorix::WPDashboard {

namespace {

constexpr const char* NO_MESSAGE = "The dashboard service gave no error message.";
constexpr const char* JSON_HEADER_VALUE = "application/json";
constexpr std::string_view MASK = "********";

using Quorix::Encoder::Printable::escape_controls;

using Text::strip_line_feed;

// Expects a host already in lower case; an upper-case letter is refused.
bool host_character(char c) { return Text::is_lower(c) || Text::is_digit(c) || c == '-' || c == '.'; }

// Lets unique_ptr free the libcurl handle on each of the many early returns.
struct UrlFree {
  void operator()(CURLU* u) const noexcept { curl_url_cleanup(u); }
};

// One part of an address as libcurl, which makes the connection, reads it; nothing when the
// address has no such part.
std::optional<std::string> url_part(CURLU* u, CURLUPart what) {
  // libcurl allocates the text and leaves it to the caller, so it is copied and then released with
  // curl_free.
  char* value = nullptr;
  if (curl_url_get(u, what, &value, 0) != CURLUE_OK || !value) return std::nullopt;
  std::string out(value);
  curl_free(value);
  return out;
}

// The body as a JSON object, or nothing when it is not one.
std::optional<Value> json_object(std::string_view body) {
  // A parse error and a valid document of another kind, such as a list, both end in the empty
  // result.
  try {
    Value v = Quorix::JSON::Load(body);
    if (v.is_object()) return v;
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

}  // namespace

// Returns normally when the dashboard accepted the key, and throws otherwise. The challenge
// travels in the query, the key in the JSON body.
void Client::send_api_key(const Delivery& delivery) const {
  // The optionals are dereferenced further down, so all four must hold a value first; the first
  // missing one is named in the error. token_name is not tested.
  const std::pair<const char*, bool> set[] = {{"callback_url", delivery.callback_url.has_value()},
                                              {"challenge", delivery.challenge.has_value()},
                                              {"api_key", delivery.api_key.has_value()},
                                              {"scope", delivery.scope.has_value()}};
  for (const auto& [name, given] : set)
    if (!given) throw std::runtime_error(std::string(name) + " is undefined");
  std::string url = *delivery.callback_url;
  if (auto refusal = _callback_url_refusal(url)) throw std::runtime_error(*refusal);
  // Extends an existing query: “/cb” becomes “/cb?challenge=…”, “/cb?x=1” becomes
  // “/cb?x=1&challenge=…”. This works because an address with a fragment has been refused; text
  // added behind a “#” would not be sent.
  url += url.find('?') == std::string::npos ? "?" : "&";
  url += "challenge=" + Quorix::Encoder::URI::uri_encode_str(*delivery.challenge);

  Value payload = {{"api_key", *delivery.api_key}, {"token_name", delivery.token_name}, {"scope", *delivery.scope}};
  try {
    _post_url(url, payload, delivery.interrupted);
  } catch (const std::exception& e) {
    // A dashboard that echoes what it got (in its errors, its message, its reason phrase) must
    // not carry the key into our messages: the key, and its secret alone, are masked.
    const std::string& key = *delivery.api_key;
    std::string text = e.what();
    std::string masked = _mask_secret(text, key);
    // The whole key is masked first. The part after the first colon is then looked for by itself,
    // for an answer that quotes just that.
    if (auto colon = key.find(':'); colon != std::string::npos) masked = _mask_secret(masked, key.substr(colon + 1));
    // Nothing was hidden, so the original exception goes on with its type intact; a masked text
    // needs a new one.
    if (masked == text) throw;
    throw std::runtime_error(masked);
  }
}

std::string Client::_mask_secret(std::string text, std::string_view secret) {
  if (secret.size() < 8) return text;  // too short to be a secret; masking it would garble the text
  // The search resumes behind the inserted mask, so it makes progress even if the secret itself
  // consisted of asterisks.
  for (auto p = text.find(secret); p != std::string::npos; p = text.find(secret, p + MASK.size()))
    text.replace(p, secret.size(), MASK);
  return text;
}

bool Client::_is_https_url(std::string_view url) {
  constexpr std::string_view scheme = "https://";
  if (url.size() < scheme.size()) return false;
  for (std::size_t i = 0; i < scheme.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(url[i])) != scheme[i]) return false;
  return true;
}

// Gives the complete message for a refused address, or nothing when it may be used. The scheme is
// tested first because _dashboard_url_problem relies on finding “://”.
std::optional<std::string> Client::_callback_url_refusal(std::string_view url) {
  if (!_is_https_url(url))
    return "The call-back address must begin with “https://”; refusing to post to “" + _masked_url(url) + "”.";
  if (auto problem = _dashboard_url_problem(url))
    return "The call-back address “" + _masked_url(url) + "” is refused: " + *problem + ".";
  return std::nullopt;
}

// Names the first reason against an address, or nothing. Needs a URL that contains “://”: the raw
// text is cut at that point.
std::optional<std::string> Client::_dashboard_url_problem(std::string_view url) {
  std::unique_ptr<CURLU, UrlFree> u(curl_url());
  if (!u) return "the address could not be read";
  if (curl_url_set(u.get(), CURLUPART_URL, std::string(url).c_str(), 0) != CURLUE_OK)
    return "it is not a valid address";
  // User information and fragments are looked for both in the raw text and in what libcurl parsed,
  // and either finding is enough. A “@” or “#” is thus noticed even where libcurl reports no such
  // part.
  std::size_t start = url.find("://") + 3;
  std::string_view authority = url.substr(start, url.find_first_of("/?#", start) - start);
  if (authority.find('@') != std::string_view::npos || url_part(u.get(), CURLUPART_USER) ||
      url_part(u.get(), CURLUPART_PASSWORD))
    return "it carries user information";
  if (url.find('#') != std::string_view::npos || url_part(u.get(), CURLUPART_FRAGMENT)) return "it has a fragment";
  const std::string host = Text::to_lower(url_part(u.get(), CURLUPART_HOST).value_or(""));
  unsigned char addr[16];
  // libcurl gives an IPv6 host in brackets, which the first character reveals; inet_pton returns 1
  // for a text that is an address. A missing host ends here as well.
  if (host.empty() || host.front() == '[' || inet_pton(AF_INET, host.c_str(), addr) == 1 ||
      inet_pton(AF_INET6, host.c_str(), addr) == 1)
    return "its host is an IP address, not a name of the dashboard";
  // Runs before the host is compared or put unescaped into the next message.
  for (char c : host)
    if (!host_character(c)) return "its host “" + escape_controls(host) + "” is not a plain host name";
  if (!_is_dashboard_host(host))
    return "its host “" + host + "” is neither " + _dashboard_host() +
           " nor a name under that name’s registrable domain";
  return std::nullopt;
}

// Cuts the host out of DASHBOARD_URL, without scheme, port or path, so that the constant remains
// the one place that names the dashboard.
std::string Client::_dashboard_host() {
  std::string_view url = Challenge::DASHBOARD_URL;
  url.remove_prefix(url.find("://") + 3);
  return std::string(url.substr(0, url.find_first_of(":/")));
}

// Accepts the dashboard's own host, its registrable domain and names below that domain. When the
// public suffix list gives no registrable domain, the own host alone is accepted.
bool Client::_is_dashboard_host(std::string_view host) {
  const std::string own = _dashboard_host();
  if (host == own) return true;  // the usual case needs no look-up in the list
  auto split = Quorix::PublicSuffix::get_io_socket_ssl_publicsuffix_handle().public_suffix(own);
  if (!split || split->rest.empty()) return false;
  // The last label before the suffix, plus the suffix: “dashboard.example” and “net” give
  // “example.net”. With a single label rfind finds nothing, and npos + 1 wraps to 0, which takes
  // the whole text.
  std::string registrable = split->rest.substr(split->rest.rfind('.') + 1) + "." + split->suffix;
  if (host == registrable) return true;
  // The dot in the comparison keeps out names that merely end alike: “a.example.net” passes,
  // “badexample.net” does not. The length test asks for at least one character before that dot.
  return host.size() > registrable.size() + 1 && host.ends_with("." + registrable);
}

// Hides user information and everything behind the first “?” or “#”, and keeps host and path for
// the reader: “u:p@h/x?t=1” becomes “********@h/x?********”. It also takes texts that are not
// valid addresses, because refused ones are shown through it.
std::string Client::_masked_url(std::string_view url) {
  std::string out(url);
  std::size_t scheme = out.find("://");
  std::size_t start = scheme == std::string::npos ? 0 : scheme + 3;
  std::size_t end = out.find_first_of("/?#", start);
  // Searches backwards from the end of the authority, so a “@” in the path is ignored and, of
  // several in the authority, the last one counts.
  std::size_t at = out.rfind('@', end == std::string::npos ? std::string::npos : end);
  if (at != std::string::npos && at >= start) {
    out.replace(start, at - start, MASK);
    // The replacement changed the length, so the earlier position no longer holds.
    end = out.find_first_of("/?#", start);
  }
  if (std::size_t rest = out.find_first_of("?#", end == std::string::npos ? out.size() : end);
      rest != std::string::npos)
    out.replace(rest + 1, std::string::npos, MASK);
  return escape_controls(out);
}

// Replaces exact copies of the address inside a message. An empty address is turned away first,
// since find would match it at every position.
std::string Client::_mask_url_in(std::string text, std::string_view url) {
  if (url.empty()) return text;
  const std::string masked = _masked_url(url);
  for (auto p = text.find(url); p != std::string::npos; p = text.find(url, p + masked.size()))
    text.replace(p, url.size(), masked);
  return text;
}

HTTP::Client Client::_http_client(double total_seconds, std::function<bool()> interrupted) {
  // Verified whatever the machine-wide no-verify marker says: the keys decide which tokens are
  // genuine, and the token goes to the dashboard only over a verified connection. A slow or
  // endless answer must not hold the link lock, nor a huge one the memory.
  return HTTP::Client({.max_redirect = 0,
                       .verify_SSL = true,
                       .total_timeout = total_seconds,
                       .max_size = MAX_ANSWER_BYTES,
                       .resend_unanswered = true,
                       .interrupted = std::move(interrupted)});
}

// Returns when the dashboard accepted the payload. Failed requests, redirects and refusals inside
// a successful answer all become exceptions.
void Client::_post_url(const std::string& url, const Value& payload, std::function<bool()> interrupted) {
  HTTP::Client client = _http_client(CALLBACK_TOTAL_SECONDS, std::move(interrupted));
  client.die_on_http_error();
  std::optional<HTTP::Client::Response> response;
  try {
    response = client.request("POST", url,
                              {.headers = {{"Content-Type", JSON_HEADER_VALUE}, {"Accept", JSON_HEADER_VALUE}},
                               .content = Quorix::JSON::Dump(payload)});
  } catch (const std::exception& e) {
    // The address carries the challenge in its query, and error texts may quote it, so it is
    // masked before the text goes further.
    throw std::runtime_error(_mask_url_in(_error_message(e), url) + "\n");
  }
  long status = response->status();
  // Redirects are not followed, so an answer of this class means that the key did not arrive where
  // it should; it is treated as a failure.
  if (status >= 300 && status <= 399) {
    throw std::runtime_error(Quorix::Exception::basic_format(
        "The dashboard answered the call-back with a redirect ([_1] [_2]); redirects are not followed.",
        {status, escape_controls(response->reason())}));
  }
  // A successful status is not enough: the body can still report a refusal.
  if (auto reason = _callback_rejection_reason(response->content()))
    throw std::runtime_error("The dashboard service refused the API token: " + *reason + "\n");
}

// Picks the most telling text: the dashboard's own error from the body, then status and reason
// phrase, and for other exceptions their plain message.
std::string Client::_error_message(const std::exception& error) {
  if (auto http = dynamic_cast<const Quorix::Exception::HTTP*>(&error)) {
    std::string detail = _api_error_detail(http->content());
    if (!detail.empty()) return detail;
    return Quorix::Exception::basic_format("The call-back failed with the HTTP status [_1] “[_2]”.",
                                           {http->status(), escape_controls(http->reason())});
  }
  // A plain text of its own: the error goes into a log line, not into a page.
  if (dynamic_cast<const Quorix::Exception*>(&error)) return Quorix::Exception::get_string_plain(error);
  return strip_line_feed(error.what());
}

// An empty body, or an object with neither errors nor a message, means acceptance and gives
// nothing. A body that is no JSON object counts as a refusal, and so does a non-null “message”,
// even an empty one.
std::optional<std::string> Client::_callback_rejection_reason(std::string_view body) {
  if (body.empty()) return std::nullopt;
  auto object = json_object(body);
  if (!object) return std::string("The dashboard service’s answer to the call-back is not a JSON object.");
  if (auto joined = _errors_message(Quorix::member(*object, "errors"))) return joined;
  const Value& message = Quorix::member(*object, "message");
  if (!message.is_null()) {
    std::string text = Quorix::text(message);
    return text.empty() ? std::string(NO_MESSAGE) : escape_controls(text);
  }
  return std::nullopt;
}

// Reads the same members as _callback_rejection_reason, but for an answer already known to be an
// error: a body without usable detail gives an empty text, and the caller falls back to the HTTP
// status.
std::string Client::_api_error_detail(std::string_view body) {
  if (body.empty()) return "";
  auto object = json_object(body);
  if (!object) return "";
  if (auto joined = _errors_message(Quorix::member(*object, "errors"))) return *joined;
  const Value& message = Quorix::member(*object, "message");
  return message.is_null() ? "" : escape_controls(Quorix::text(message));
}

// Joins the entries with spaces: an object with message “a”, an object without a message and the
// text “b” give “a b”. Nothing is returned when there is no list or an empty one, which callers
// read as no errors reported.
std::optional<std::string> Client::_errors_message(const Value& errors) {
  if (!errors.is_array() || errors.empty()) return std::nullopt;
  std::string joined;
  for (const Value& entry : errors) {
    std::string text;
    if (entry.is_object()) {
      const Value& m = Quorix::member(entry, "message");
      if (m.is_null()) continue;
      text = Quorix::text(m);
    } else if (entry.is_array()) {
      continue;
    } else {
      text = Quorix::text(entry);
    }
    if (text.empty()) continue;
    if (!joined.empty()) joined += " ";
    joined += escape_controls(text);
  }
  // The list had entries but none with a usable text. It still reports an error, so a general
  // sentence is returned and not the empty result.
  if (joined.empty()) return std::string(NO_MESSAGE);
  return joined;
}

}  // namespace Quorix::WPDashboard
