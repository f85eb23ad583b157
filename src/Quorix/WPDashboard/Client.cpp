#include "Quorix/WPDashboard/Client.hpp"

#include <stdexcept>
#include <vector>

#include "Quorix/Encoder/URI.hpp"
#include "Quorix/Exception.hpp"
#include "Quorix/HTTP/Client.hpp"
#include "Quorix/JSON.hpp"
#include "Quorix/WPDashboard/TokenState.hpp"

namespace Quorix::WPDashboard {

namespace {

constexpr const char* NO_MESSAGE = "The dashboard service gave no error message.";
constexpr const char* JSON_HEADER_VALUE = "application/json";



std::string strip_line_feed(std::string s) {
  if (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}

// The body as a JSON object, or nothing when it is not one.
std::optional<Value> json_object(std::string_view body) {
  try {
    Value v = Quorix::JSON::Load(body);
    if (v.is_object()) return v;
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

}  // namespace

void Client::send_api_key(const Value& options) const {
  for (const char* name : {"callback_url", "challenge", "api_key", "scope"}) {
    if (Quorix::member(options, name).is_null()) throw std::runtime_error(std::string(name) + " is undefined");
  }
  std::string url = Quorix::text(options["callback_url"]);
  if (!_is_https_url(url))
    throw std::runtime_error("The call-back address must begin with “https://”; refusing to post to “" + url + "”.");
  url += url.find('?') == std::string::npos ? "?" : "&";
  url += "challenge=" + Quorix::Encoder::URI::uri_encode_str(Quorix::text(options["challenge"]));

  Value payload = {{"api_key", options["api_key"]},
                   {"token_name", TokenState::FIRST_PARTY_TOKEN_NAME},
                   {"scope", options["scope"]}};
  _post_url(url, payload);
}

bool Client::_is_https_url(std::string_view url) {
  constexpr std::string_view scheme = "https://";
  if (url.size() < scheme.size()) return false;
  for (std::size_t i = 0; i < scheme.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(url[i])) != scheme[i]) return false;
  return true;
}

HTTP::Client Client::_http_client() {
  // Verified whatever the machine-wide no-verify marker says: the keys decide which tokens are
  // genuine, and the token goes to the dashboard only over a verified connection.
  return HTTP::Client({.max_redirect = 0, .verify_SSL = true});
}

void Client::_post_url(const std::string& url, const Value& payload) {
  HTTP::Client client = _http_client();
  client.die_on_http_error();
  std::optional<HTTP::Client::Response> response;
  try {
    response = client.request("POST", url,
                              {.headers = {{"Content-Type", JSON_HEADER_VALUE}, {"Accept", JSON_HEADER_VALUE}},
                               .content = Quorix::JSON::Dump(payload)});
  } catch (const std::exception& e) {
    throw std::runtime_error(_error_message(e) + "\n");
  }
  long status = response->status();
  if (status >= 300 && status <= 399) {
    throw std::runtime_error(Quorix::Exception::basic_format(
        "The dashboard answered the call-back with a redirect ([_1] [_2]); redirects are not followed.",
        {status, response->reason()}));
  }
  if (auto reason = _callback_rejection_reason(response->content()))
    throw std::runtime_error("The dashboard service refused the API token: " + *reason + "\n");
}

std::string Client::_error_message(const std::exception& error) {
  if (auto http = dynamic_cast<const Quorix::Exception::HTTP*>(&error)) {
    std::string detail = _api_error_detail(http->content());
    if (!detail.empty()) return detail;
    return Quorix::Exception::basic_format("The call-back failed with the HTTP status [_1] “[_2]”.",
                                           {http->status(), http->reason()});
  }
  if (auto ours = dynamic_cast<const Quorix::Exception*>(&error)) return ours->to_string_no_id();
  return strip_line_feed(error.what());
}

std::optional<std::string> Client::_callback_rejection_reason(std::string_view body) {
  if (body.empty()) return std::nullopt;
  auto object = json_object(body);
  if (!object) return std::string("The dashboard service’s answer to the call-back is not a JSON object.");
  if (auto joined = _errors_message(Quorix::member(*object, "errors"))) return joined;
  const Value& message = Quorix::member(*object, "message");
  if (!message.is_null()) {
    std::string text = Quorix::text(message);
    return text.empty() ? std::string(NO_MESSAGE) : text;
  }
  return std::nullopt;
}

std::string Client::_api_error_detail(std::string_view body) {
  if (body.empty()) return "";
  auto object = json_object(body);
  if (!object) return "";
  if (auto joined = _errors_message(Quorix::member(*object, "errors"))) return *joined;
  const Value& message = Quorix::member(*object, "message");
  return message.is_null() ? "" : Quorix::text(message);
}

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
    joined += text;
  }
  if (joined.empty()) return std::string(NO_MESSAGE);
  return joined;
}

}  // namespace Quorix::WPDashboard
