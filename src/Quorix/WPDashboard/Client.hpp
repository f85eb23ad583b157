// Quorix::WPDashboard::Client: hands a newly created API token to the dashboard service.
//
//   Quorix::WPDashboard::Client().send_api_key({{"callback_url", claims["callback_url"]},
//                                               {"challenge", claims["challenge"]},
//                                               {"api_key", "root:" + secret},
//                                               {"scope", scope_list}});
//
// One HTTPS POST to the call-back address of the verified token, with the dashboard's own
// challenge added to the query (`challenge=`, URI-encoded) and the JSON body
// {"api_key", "token_name", "scope"}; headers Content-Type and Accept: application/json.
// Certificates are always verified and no redirect is followed (a 3xx answer is a failure).
//
// send_api_key returns when the dashboard accepted the token and throws a plain error text
// otherwise: a missing option or a non-HTTPS address (before anything is sent), no answer, a
// redirect, an HTTP error status (with the `errors` or `message` the dashboard gave), or a
// successful status whose JSON body still refuses. The API key never appears in a message.
#pragma once

#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "Quorix/HTTP/Client.hpp"
#include "Quorix/Value.hpp"

namespace Quorix::WPDashboard {

class Client {
 public:
  Client() = default;

  // Options: callback_url, challenge, api_key (texts) and scope (the list of access rights).
  void send_api_key(const Value& options) const;

  // A new HTTPS client of the dashboard link: certificates always verified, no redirect followed
  // by the client. The call-back still reuses the key-set request's kept-alive connection when it
  // goes to the same host: the HTTPS clients of a process share their connections.
  static HTTP::Client _http_client();

  // Whether the address begins with https:// (in any letter case).
  static bool _is_https_url(std::string_view url);

  // One POST of the payload's JSON to the address; throws on every failure.
  static void _post_url(const std::string& url, const Value& payload);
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
