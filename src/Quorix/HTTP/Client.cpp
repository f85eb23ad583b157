#include "Quorix/HTTP/Client.hpp"

#include "Quorix/Exception.hpp"

namespace Quorix::HTTP {

namespace {

Value redirect_maps(const std::vector<Client::Response>& redirects) {
  Value list = Value::array();
  for (const auto& r : redirects) list.push_back(r.TO_JSON());
  return list;
}

}  // namespace

Client::Client(Options options) : Tiny::FastSSLVerify(std::move(options)) {
  set_default_agent(std::string("Quorix-HTTP-Client/") + Tiny::VERSION);
}

Client::~Client() = default;
Client::Client(Client&&) noexcept = default;
Client& Client::operator=(Client&&) noexcept = default;

Client& Client::die_on_http_error() noexcept {
  die_on_http_error_ = true;
  return *this;
}

Client& Client::return_on_http_error() noexcept {
  die_on_http_error_ = false;
  return *this;
}

Client::Response Client::request(std::string_view method, std::string_view url, const RequestOptions& options) {
  Response r(Tiny::FastSSLVerify::request(method, url, options));
  if (r.status() == 599) {
    std::string error = r.content();
    if (!error.empty() && error.back() == '\n') {
      error.pop_back();
      if (!error.empty() && error.back() == '\r') error.pop_back();
    }
    Value meta = {{"method", method}, {"url", url}, {"error", error}, {"redirects", redirect_maps(r.redirects())}};
    throw Exception::Network("The system failed to send an HTTP “[_1]” request to “[_2]” because of an error: [_3]",
                             {std::string(method), std::string(url), error}, std::move(meta));
  }
  if (die_on_http_error_ && r.status() >= 400) {
    Value type = r.header("content-type");
    if (type.is_array()) type = type.empty() ? Value(nullptr) : type.front();
    Value meta = {{"method", method},       {"content_type", type},
                  {"success", r.success()}, {"status", r.status()},
                  {"reason", r.reason()},   {"url", r.url()},
                  {"content", r.content()}, {"redirects", redirect_maps(r.redirects())}};
    throw Exception::HTTP("The response to the HTTP “[_1]” request to “[_2]” indicated failure ([_3] [_4]).",
                          {std::string(method), r.url(), r.status(), r.reason()}, std::move(meta));
  }
  return r;
}

Client::Response Client::get(std::string_view url, const RequestOptions& o) { return request("GET", url, o); }
Client::Response Client::head(std::string_view url, const RequestOptions& o) { return request("HEAD", url, o); }
Client::Response Client::post(std::string_view url, const RequestOptions& o) { return request("POST", url, o); }
Client::Response Client::put(std::string_view url, const RequestOptions& o) { return request("PUT", url, o); }
Client::Response Client::patch(std::string_view url, const RequestOptions& o) { return request("PATCH", url, o); }
Client::Response Client::delete_(std::string_view url, const RequestOptions& o) { return request("DELETE", url, o); }

int Client::set_default_header(std::string_view name, std::string value) {
  mutable_default_headers()[Tiny::field_name(name)] = std::move(value);
  return 1;
}

std::optional<std::string> Client::delete_default_header(std::string_view name) {
  auto& headers = mutable_default_headers();
  auto it = headers.find(Tiny::field_name(name));
  if (it == headers.end()) return std::nullopt;
  std::string value = std::move(it->second);
  headers.erase(it);
  return value;
}

Client::Response::Response(Value response) {
  auto take_string = [&](const char* key, std::string& into) {
    auto it = response.find(key);
    if (it != response.end() && it->is_string()) into = std::move(it->get_ref<std::string&>());
  };
  success_ = truth(member(response, "success"));
  take_string("url", url_);
  const Value& status = member(response, "status");
  if (status.is_number()) status_ = status.get<long>();
  take_string("reason", reason_);
  take_string("content", content_);
  take_string("protocol", protocol_);
  if (auto it = response.find("headers"); it != response.end() && it->is_object()) headers_ = std::move(*it);
  if (auto it = response.find("redirects"); it != response.end() && it->is_array()) qu_redirects_ = std::move(*it);
}

Value Client::Response::header(std::string_view name) const { return member(headers_, Tiny::field_name(name)); }

std::vector<Client::Response> Client::Response::redirects() const {
  std::vector<Response> out;
  if (qu_redirects_.is_array())
    for (const auto& r : qu_redirects_) out.emplace_back(r);
  return out;
}

Value Client::Response::TO_JSON() const {
  Value redirects = nullptr;
  if (qu_redirects_.is_array()) {
    redirects = Value::array();
    for (const auto& r : qu_redirects_) redirects.push_back(Response(r).TO_JSON());
  }
  return Value{
      {"success", success_}, {"url", url_},         {"status", status_},     {"reason", reason_},
      {"content", content_}, {"headers", headers_}, {"protocol", protocol_}, {"redirects", std::move(redirects)}};
}

void to_json(Value& v, const Client::Response& r) { v = r.TO_JSON(); }

}  // namespace Quorix::HTTP
