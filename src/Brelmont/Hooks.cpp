#include "Brelmont/Hooks.hpp"

#include <string>

#include "Brelmont/ACLS.hpp"
#include "Brelmont/API/V1/Tokens.hpp"
#include "Brelmont/Theme.hpp"
#include "Quorix/LoadModule.hpp"
#include "Quorix/Template.hpp"
#include "Quorix/Value.hpp"
#include "Quorix/WPDashboard/CLI.hpp"

namespace Brelmont::Hooks {

void install_theme() {
  Quorix::Template::set_admin_theme_source([]() -> std::string {
    Quorix::LoadModule::load_code_module("Brelmont::Theme");
    return Brelmont::Theme::gettheme();
  });
}

void install_token_calls() {
  Quorix::WPDashboard::CLI::set_token_calls({
      .create =
          [](const Quorix::Value& args, Quorix::Value& metadata) {
            Brelmont::ACLS::init_acls();
            return Brelmont::API::V1::Tokens::create_token_unguarded(args, metadata);
          },
      .revoke = &Brelmont::API::V1::Tokens::api_token_revoke,
  });
}

}  // namespace Brelmont::Hooks
