#include "Quorix/Component.hpp"

namespace Quorix {

Component& Component::init() {
  static Component handle;
  return handle;
}

std::vector<std::string> Component::get_components() const {
  std::vector<std::string> out;
  for (const auto& [name, configured] : components_) out.push_back(name);
  return out;
}

std::map<std::string, bool> Component::get_component_configured_status(const std::vector<std::string>& names) const {
  std::map<std::string, bool> out;
  for (const auto& n : names)
    if (auto it = components_.find(n); it != components_.end()) out.emplace(n, it->second);
  return out;
}

}  // namespace Quorix
