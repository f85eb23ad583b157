// Quorix::WPDashboard::Client: hands a newly created API token to the dashboard service.
//
//   Quorix::WPDashboard::Client().send_api_key({.callback_url = claims.callback_url,
//                                               .challenge = claims.challenge,
//                                               .api_key = "root:" + secret,
//                                               .scope = claims.scope});
//
// One HTTPS POST to the call-back address of the verified token, with the dashboard's own
// challenge added to the query (`challenge=`, URI-encoded) and the JSON body
// {"api_key", "token_name", "scope"}; headers Content-Type and Accept: application/json.
// Certificates are always verified and no redirect is followed (a 3xx answer is a failure).
// The key goes only to an address the dashboard owns (_callback_url_refusal): https, no user
// information, no fragment, no IP-address literal, and the dashboard's host or a name under its
// registrable domain. The call-back as a whole may take CALLBACK_TOTAL_SECONDS, its answer at
// most MAX_ANSWER_BYTES; when the kept-alive connection it reuses turns out to be closed before
// any answer came, it goes out once more on a new connection.
//
// send_api_key returns when the dashboard accepted the token and throws a plain error text
// otherwise: a member of the Delivery left unset or a non-HTTPS address (before anything is
// sent), no answer, a redirect, an HTTP error status (with the `errors` or `message` the
// dashboard gave), or a successful status whose JSON body still refuses. The API key never appears in a message, an
// address in a message has its user information and query masked, and what the dashboard wrote
// is shown with its control characters escaped.
#pragma once

#include <cstddef>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Quorix/HTTP/Client.hpp"
#include "Quorix/Value.hpp"
#include "Quorix/WPDashboard/TokenState.hpp"

namespace Quorix::WPDashboard {

// How long each dashboard request may take as a whole (on top of the client's wait limit for
// each read and write), and how large an answer may be.
inline constexpr double KEY_SET_TOTAL_SECONDS = 30;
inline constexpr double CALLBACK_TOTAL_SECONDS = 60;
inline constexpr std::size_t MAX_ANSWER_BYTES = 1 << 20;

class Client {
 public:
  Client() = default;

  // One new API token for the dashboard. A member left unset fails the delivery before anything
  // is sent; an empty text is set, and sent as it is.
  struct Delivery {
    std::optional<std::string> callback_url;        // where it goes: the verified token's call-back
    std::optional<std::string> challenge;           // the dashboard's own, added to the query
    std::optional<std::string> api_key;             // the key the dashboard uses (prefix and secret)
    std::optional<std::vector<std::string>> scope;  // the token's access rights
    std::string token_name = std::string(TokenState::FIRST_PARTY_TOKEN_NAME);  // the token's name
    // Asked while the call-back runs; true abandons it (a failure). Unset: never asked.
    std::function<bool()> interrupted;
  };
  void send_api_key(const Delivery& delivery) const;

  // A new HTTPS client of the dashboard link: certificates always verified, no redirect followed
  // by the client. The call-back still reuses the key-set request's kept-alive connection when it
  // goes to the same host: the HTTPS clients of a process share their connections.
  // `total_seconds` bounds each request as a whole; the answer may hold MAX_ANSWER_BYTES.
  static HTTP::Client _http_client(double total_seconds, std::function<bool()> interrupted = {});

  // Whether the address begins with https:// (in any letter case).
  static bool _is_https_url(std::string_view url);

  // The whole message why the key must not go to this call-back address, or nothing when it may.
  static std::optional<std::string> _callback_url_refusal(std::string_view url);
  // Why an https:// address is not one of the dashboard's (user information, a fragment, an
  // IP-address literal, another host), or nothing when it is.
  static std::optional<std::string> _dashboard_url_problem(std::string_view url);
  // The dashboard's own host (of DASHBOARD_URL), and whether a lower-case host name is it or a
  // name under its registrable domain (the public suffix list decides which part that is).
  static std::string _dashboard_host();
  static bool _is_dashboard_host(std::string_view host);
  // The address for messages: user information and everything from the query or the fragment on
  // masked, control characters escaped.
  static std::string _masked_url(std::string_view url);
  // The text with every occurrence of the secret (of at least 8 characters) masked.
  static std::string _mask_secret(std::string text, std::string_view secret);
  // The text with every occurrence of the address replaced by its masked form.
  static std::string _mask_url_in(std::string text, std::string_view url);

  // One POST of the payload's JSON to the address; throws on every failure.
  static void _post_url(const std::string& url, const Value& payload, std::function<bool()> interrupted = {});
  // The text of a caught error: the dashboard's detail or the status for an HTTP error, the
  // message of an exception of the tree, else the error's own text.
  static std::string _error_message(const std::exception& error);
  // Why a successful answer still refuses the token; nothing when it accepts.
  static std::optional<std::string> _callback_rejection_reason(std::string_view body);
  // The detail an error answer's body gives, or the empty text.
  static std::string _api_error_detail(std::string_view body);
  // The messages of an `errors` list joined, the fallback text, or nothing when it is not a
  // non-empty list.
  static std::optional<std::string> _errors_message(const Value& errors);
};

}  // namespace Quorix::WPDashboard
