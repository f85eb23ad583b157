#include "Quorix/Locale/Utils/Api1.hpp"

#include "Quorix/Locale.hpp"

namespace Quorix::Locale::Utils::Api1 {

std::string _api1_maketext(const std::vector<Value>& args) {
  if (args.empty() || !truth(args[0])) return {};
  auto lh = Quorix::Locale::lh();
  const std::span<const Value> rest(args.data() + 1, args.size() - 1);
  return lh->maketext(text(args[0]), lh->encode_args_for_context(rest));
}

}  // namespace Quorix::Locale::Utils::Api1
