// Quorix::Component (stand-in): the optional components installed on this server and whether
// each is configured.
//
//   Quorix::Component& c = Quorix::Component::init();     // one handle per process
//   for (auto& name : c.get_components()) ...
//   auto status = c.get_component_configured_status(names);   // name -> configured
//
// No component is installed by default; _set_components replaces the set (tools, tests).
#pragma once

#include <map>
#include <string>
#include <vector>

namespace Quorix {

class Component {
 public:
  static Component& init();

  std::vector<std::string> get_components() const;
  // Configured status of each named component; unknown names are left out.
  std::map<std::string, bool> get_component_configured_status(const std::vector<std::string>& names) const;

  // Component name to configured status.
  void _set_components(std::map<std::string, bool> components) { components_ = std::move(components); }

 private:
  Component() = default;
  std::map<std::string, bool> components_;
};

}  // namespace Quorix
