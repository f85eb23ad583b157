// Brelmont::Hooks: the calls that the library makes back into the administration interface.
//
//   int main(...) {
//     Brelmont::Hooks::install_theme();          // before the first page is rendered
//     Brelmont::Hooks::install_token_calls();    // before the dashboard link is used
//     ...
//   }
//
// The library sits below the interface and includes none of it: where it needs the interface
// (the administration theme for the pages' include path, the token call that makes the
// dashboard link's API tokens and revokes them), it calls functions the interface installs here. Each program
// installs what it uses at start-up, before the first call; a test does so before it renders an
// administration page or creates or revokes a link's token. Installing again is harmless. Nothing here fails; an
// installed call fails as the interface's own call does.
#pragma once

namespace Brelmont::Hooks {

// Quorix::Template's administration theme: Brelmont::Theme::gettheme, loaded on first use.
void install_theme();
// Quorix::WPDashboard::CLI's token calls: creation is the access lists of the caller
// (Brelmont::ACLS) and then Brelmont::API::V1::Tokens::create_token_unguarded; revocation is
// Brelmont::API::V1::Tokens::api_token_revoke.
void install_token_calls();

}  // namespace Brelmont::Hooks
