/*
 * Keeps a phrase with its arguments and turns them into text only when asked. Formatting goes
 * through one shared locale handle, fetched by _locale on first use, or through the fallback
 * formatter while there is none. For JSON a process-wide flag decides between that text and a list
 * of class name, phrase and arguments, which thaw turns back into an object.
 */
#include "Quorix/LocaleString.hpp"

#include <stdexcept>

#include "Quorix/CPAN/Locale/Maketext/Utils.hpp"
#include "Quorix/Debug.hpp"
#include "Quorix/Exception.hpp"
#include "Quorix/KeepErrno.hpp"
#include "Quorix/LoadModule.hpp"
#include "Quorix/Locale.hpp"
#include "Quorix/Locale/Utils/Fallback.hpp"

namespace Quorix {
namespace {

using CPAN::Locale::HandlePtr;
using CPAN::Locale::Maketext;

bool& frozen() {
  static bool mode = false;
  return mode;
}

HandlePtr& shared_handle() {
  static HandlePtr handle;
  return handle;
}

// Classes derived from LocaleString in this program.
bool derives(std::string_view name, std::string_view base) {
  if (name == base) return true;
  return base == LocaleString::CLASS && name == LocaleString::Raw::CLASS;
}

// Phrase and arguments of a frozen form; throws for anything else.
std::pair<std::string, std::vector<Value>> unfreeze(const Value& v) {
  // ["Quorix::LocaleString", "Copied [_1] files.", 3] gives the phrase and the arguments {3}. The
  // class name in front is not checked; callers that care ask is_frozen first. The size test makes
  // begin() + 2 valid, and a list of exactly two gives no arguments.
  if (!v.is_array()) throw std::runtime_error("Only a list can be thawed into a localisable string, not: " + text(v));
  if (v.size() < 2) throw std::runtime_error("A frozen localisable string needs a phrase: " + text(v));
  return {text(v[1]), std::vector<Value>(v.begin() + 2, v.end())};
}

}  // namespace

LocaleString::LocaleString(std::string phrase, std::vector<Value> args)
    : phrase_(std::move(phrase)), args_(std::move(args)) {
  // Tests the member, because the parameter has been moved from by now. Raw inherits this
  // constructor, and both thaw functions end in it, so the rule holds there too.
  if (phrase_.empty()) throw std::runtime_error("A localisable string needs a phrase.");
}

HandlePtr LocaleString::_locale() {
  // A reference to the static handle, so the assignment below fills it for later calls.
  HandlePtr& shared = shared_handle();
  if (shared) return shared;
  KeepErrno keep;
  try {
    // A failure here is only logged; the handle is still asked for afterwards.
    LoadModule::load_code_module("Quorix::Locale");
  } catch (const std::exception& e) {
    Debug::log_warn("The locale handle class could not be loaded: " + Exception::get_string_no_id(e));
  }
  try {
    shared = Locale::get_handle();
  } catch (const std::exception&) {
    // No handle now: the text is made without one, and the next call tries again.
  }
  return shared;
}

std::string LocaleString::Quorix_Locale_unavailable_::makevar(std::string_view phrase,
                                                              const std::vector<Value>& args) const {
  KeepErrno keep;
  return Locale::Utils::Fallback::interpolate_variables(phrase, args);
}

std::string LocaleString::to_string() const {
  if (HandlePtr h = _locale()) return h->maketext(phrase_, args_);
  return Quorix_Locale_unavailable_{}.makevar(phrase_, args_);
}

std::string LocaleString::to_en_string() const {
  HandlePtr h = _locale();
  // The cast gives null both for a missing handle and for one without the Utils interface, so
  // either case uses the fallback.
  if (auto* u = dynamic_cast<Maketext::Utils*>(h.get())) return u->makethis_base(phrase_, args_);
  return Quorix_Locale_unavailable_{}.makethis_base(phrase_, args_);
}

std::unique_ptr<LocaleString> LocaleString::clone_with_args(std::vector<Value> args) const {
  return std::make_unique<LocaleString>(phrase_, std::move(args));
}

std::unique_ptr<LocaleString> LocaleString::Raw::clone_with_args(std::vector<Value> args) const {
  return std::make_unique<Raw>(phrase(), std::move(args));
}

std::vector<Value> LocaleString::to_list() const {
  std::vector<Value> out;
  out.reserve(args_.size() + 1);
  out.emplace_back(phrase_);
  out.insert(out.end(), args_.begin(), args_.end());
  return out;
}

Value LocaleString::_to_list_ref() const {
  Value list = Value::array();
  list.push_back(std::string(class_name()));
  // The order class name, phrase, arguments is what unfreeze and is_frozen rely on. class_name()
  // is virtual, so a Raw string writes its own name.
  list.push_back(phrase_);
  for (const auto& a : args_) list.push_back(a);
  return list;
}

Value LocaleString::TO_JSON() const { return frozen() ? _to_list_ref() : Value(to_string()); }

LocaleString::JSON_MODE_ LocaleString::set_json_to_freeze() {
  frozen() = true;
  // The guard sets the flag to false and does not restore an earlier value, so with two guards
  // alive the first one destroyed ends freezing for both.
  return JSON_MODE_{[] { frozen() = false; }};
}

bool LocaleString::json_is_frozen() noexcept { return frozen(); }

LocaleString LocaleString::thaw(const Value& v) {
  auto [phrase, args] = unfreeze(v);
  return LocaleString(std::move(phrase), std::move(args));
}

LocaleString::Raw LocaleString::Raw::thaw(const Value& v) {
  auto [phrase, args] = unfreeze(v);
  return Raw(std::move(phrase), std::move(args));
}

bool LocaleString::is_frozen(const Value& v, std::string_view class_name) {
  // The tests run left to right, so v[0] is read only from a list that has it. A frozen Raw passes
  // for LocaleString, but a frozen LocaleString does not pass for Raw.
  return v.is_array() && v.size() >= 2 && v[0].is_string() && derives(v[0].get_ref<const std::string&>(), class_name);
}

void to_json(Value& j, const LocaleString& s) { j = s.TO_JSON(); }

}  // namespace Quorix
